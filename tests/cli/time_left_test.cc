#include "cli/time_left.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using Seconds = TimeLeft::Seconds;

struct Step {
  double at;
  double done;
};

// A run of the work: when each unit ended, and the true time at which the last one ends.
struct Sequence {
  std::string name;
  std::vector<Step> steps;
  double total;
  double settled_from;  // from this time on the figure must be the true time left, ±5%
};

// `count` units of `each` seconds, starting at `from` with `done` units already done.
void append(std::vector<Step>& steps, double from, double done, int count, double each,
            int burst = 1) {
  for (int i = burst; i <= count; i += burst) steps.push_back({from + i * each, done + i});
}

std::vector<Sequence> sequences() {
  std::vector<Sequence> all;
  Sequence steady{"steady, one unit a second", {}, 100, 5};
  append(steady.steps, 0, 0, 100, 1.0);
  all.push_back(steady);
  // The first unit waits for the model to load: the figure must not stay high for long.
  Sequence slow_start{"20 s of loading, then one unit a second", {{20, 1}}, 100, 50};
  append(slow_start.steps, 20, 1, 99, 1.0);
  all.push_back(slow_start);
  // Short first paragraphs: a pace since the start would promise too little time for minutes.
  Sequence quick_start{"ten quick units, then one per 2 s", {}, 60, 32};
  append(quick_start.steps, 0, 0, 10, 0.2);
  append(quick_start.steps, 2, 10, 50, 2.0);
  all.push_back(quick_start);
  // Parallel prompts end together: the figure must not jump between bursts.
  Sequence bursts{"bursts of four every 4 s", {}, 200, 5};
  append(bursts.steps, 0, 0, 200, 1.0, 4);
  all.push_back(bursts);
  return all;
}

// The true time left at `at`: when the last unit ends, less `at`.
double truth(const Sequence& sequence, double at) {
  return sequence.steps.back().at - at;
}

TEST(TimeLeft, FollowsTheRecentPaceOfEachSequence) {
  for (const Sequence& sequence : sequences()) {
    SCOPED_TRACE(sequence.name);
    TimeLeft time_left;
    time_left.add(Seconds(0), 0);
    std::optional<double> shown;
    for (const Step& step : sequence.steps) {
      time_left.add(Seconds(step.at), step.done);
      const auto left = time_left.seconds_left(Seconds(step.at), sequence.total);
      if (step.at < 5) {
        EXPECT_FALSE(left) << "at " << step.at;  // too little seen yet
        continue;
      }
      ASSERT_TRUE(left) << "at " << step.at;
      if (step.at >= sequence.settled_from) {
        EXPECT_NEAR(*left, truth(sequence, step.at), 0.05 * truth(sequence, step.at) + 0.5)
            << "at " << step.at;
        // Settled, it only falls.
        if (shown) EXPECT_LE(*left, *shown + 0.5) << "at " << step.at;
        shown = left;
      }
    }
  }
}

TEST(TimeLeft, WaitsForEvidenceAndCountsAStall) {
  TimeLeft time_left;
  time_left.add(Seconds(0), 0);
  EXPECT_FALSE(time_left.seconds_left(Seconds(10), 10));  // nothing done yet
  time_left.add(Seconds(10), 5);
  EXPECT_NEAR(*time_left.seconds_left(Seconds(10), 10), 10, 1e-9);
  // Nothing more for another 10 s: the pace halves.
  EXPECT_NEAR(*time_left.seconds_left(Seconds(20), 10), 20, 1e-9);
  // An answer tried again sets the work back: the pace is measured afresh.
  time_left.add(Seconds(21), 4);
  EXPECT_FALSE(time_left.seconds_left(Seconds(22), 10));
  time_left.add(Seconds(27), 7);
  EXPECT_NEAR(*time_left.seconds_left(Seconds(27), 10), 6, 1e-9);
}

}  // namespace
}  // namespace quorvel
