#include "cli/time_left.h"

#include <algorithm>

namespace quorvel {

void TimeLeft::add(Seconds at, double done) {
  // A step back (an answer tried again) restarts the measure from here.
  if (!samples_.empty() && done < samples_.back().done) samples_.clear();
  samples_.push_back({at, done});
  // The oldest sample kept is the last one at or before the window's start, so that the
  // pace always covers the whole window once there is that much history.
  while (samples_.size() > 2 && at - samples_[1].at >= window_) samples_.pop_front();
}

std::optional<double> TimeLeft::seconds_left(Seconds now, double total) const {
  if (samples_.size() < 2) return std::nullopt;
  const Sample& first = samples_.front();
  const Sample& last = samples_.back();
  const double span = (std::max(now, last.at) - first.at).count();
  const double moved = last.done - first.done;
  if (span < least_.count() || moved <= 0) return std::nullopt;
  const double remaining = total - last.done;
  if (remaining <= 0) return 0.0;
  return remaining * span / moved;
}

}  // namespace quorvel
