/*
 * Turns progress reports into a bar redrawn in place on a terminal, or into occasional full lines
 * elsewhere. Each update stores the counts and feeds the time estimate, even when the output is
 * held back by the minimum gap between drawings. Call close before printing other text to the same
 * terminal, as the bar ends without a newline.
 */
#include "cli/progress_bar.h"

#include <fmt/core.h>

#include <algorithm>

namespace quorvel {

namespace {

constexpr auto TERMINAL_GAP = std::chrono::milliseconds(200);
constexpr auto LINE_GAP = std::chrono::seconds(10);
constexpr int BAR_WIDTH = 24;

}  // namespace

// Units are cut, not rounded: 3725 seconds give 1h02m and lose the last 5. Negative input counts
// as 0.
std::string format_duration(std::chrono::seconds duration) {
  const long long s = std::max<long long>(0, duration.count());
  if (s < 60) return fmt::format("{}s", s);
  if (s < 3600) return fmt::format("{}m{:02}s", s / 60, s % 60);
  return fmt::format("{}h{:02}m", s / 3600, s % 3600 / 60);
}

std::string ProgressBar::status(Clock::time_point now) const {
  // Progress may be fractional; 40.9 shows as 40, so a paragraph counts once it is complete.
  const auto whole = static_cast<std::size_t>(done_);
  std::string text = fmt::format("{}/{} paragraphs", whole, total_);
  const double seconds = std::chrono::duration<double>(now - started_).count();
  if (tokens_ > 0 && seconds > 0) text += fmt::format(", {:.1f} tokens/s", tokens_ / seconds);
  const auto left = time_left_.seconds_left(now - started_, static_cast<double>(total_));
  if (left && done_ < static_cast<double>(total_)) {
    text += fmt::format(", {} left",
                        format_duration(std::chrono::seconds(static_cast<long long>(*left + 0.5))));
  }
  return text;
}

void ProgressBar::update(double done, std::size_t total) {
  // The count never goes back, even if a later report is lower.
  done_ = std::max(done_, done);
  total_ = total;
  const auto now = Clock::now();
  time_left_.add(now - started_, done_);
  const bool all_done = done_ >= static_cast<double>(total_);
  // The last state is always shown, once.
  if (all_done ? finished_ : now - drawn_ < (terminal_ ? TERMINAL_GAP : LINE_GAP)) return;
  finished_ = all_done;
  drawn_ = now;
  if (!terminal_) {
    std::fprintf(out_, "%s: %s\n", label_.c_str(), status(now).c_str());
    std::fflush(out_);
    return;
  }
  // 53 of 212 paragraphs fill 24 * 53 / 212 = 6 cells. A total of 0 shows a full bar and avoids
  // the division.
  const int filled =
      total_ == 0 ? BAR_WIDTH : static_cast<int>(BAR_WIDTH * done_ / static_cast<double>(total_));
  std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(BAR_WIDTH - filled), '-');
  std::fprintf(out_, "\r%s [%s] %s\x1b[K", label_.c_str(), bar.c_str(), status(now).c_str());
  std::fflush(out_);
  shown_ = true;
}

void ProgressBar::close() {
  if (terminal_ && shown_) {
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
  }
  shown_ = false;
}

}  // namespace quorvel
