// Glossary files: the CSV, TSV and TBX readers, then the terms read matched against the
// file's own text and pinned.
// Checks: a glossary that reads holds only terms with both sides, none over the length
// limit; the matches found are ordered, inside the text and never overlapping; a pinned text
// gives its terms back when the answer keeps every placeholder.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "translation/glossary/glossary.h"
#include "translation/glossary/pinned_terms.h"
#include "translation/glossary/term_matcher.h"

namespace {

void check_glossary(const quorvel::Glossary& glossary, std::string_view text) {
  for (const auto& term : glossary.terms) {
    FUZZ_CHECK(!term.source.empty() && !term.target.empty());
    FUZZ_CHECK(term.source.size() <= quorvel::GLOSSARY_TERM_MAX_BYTES);
  }
  const quorvel::TermMatcher matcher(glossary.terms);
  std::size_t end = 0;
  for (const auto& match : matcher.find(text)) {
    FUZZ_CHECK(match.begin >= end && match.begin < match.end && match.end <= text.size());
    FUZZ_CHECK(match.term < glossary.terms.size());
    end = match.end;
  }
  const auto pinned = quorvel::pin_terms(quorvel::Segment{std::string(text)}, glossary, matcher);
  if (!pinned.unpinnable && !pinned.terms.empty()) {
    FUZZ_CHECK(quorvel::restore_terms(pinned.segment.text, pinned.terms).has_value());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* path : {"g.csv", "g.tsv", "g.tbx"}) {
    auto glossary = quorvel::parse_glossary(path, text, "de", std::nullopt);
    if (glossary) check_glossary(*glossary, text);
  }
  return 0;
}
