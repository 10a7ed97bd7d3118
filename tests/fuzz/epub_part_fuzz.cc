// One part of an EPUB book (the first byte chooses the package document, the NCX or an XHTML
// document) through its part reader: extraction, then write-back with no translations, with
// the source texts and with awkward ones, with and without a target language.
// Checks: a part that could be read can always be rewritten and read again; without a
// translation or target it is the part itself, byte for byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "package_part_fuzz.h"
#include "translation/doc/epub.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  if (size == 0) return 0;
  const PartReader* readers[] = {&EPUB_OPF_PART, &EPUB_NCX_PART, &EPUB_XHTML_PART};
  const PartReader& reader = *readers[data[0] % 3];
  std::string_view xml(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<Segment> segments;
  auto slots = reader.extract(xml, segments);
  if (!slots) return 0;

  Translations same;
  for (const auto& segment : segments) same.emplace_back(segment.text);
  const Translations none(segments.size());
  const Translations* both[] = {&same, &none};
  for (const Translations* translations : both) {
    auto kept = reader.rewrite_to(xml, *slots, segments, *translations, "");
    FUZZ_CHECK(kept.has_value());
    FUZZ_CHECK(*kept == xml);
  }
  auto awkward = reader.rewrite_to(xml, *slots, segments,
                                   fuzz::awkward_translations(segments.size()), "pt-BR");
  FUZZ_CHECK(awkward.has_value());
  std::vector<Segment> again;
  auto reread = reader.extract(*awkward, again);
  FUZZ_CHECK(reread.has_value() || reread.error().kind == ErrorKind::limit);
  return 0;
}
