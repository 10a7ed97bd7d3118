#include "server/call_status.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

std::string left_text(const std::optional<std::chrono::seconds>& left) {
  if (!left) return "time left not yet known";
  if (left->count() < 60) return "less than a minute left";
  const auto minutes = (left->count() + 59) / 60;  // rounded up: never promise too little
  if (minutes < 90) return fmt::format("about {} min left", minutes);
  return fmt::format("about {} h {} min left", minutes / 60, minutes % 60);
}

}  // namespace

int percent_done(double done, std::size_t total) {
  if (total == 0) return 0;
  return static_cast<int>(
      std::clamp(std::floor(done * 100 / static_cast<double>(total)), 0.0, 100.0));
}

std::optional<std::chrono::seconds> time_left(double gained, std::chrono::duration<double> elapsed,
                                              double remaining) {
  if (gained <= 0 || elapsed.count() <= 0) return std::nullopt;
  const double seconds = std::max(remaining, 0.0) * elapsed.count() / gained;
  return std::chrono::seconds(static_cast<int64_t>(std::ceil(seconds)));
}

std::string status_text(const CallStatus& status) {
  const std::string what = status.is_text ? std::string("the text") : status.file_name;
  std::string where;
  if (!status.started) {
    where = "waiting for other translations to finish first";
  } else if (status.is_text) {
    where = fmt::format("about {}% done, {}", percent_done(status.done, status.total),
                        left_text(status.left));
  } else {
    where = fmt::format("{} of {} paragraphs done ({}%), {}",
                        static_cast<std::size_t>(std::max(status.done, 0.0)), status.total,
                        percent_done(status.done, status.total), left_text(status.left));
  }
  const std::string next =
      status.is_text
          ? "This is a progress report, not the translation: the translation goes on in the "
            "background. Call translate_text again with the same arguments to collect it."
          : "The translation goes on in the background. Call translate_file again with the "
            "same arguments to collect the result.";
  return fmt::format("{} {} into {}: {}. {}", STILL_TRANSLATING, what, status.language, where,
                     next);
}

}  // namespace quorvel
