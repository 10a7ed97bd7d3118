#pragma once
// A glossary's terms as every reader gathers them (CSV, TSV, TBX), and the checks they all
// pass through. Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace quorvel {

struct GlossaryTerm {
  std::string source;  // inner white space collapsed to single spaces
  std::string target;  // written into translations exactly like this
  std::size_t line = 0;
  bool keep() const { return source == target; }
};

/// Terms longer than this (in bytes) are refused: no term is a paragraph.
inline constexpr std::size_t GLOSSARY_TERM_MAX_BYTES = 400;

/// Checks and normalises terms gathered by a reader: white space trimmed and collapsed, no
/// empty side, no over-long term, one target per source (case-insensitively).
Result<std::vector<GlossaryTerm>> checked_terms(std::vector<GlossaryTerm> terms);

/// "line L, column C: what" for errors that name a place inside the file.
std::string at_place(std::size_t line, std::size_t column, std::string_view what);

}  // namespace quorvel
