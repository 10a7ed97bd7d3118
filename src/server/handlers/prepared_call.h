#pragma once
// A tool call whose arguments and input passed every check that needs no engine: what the
// thread that reads requests hands on to the one that translates.

#include <cstddef>
#include <variant>

#include "translation/jobs.h"

namespace quorvel {

struct PreparedCall {
  std::variant<FileJob, TextJob> job;

  /// Units of progress: the document's segments, or 1 for a text.
  std::size_t units() const;
  bool is_text() const { return std::holds_alternative<TextJob>(job); }
};

}  // namespace quorvel
