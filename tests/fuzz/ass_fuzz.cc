// ASS and SSA scripts: parsing, then rendering with no translations and with translations
// that add line feeds and braces.
// Checks: rendered with no translations, the copy is the input byte for byte; rendered with
// translations that keep their tags, it reads back into as many segments, each tagged one
// with the same tags.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "segment_tags.h"
#include "translation/doc/ass.h"
#include "translation/inline_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = quorvel::split_ass(text);
  if (!document) return 0;
  const auto& segments = document->segments;
  FUZZ_CHECK(quorvel::render_ass(*document, quorvel::Translations(segments.size())) == text);

  quorvel::Translations translated;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i % 2 == 0)
      translated.emplace_back("word {brace}\r\n" + quorvel::fuzz::tags_of(segments[i]) + " next");
    else
      translated.emplace_back();
  }
  auto again = quorvel::split_ass(quorvel::render_ass(*document, translated));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->segments.size() == segments.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].tags == quorvel::TagPolicy::none) continue;  // sent as text, braces and all
    FUZZ_CHECK(quorvel::fuzz::tags_of(again->segments[i]) == quorvel::fuzz::tags_of(segments[i]));
  }
  return 0;
}
