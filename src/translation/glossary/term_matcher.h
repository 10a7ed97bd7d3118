#pragma once
// Finding a glossary's terms in text: whole words only (word boundaries as platform/words.h
// finds them, so scripts without spaces work too), case-insensitive, white space inside a
// term matching any run of white space, and the simple inflections of a term written in
// letters: the plural -s/-es is part of the match, a possessive 's or ’s stays outside it.
// Longest matches win. Built once per glossary; find() may then be called from any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "translation/glossary/glossary.h"

namespace quorvel {

struct TermMatch {
  std::size_t begin = 0;  // byte offsets into the text searched
  std::size_t end = 0;
  std::size_t term = 0;  // index into the terms the matcher was built from

  bool operator==(const TermMatch&) const = default;
};

class TermMatcher {
 public:
  explicit TermMatcher(std::span<const GlossaryTerm> terms);

  /// The matches in `text` (plain text, no tags), ascending and never overlapping: where
  /// matches overlap, the longest is taken, then the earliest.
  std::vector<TermMatch> find(std::string_view text) const;

 private:
  static constexpr std::uint32_t NO_TERM = UINT32_MAX;
  struct Node {
    std::uint32_t term = NO_TERM;
    bool inflects = false;  // the term ends in a letter
  };
  std::uint32_t child(std::uint32_t node, char32_t c) const;
  void add(std::string_view source, std::size_t index);
  void candidates_at(std::string_view text, std::size_t begin, const std::vector<bool>& boundary,
                     std::vector<TermMatch>& out) const;

  std::vector<Node> nodes_;
  std::unordered_map<std::uint64_t, std::uint32_t> edges_;  // node << 32 | character -> node
};

}  // namespace quorvel
