// XLIFF files: reading, then writing with no translations and with translations that keep
// the source's tags (as the answer checks demand before one reaches the writer) or carry
// markup characters of their own.
// Checks: the copy without translations reads back as the same segments; the copy with
// translations is well-formed XLIFF in which no unit is left to translate.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "segment_tags.h"
#include "translation/doc/xliff.h"
#include "translation/inline_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto document = quorvel::split_xliff(text);
  if (!document) return 0;
  const auto& segments = document->segments;

  auto kept = quorvel::split_xliff(
      quorvel::render_xliff(*document, quorvel::Translations(segments.size()), "fr"));
  FUZZ_CHECK(kept.has_value());
  FUZZ_CHECK(kept->segments.size() == segments.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    FUZZ_CHECK(kept->segments[i].text == segments[i].text);
  }

  quorvel::Translations translated;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i % 2 == 0)
      translated.emplace_back("a < b & \"c\" ]]> <g9>\x01 " + quorvel::fuzz::tags_of(segments[i]));
    else
      translated.emplace_back(quorvel::fuzz::tags_of(segments[i]) + " \xff\xfe  ");
  }
  auto again = quorvel::split_xliff(quorvel::render_xliff(*document, translated, "f\"r<"));
  FUZZ_CHECK(!again.has_value());
  FUZZ_CHECK(again.error().message.starts_with("nothing to translate"));
  return 0;
}
