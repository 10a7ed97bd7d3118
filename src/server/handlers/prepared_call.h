#pragma once
// A tool call whose arguments and input passed every check that needs no engine: what the
// thread that reads requests hands on to the one that translates.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "translation/jobs.h"

namespace quorvel {

/// What a call takes when its arguments leave it out: the settings' defaults.
struct CallDefaults {
  std::optional<std::string> glossary;  // TRANSLATE_GLOSSARY
};

struct PreparedCall {
  std::variant<FileJob, TextJob> job;

  /// Units of progress: the document's segments, or 1 for a text.
  std::size_t units() const;
  bool is_text() const { return std::holds_alternative<TextJob>(job); }
};

}  // namespace quorvel
