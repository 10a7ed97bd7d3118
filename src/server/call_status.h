#pragma once
// What a tool call that is still running says when its time is up: where the work stands,
// how long it may take, and what to do next. Worded so that an agent can never take it for
// a translation: it always starts with STILL_TRANSLATING and names the call that collects.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// The first words of every status answer; no result of a finished call starts with them.
inline constexpr std::string_view STILL_TRANSLATING = "Still translating";

struct CallStatus {
  bool is_text = false;
  std::string file_name;  // the input's last path component; empty for a text
  std::string language;   // the target's name, as "German"
  bool started = false;   // false while the call waits behind others
  double done = 0.0;      // units settled plus the share of those in the model
  std::size_t total = 0;  // paragraphs of a document; 1 for a text
  /// Nothing until there is a rate to go by.
  std::optional<std::chrono::seconds> left;
  std::string target;  // the target's tag, as "de"
};

/// The time the rest takes at the rate so far: `gained` units done in `elapsed`, `remaining`
/// still to do. Nothing while nothing has been gained.
std::optional<std::chrono::seconds> time_left(double gained, std::chrono::duration<double> elapsed,
                                              double remaining);

/// `done` of `total` in whole percent, rounded down so that 100 means every unit is done.
int percent_done(double done, std::size_t total);

/// The answer's text, e.g. "Still translating report.docx into German: 120 of 600
/// paragraphs done (20%), about 6 min left. …".
std::string status_text(const CallStatus& status);

}  // namespace quorvel
