/*
 * Terms are normalised first and checked second, in the order they were gathered. The first one
 * that breaks a rule ends the whole check with an error naming its line, so a caller gets a
 * complete list or none.
 */
#include "translation/glossary/terms.h"

#include <fmt/core.h>

#include <unordered_map>
#include <utility>

#include "platform/text.h"
#include "platform/unicode.h"

namespace quorvel {

namespace {

std::unexpected<Error> bad(std::string what) {
  return fail(ErrorKind::invalid_argument, std::move(what));
}

std::string collapse_spaces(std::string_view text) {
  std::string out;
  for (std::string_view word : split_words(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace

std::string at_place(std::size_t line, std::size_t column, std::string_view what) {
  return fmt::format("line {}, column {}: {}", line, column, what);
}

Result<std::vector<GlossaryTerm>> checked_terms(std::vector<GlossaryTerm> terms) {
  std::unordered_map<std::string, std::size_t> seen;  // folded source -> index in `out`
  std::vector<GlossaryTerm> out;
  for (auto& term : terms) {
    term.source = collapse_spaces(term.source);
    // Inner white space of the target is left alone, since the target is written out as it stands.
    term.target = std::string(trim(term.target));
    // Tested after trimming, so a side of nothing but spaces counts as missing; when both are, the
    // source is named.
    const char* missing = term.source.empty()   ? "missing source term"
                          : term.target.empty() ? "missing target"
                                                : nullptr;
    if (missing) return bad(at_place(term.line, 1, missing));
    if (term.source.size() > GLOSSARY_TERM_MAX_BYTES ||
        term.target.size() > GLOSSARY_TERM_MAX_BYTES) {
      return bad(at_place(term.line, 1,
                          fmt::format("term longer than {} bytes", GLOSSARY_TERM_MAX_BYTES)));
    }
    std::string folded;
    for_each_char(term.source, [&](char32_t c) { append_utf8(folded, to_lower(c)); });
    // `out.size()` is the index this term gets if it is pushed below. The folded text serves only
    // as the key; the stored term keeps its case.
    auto [it, fresh] = seen.try_emplace(folded, out.size());
    if (fresh) {
      out.push_back(std::move(term));
    } else if (out[it->second].target != term.target) {
      return bad(at_place(term.line, 1,
                          fmt::format("\"{}\" already has the target \"{}\" (line {})", term.source,
                                      out[it->second].target, out[it->second].line)));
    }
  }
  return out;
}

}  // namespace quorvel
