#pragma once
// Time left for a long piece of work, from the pace of the recent past and the work that
// remains. A pace measured since the start misleads twice: a quick first stretch (short
// paragraphs, a warm cache) promises too little time and the figure then climbs, a slow one
// (loading) keeps it too high long after. Called by the one thread that reports progress.

#include <chrono>
#include <deque>
#include <optional>

namespace quorvel {

class TimeLeft {
 public:
  using Seconds = std::chrono::duration<double>;

  /// The pace is taken over the last `window`; no figure until the samples span `least`.
  TimeLeft() = default;
  TimeLeft(Seconds window, Seconds least) : window_(window), least_(least) {}

  /// `done` units of work at `at` (seconds since any fixed start); `done` may go back.
  void add(Seconds at, double done);

  /// Seconds from `now` until `total` is done at the recent pace (the time since the last
  /// sample counts: a stall lengthens it); nothing while the pace is not known.
  std::optional<double> seconds_left(Seconds now, double total) const;

 private:
  struct Sample {
    Seconds at;
    double done;
  };
  Seconds window_ = std::chrono::seconds(30);
  Seconds least_ = std::chrono::seconds(5);
  std::deque<Sample> samples_;
};

}  // namespace quorvel
