#include <windows.h>

#include <bitset>

#include "platform/processors.h"

namespace quorvel {

// Windows has no control group files; a job object's rate limit is not read.
ProcessorFacts processor_facts() {
  ProcessorFacts facts;
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  facts.online = info.dwNumberOfProcessors;
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
    facts.affinity =
        static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process_mask).count());
  }
  return facts;
}

// Windows keeps no count of ready tasks that is cheap to read.
std::optional<unsigned> running_task_count() {
  return std::nullopt;
}

}  // namespace quorvel
