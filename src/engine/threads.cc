/*
 * Derives default thread counts from the processor count, and cuts a configured count to what
 * other running tasks leave free.
 */
#include "engine/threads.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/processors.h"

namespace quorvel {

int32_t default_batch_threads(unsigned processors) {
  const int64_t p = processors == 0 ? 8 : processors;
  // The cap by p is applied after the floor of 4: 2 processors give 2, 6 give 4, 24 give 12 and 64
  // give 16.
  return static_cast<int32_t>(
      std::min<int64_t>(16, std::min<int64_t>(p, std::max<int64_t>(4, p / 2))));
}

int32_t default_generation_threads(unsigned processors) {
  return std::min(default_batch_threads(processors), 8);
}

int32_t threads_beside(int32_t configured, unsigned online, unsigned others) {
  if (online == 0) return configured;
  // Signed, so that 10 other tasks on 8 processors give -2, which the clamp raises to 1, and not a
  // huge wrapped count.
  const int64_t free = static_cast<int64_t>(online) - others;
  // std::clamp needs its upper bound to be no lower than 1, hence the max.
  return static_cast<int32_t>(std::clamp<int64_t>(free, 1, std::max(configured, 1)));
}

std::optional<unsigned> other_running_tasks() {
  constexpr int SAMPLES = 3;
  std::optional<unsigned> least;
  for (int i = 0; i < SAMPLES; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto running = running_task_count();
    if (!running) return std::nullopt;
    least = std::min(least.value_or(*running), *running);
  }
  // The caller is running while it asks.
  return *least > 0 ? *least - 1 : 0;
}

}  // namespace quorvel
