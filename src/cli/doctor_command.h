#pragma once
// `quorvel doctor`: what this machine has for translating, and what to do about what is missing.

#include <cstdio>

#include "engine/settings.h"

namespace quorvel {

/// One line per part (engine, model, memory, threads, translation memory), as `settings` and
/// the machine have them; 0 when the engine and the model are both there, 1 otherwise.
int run_doctor(const Settings& settings, std::FILE* out);

}  // namespace quorvel
