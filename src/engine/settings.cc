/*
 * Turns environment variables into one Settings value. read_settings passes the same lookup to a
 * helper for each group of settings, and the helpers share nothing else. Numbers go through
 * parse_strict_int32; a tuning value that does not parse or is out of range silently leaves the
 * default, while a bad call limit also leaves a warning text for the caller to print.
 */
#include "engine/settings.h"

#include <fmt/core.h>

#include <algorithm>

#include "platform/paths.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// A positive thread count, or nothing when the variable is unset or holds anything else.
std::optional<int32_t> thread_count(const EnvLookup& env, const char* name) {
  const auto value = env(name);
  if (!value) return std::nullopt;
  const auto threads = parse_strict_int32(*value);
  if (!threads || *threads <= 0) return std::nullopt;
  return threads;
}

// Each count from its own variable, else from AMBREL_THREADS, else by default; only a default
// generation count follows the load.
ThreadCounts thread_counts(const EnvLookup& env, unsigned processors) {
  const auto both = thread_count(env, "AMBREL_THREADS");
  const auto batch = thread_count(env, "AMBREL_THREADS_BATCH");
  auto generation = thread_count(env, "AMBREL_THREADS_GENERATION");
  if (!generation) generation = both;
  ThreadCounts threads;
  // With 32 processors and only AMBREL_THREADS_BATCH=12 set, batch is 12, generation takes its
  // default of 8 and adapt is on.
  threads.batch = batch.value_or(both.value_or(default_batch_threads(processors)));
  threads.generation = generation.value_or(default_generation_threads(processors));
  // `generation` already holds the shared count here, so AMBREL_THREADS alone also turns adapting
  // off.
  threads.adapt = !generation;
  return threads;
}

ContextSettings context_settings(const EnvLookup& env, unsigned processors) {
  ContextSettings settings;
  settings.threads = thread_counts(env, processors);
  if (auto value = env("AMBREL_FLASH_ATTN")) {
    if (auto flash = parse_strict_int32(*value)) {
      // Zero and negative numbers both turn it off; text that is no integer leaves the type as
      // ContextSettings sets it.
      settings.flash_attn_type =
          *flash > 0 ? LLAMA_FLASH_ATTN_TYPE_ENABLED : LLAMA_FLASH_ATTN_TYPE_DISABLED;
    }
  }
  if (auto value = env("AMBREL_SWA_FULL"); value && (*value == "0" || *value == "1")) {
    settings.swa_full = *value == "1";
  }
  if (auto value = env("AMBREL_PARALLEL")) {
    if (auto parallel = parse_strict_int32(*value); parallel && *parallel > 0) {
      // Too large a number is cut to the maximum, whereas zero or a negative one is ignored.
      settings.parallel = std::min(*parallel, MAX_PARALLEL);
    }
  }
  return settings;
}

std::optional<fs::path> memory_file(const EnvLookup& env) {
  if (auto chosen = env("TRANSLATE_MEMORY")) {
    // The match is exact: "OFF" would be taken as a folder name.
    if (*chosen == "off") return std::nullopt;
    // The file goes straight into a chosen folder, without MEMORY_FOLDER_NAME. An empty value
    // falls through to the default places.
    if (!chosen->empty()) return path_from_utf8(*chosen) / MEMORY_FILE_NAME;
  }
  fs::path base;
  // Windows keeps per-user caches under LOCALAPPDATA, where it also keeps our model.
  if (auto local = env("LOCALAPPDATA"); local && path_from_utf8(*local).is_absolute()) {
    base = path_from_utf8(*local);
  } else if (auto cache = env("XDG_CACHE_HOME"); cache && path_from_utf8(*cache).is_absolute()) {
    // A relative path in either cache variable is passed over and the next variable is tried; HOME
    // need only be non-empty.
    base = path_from_utf8(*cache);
  } else if (auto home = env("HOME"); home && !home->empty()) {
    base = path_from_utf8(*home) / ".cache";
  } else {
    return std::nullopt;
  }
  return base / MEMORY_FOLDER_NAME / MEMORY_FILE_NAME;
}

// A whole number of seconds from 0 to a day; any other value leaves the default, with a
// warning.
CallLimits call_limits(const EnvLookup& env) {
  CallLimits limits;
  const auto given = env("TRANSLATE_CALL_SECONDS");
  if (!given || given->empty()) return limits;
  const auto seconds = parse_strict_int32(*given);
  // The sign test refuses forms such as "+5" and "-0", whatever the parser makes of them. front()
  // needs a non-empty string, which the early return above ensures.
  if (!seconds || *seconds < 0 || *seconds > 86400 || given->front() == '+' ||
      given->front() == '-') {
    limits.call_warning =
        fmt::format("TRANSLATE_CALL_SECONDS={}: expected seconds from 0 to 86400; using {}", *given,
                    CallLimits::DEFAULT_CALL.count());
    return limits;
  }
  limits.call = std::chrono::seconds(*seconds);
  return limits;
}

}  // namespace

Settings read_settings(const EnvLookup& env, unsigned processors) {
  Settings settings;
  settings.context = context_settings(env, processors);
  settings.memory_file = memory_file(env);
  settings.remote = read_remote_settings(env);
  settings.runtime_log = env("AMBREL_LOG").has_value();
  settings.limits = call_limits(env);
  settings.engine = {env("TRANSLATE_LLM_DIR"), env("TRANSLATE_LLM_MODEL")};
  settings.glossary = env("TRANSLATE_GLOSSARY");
  settings.hub = env("HF_ENDPOINT");
  return settings;
}

}  // namespace quorvel
