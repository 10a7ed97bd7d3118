#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/processors.h"

namespace quorvel {

namespace {

unsigned affinity_count() {
#if defined(__linux__)
  // Sized for machines with many processors: the fixed cpu_set_t holds only 1024.
  for (std::size_t size = 1024; size <= (1u << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) return 0;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    const int result = sched_getaffinity(0, bytes, set);
    const int count = result == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (result == 0) return static_cast<unsigned>(count);
    if (errno != EINVAL) return 0;
  }
#endif
  return 0;
}

}  // namespace

ProcessorFacts processor_facts() {
  ProcessorFacts facts;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  facts.online = online > 0 ? static_cast<unsigned>(online) : 0;
  facts.affinity = affinity_count();
  facts.quota = cgroup_cpu_quota(&read_system_file);
  return facts;
}

std::optional<unsigned> running_task_count() {
  const auto text = read_system_file("/proc/loadavg");
  if (!text) return std::nullopt;
  return parse_running_tasks(*text);
}

}  // namespace quorvel
