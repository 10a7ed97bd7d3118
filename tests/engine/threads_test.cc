#include "engine/threads.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

namespace quorvel {
namespace {

TEST(DefaultThreads, BatchIsHalfTheProcessorsWithinFourToSixteenGenerationAtMostEight) {
  // processors: batch, generation
  const std::map<unsigned, std::pair<int32_t, int32_t>> cases = {
      {0, {4, 4}},   {1, {1, 1}},   {2, {2, 2}},   {3, {3, 3}},    {4, {4, 4}},
      {8, {4, 4}},   {10, {5, 5}},  {12, {6, 6}},  {16, {8, 8}},   {20, {10, 8}},
      {24, {12, 8}}, {32, {16, 8}}, {64, {16, 8}}, {256, {16, 8}},
  };
  for (const auto& [processors, counts] : cases) {
    EXPECT_EQ(default_batch_threads(processors), counts.first) << processors << " processors";
    EXPECT_EQ(default_generation_threads(processors), counts.second) << processors << " processors";
  }
}

TEST(ThreadsBeside, OtherTasksTakeProcessorsDownToOne) {
  // configured, online processors, other running tasks, threads
  const std::vector<std::tuple<int32_t, unsigned, unsigned, int32_t>> cases = {
      {2, 2, 0, 2},    // idle
      {2, 2, 1, 1},    // one busy program on two cores
      {2, 2, 2, 1},    // two
      {2, 2, 40, 1},   // never below one
      {8, 16, 4, 8},   // enough left: as configured
      {8, 16, 10, 6},  //
      {8, 16, 15, 1},  //
      {4, 0, 3, 4},    // processors unknown: as configured
      {1, 4, 0, 1},    // never above the configured count
  };
  for (const auto& [configured, online, others, threads] : cases) {
    EXPECT_EQ(threads_beside(configured, online, others), threads)
        << configured << " configured, " << online << " online, " << others << " others";
  }
}

}  // namespace
}  // namespace quorvel
