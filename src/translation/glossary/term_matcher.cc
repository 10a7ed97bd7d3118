/*
 * Terms are found by walking a trie of folded characters, whose nodes sit in one vector and whose
 * edges share one hash map. The constructor feeds each term through add(). find() starts a walk at
 * the word boundaries of the text, gathers the matches with overlapping ones included, then picks
 * among them longest first. Nothing changes the trie once it is built.
 */
#include "translation/glossary/term_matcher.h"

#include <algorithm>
#include <map>

#include "platform/text.h"
#include "platform/words.h"

namespace quorvel {

namespace {

// Case, the typographic apostrophe and the kind of white space do not tell terms apart.
char32_t fold(char32_t c) {
  if (c == U'\u2019') return U'\'';
  if (is_white_space(c)) return U' ';
  return to_lower(c);
}

// The character fills at most the low 32 bits, so no two pairs share a key: node 3 with 'a' (0x61)
// gives 0x300000061.
std::uint64_t edge(std::uint32_t node, char32_t c) {
  return (static_cast<std::uint64_t>(node) << 32) | c;
}

// The bytes after `at` that spell `suffix` (ASCII, folded), or 0.
std::size_t suffix_at(std::string_view text, std::size_t at, std::u32string_view suffix) {
  std::size_t pos = at;
  for (char32_t want : suffix) {
    auto c = next_char(text, pos);
    if (!c || fold(*c) != want) return 0;
  }
  // Counted in the text's own bytes: 's is 2 long, but ’s is 4 because the typographic apostrophe
  // takes three.
  return pos - at;
}

}  // namespace

TermMatcher::TermMatcher(std::span<const GlossaryTerm> terms) : nodes_(1) {
  for (std::size_t i = 0; i < terms.size(); ++i) add(terms[i].source, i);
}

std::uint32_t TermMatcher::child(std::uint32_t node, char32_t c) const {
  auto it = edges_.find(edge(node, c));
  return it == edges_.end() ? NO_TERM : it->second;
}

void TermMatcher::add(std::string_view source, std::size_t index) {
  std::uint32_t node = 0;
  char32_t last = 0;
  for_each_char(source, [&](char32_t c) {
    last = fold(c);
    // The next free index is offered for the edge, and a node is appended only when the edge is
    // new, so index and node stay in step.
    auto [it, fresh] =
        edges_.try_emplace(edge(node, last), static_cast<std::uint32_t>(nodes_.size()));
    if (fresh) nodes_.emplace_back();
    node = it->second;
  });
  if (node == 0) return;
  // Sources that fold alike end at the same node, and the last one added keeps it.
  nodes_[node].term = static_cast<std::uint32_t>(index);
  nodes_[node].inflects = is_alphabetic(last);
}

// Every term that matches from `begin`, with the end its inflection gives.
void TermMatcher::candidates_at(std::string_view text, std::size_t begin,
                                const std::vector<bool>& boundary,
                                std::vector<TermMatch>& out) const {
  std::uint32_t node = 0;
  std::size_t pos = begin;
  while (pos < text.size()) {
    auto c = next_char(text, pos);
    if (!c) return;
    const char32_t folded = fold(*c);
    node = child(node, folded);
    if (node == NO_TERM) return;
    if (folded == U' ') {
      // One space of a term stands for any run of white space.
      for (std::size_t next = pos; next < text.size();) {
        auto more = next_char(text, next);
        if (!more || !is_white_space(*more)) break;
        // `next` has already passed the character that ends the run, so `pos` follows it only
        // after white space.
        pos = next;
      }
    }
    const Node& here = nodes_[node];
    if (here.term == NO_TERM) continue;
    // The walk goes on after a match, since a longer term may continue from this node.
    if (boundary[pos]) {
      out.push_back({begin, pos, here.term});
      continue;
    }
    if (!here.inflects) continue;
    // For the term "box" in "boxes", `pos` is 3 and "es" is 2 bytes long; if 5 is a boundary, the
    // match runs from 0 to 5.
    for (std::u32string_view plural : {U"es", U"s"}) {
      const std::size_t length = suffix_at(text, pos, plural);
      if (length != 0 && boundary[pos + length]) out.push_back({begin, pos + length, here.term});
    }
    // A possessive stays in the text: the model writes what it needs there.
    const std::size_t possessive = suffix_at(text, pos, U"'s");
    if (possessive != 0 && boundary[pos + possessive]) out.push_back({begin, pos, here.term});
  }
}

std::vector<TermMatch> TermMatcher::find(std::string_view text) const {
  if (nodes_.size() == 1 || text.empty()) return {};
  // The extra slot is for the end of the text, where a match may end but none can begin.
  std::vector<bool> boundary(text.size() + 1, false);
  const std::vector<std::size_t> offsets = word_boundaries(text);
  for (std::size_t at : offsets) boundary[at] = true;
  std::vector<TermMatch> candidates;
  for (std::size_t at : offsets) {
    if (at < text.size()) candidates_at(text, at, boundary, candidates);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.end - a.begin > b.end - b.begin; });
  std::map<std::size_t, TermMatch> taken;  // by begin
  for (const auto& match : candidates) {
    // Taken matches never overlap, so checking the two neighbours is enough. In "machine learning
    // model", "machine learning" (0 to 16) is taken first; "learning model" (8 to 22) then fails
    // because 16 lies beyond 8.
    auto next = taken.lower_bound(match.begin);
    if (next != taken.end() && next->second.begin < match.end) continue;
    if (next != taken.begin() && std::prev(next)->second.end > match.begin) continue;
    taken.emplace(match.begin, match);
  }
  std::vector<TermMatch> matches;
  for (const auto& [begin, match] : taken) matches.push_back(match);
  return matches;
}

}  // namespace quorvel
