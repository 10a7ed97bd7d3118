#include "platform/processors.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace quorvel {
namespace {

using Files = std::map<std::string, std::string>;

SystemFileReader reader(const Files& files) {
  return [&files](const std::string& path) -> std::optional<std::string> {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
}

TEST(UsableProcessors, TheLeastOfOnlineAffinityAndQuotaRoundedUp) {
  // online, affinity, quota, usable
  const std::vector<std::tuple<unsigned, unsigned, std::optional<double>, unsigned>> cases =
      {
          {8, 0, std::nullopt, 8},  // affinity unknown
          {8, 8, std::nullopt, 8}, {8, 3, std::nullopt, 3}, {8, 16, std::nullopt, 8},
          {8, 8, 2.0, 2},          {8, 8, 1.5, 2},          {8, 8, 0.5, 1},
          {8, 8, 0.01, 1},         {8, 8, 12.0, 8},         {8, 2, 4.0, 2},
          {2, 2, 1.0000000001, 1},  // period arithmetic, not a second processor
          {0, 4, std::nullopt, 4}, {0, 0, 3.0, 3},          {0, 0, std::nullopt, 0},
      };
  for (const auto& [online, affinity, quota, usable] : cases) {
    EXPECT_EQ(usable_processors({online, affinity, quota}), usable)
        << online << " online, affinity " << affinity << ", quota " << quota.value_or(-1);
  }
}

TEST(CgroupQuota, CpuMaxIsQuotaOverPeriod) {
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"max 100000\n", std::nullopt}, {"200000 100000\n", 2.0},   {"150000 100000", 1.5},
      {"50000 100000\n", 0.5},        {"0 100000", std::nullopt}, {"100000", std::nullopt},
      {"x 100000", std::nullopt},     {"", std::nullopt},
  };
  for (const auto& [text, quota] : cases) EXPECT_EQ(parse_cgroup2_cpu_max(text), quota) << text;
}

TEST(CgroupQuota, LowestAlongTheGroupPathOfEitherVersion) {
  const std::vector<std::pair<Files, std::optional<double>>> cases = {
      // No cgroup file at all (not Linux), and a v2 group with no limit.
      {{}, std::nullopt},
      {{{"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
        {"/sys/fs/cgroup/user.slice/app.scope/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"}},
       std::nullopt},
      // v2: the group's own limit, and a parent's tighter one.
      {{{"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
        {"/sys/fs/cgroup/user.slice/app.scope/cpu.max", "300000 100000\n"}},
       3.0},
      {{{"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
        {"/sys/fs/cgroup/user.slice/app.scope/cpu.max", "300000 100000\n"},
        {"/sys/fs/cgroup/user.slice/cpu.max", "100000 100000\n"}},
       1.0},
      // v2 in a container: its group is the root of what it sees.
      {{{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "150000 100000\n"}}, 1.5},
      {{{"/proc/self/cgroup", "0::/../outside\n"}, {"/sys/fs/cgroup/cpu.max", "200000 100000\n"}},
       2.0},
      // v1, the cpu controller shared with cpuacct; -1 is no limit.
      {{{"/proc/self/cgroup", "5:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n"},
        {"/sys/fs/cgroup/cpu/docker/abc/cpu.cfs_quota_us", "50000\n"},
        {"/sys/fs/cgroup/cpu/docker/abc/cpu.cfs_period_us", "100000\n"}},
       0.5},
      {{{"/proc/self/cgroup", "4:cpu,cpuacct:/docker/abc\n"},
        {"/sys/fs/cgroup/cpu/docker/abc/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu/docker/abc/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      // v1 in a container: the host's path is not there, the mount root is the group.
      {{{"/proc/self/cgroup", "4:cpu,cpuacct:/docker/abc\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "400000\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       4.0},
      // A v1 controller other than cpu says nothing; a damaged line is skipped.
      {{{"/proc/self/cgroup", "3:cpuset:/a\nbroken\n"},
        {"/sys/fs/cgroup/cpu/a/cpu.cfs_quota_us", "50000\n"},
        {"/sys/fs/cgroup/cpu/a/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cgroup_cpu_quota(reader(cases[i].first)), cases[i].second) << "case " << i;
  }
}

TEST(RunningTasks, TheCountBeforeTheSlashOfTheFourthField) {
  const std::vector<std::pair<std::string, std::optional<unsigned>>> cases = {
      {"0.52 0.58 0.59 3/467 12345\n", 3u},       {"2.00 1.90 1.50 1/80 7", 1u},
      {"0.52 0.58 0.59 467 12345", std::nullopt}, {"0.52 0.58", std::nullopt},
      {"0.52 0.58 0.59 -1/467 1", std::nullopt},  {"", std::nullopt},
  };
  for (const auto& [text, running] : cases) EXPECT_EQ(parse_running_tasks(text), running) << text;
}

}  // namespace
}  // namespace quorvel
