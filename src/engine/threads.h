#pragma once
// How many threads the engine computes with. Reading a prompt (and decoding several sequences
// at once) is bound by arithmetic and gains from every processor; generating one sequence's
// next token reads all the weights for little arithmetic, so it is bound by memory and gains
// little from many threads. The engine's threads wait for each other at every step of the
// model by spinning, so one thread that shares its processor with another program holds all
// the others up while they burn the time it would need: beside a busy program, fewer threads
// are faster.

#include <cstdint>
#include <optional>

namespace quorvel {

/// The thread counts a context is made with, and whether the generation count follows the
/// machine's load.
struct ThreadCounts {
  int32_t batch = 4;       // llama.cpp's n_threads_batch: prompts, several sequences at once
  int32_t generation = 4;  // n_threads: one token of one sequence
  /// Whether each run cuts `generation` to the processors other programs leave free when it
  /// starts (the default; off when the count was set).
  bool adapt = false;
};

/// Batch threads by default: half the usable processors, at least 4 but never more than there
/// are, at most 16; 0 processors (the system did not say) count as 8.
int32_t default_batch_threads(unsigned processors);

/// Generation threads by default: as many as for batches, at most 8 (the memory bus is full
/// well before; more threads only add waiting).
int32_t default_generation_threads(unsigned processors);

/// The generation threads for a run that starts while `others` tasks besides the caller are
/// ready to run on a machine with `online` processors: `configured`, cut to the processors the
/// others leave free, at least 1. `online` 0 (unknown) leaves `configured`.
int32_t threads_beside(int32_t configured, unsigned online, unsigned others);

/// The tasks other than the caller ready to run on the machine: the least of a few samples
/// taken over about 20 ms, so that a task that only passes by is not counted. Nothing where
/// the system does not say. Sleeps; call it between decodes.
std::optional<unsigned> other_running_tasks();

}  // namespace quorvel
