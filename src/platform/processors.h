#pragma once
// How many processors this process may keep busy, and how many tasks the machine is running.
// The rules take the system's answers as values (ProcessorFacts, a file reader), so that tests
// can make them up; the *_posix / *_win32 files ask the system. Any thread may call these.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// Reads a system file (under /proc or /sys): its text, nothing when it cannot be read.
using SystemFileReader = std::function<std::optional<std::string>(const std::string& path)>;

/// What the system says about the processors.
struct ProcessorFacts {
  unsigned online = 0;    // logical processors online; 0: unknown
  unsigned affinity = 0;  // processors the process may run on (its affinity mask); 0: unknown
  /// Processor time the process's control group may use per second of wall time; nothing: no
  /// limit.
  std::optional<double> quota;
};

/// The processors work can be spread over: the online ones, no more than the affinity mask
/// allows, no more than the quota rounded up (a group throttled at 1.5 processors still runs
/// two threads 75% of the time), at least 1. 0 when the system told nothing.
unsigned usable_processors(const ProcessorFacts& facts);

/// The quota of a cgroup v2 `cpu.max` ("150000 100000"; "max 100000" is no limit).
std::optional<double> parse_cgroup2_cpu_max(std::string_view text);

/// The quota of this process's control group as `read` shows the files: the lowest along the
/// group's path (a parent's limit holds for its children), from cgroup v2 `cpu.max`, else from
/// cgroup v1 `cpu.cfs_quota_us` over `cpu.cfs_period_us`. The path comes from
/// /proc/self/cgroup; a group whose folder is not there (a container shows its own group as
/// the root) is looked for higher up.
std::optional<double> cgroup_cpu_quota(const SystemFileReader& read);

/// The tasks ready to run on the whole machine, the caller included: the count before the
/// slash in the fourth field of /proc/loadavg ("0.52 0.58 0.59 3/467 12345").
std::optional<unsigned> parse_running_tasks(std::string_view loadavg);

/// Reads a file whole; nothing when it cannot be opened.
std::optional<std::string> read_system_file(const std::string& path);

/// This process's facts: online processors, affinity mask and control group quota (Windows:
/// the process affinity mask, no quota).
ProcessorFacts processor_facts();

/// usable_processors(processor_facts()), or 0 when the system tells nothing.
unsigned usable_processor_count();

/// The tasks ready to run on the machine now, the caller included; nothing where the system
/// does not say (Windows).
std::optional<unsigned> running_task_count();

}  // namespace quorvel
