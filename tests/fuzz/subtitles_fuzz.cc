// Subtitle files: parsing, then rendering with the source texts and with translations that
// get re-broken over the cue's lines.
// Checks: the file rendered with the source texts reads back as the same segments; rendered
// with translations, it reads back into as many segments. A translation of a cue with markup
// keeps its tags, as the answer checks demand before one reaches the writer.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "segment_tags.h"
#include "translation/doc/subtitles.h"
#include "translation/inline_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = quorvel::split_subtitles(text);
  if (!document) return 0;
  const auto& segments = document->segments;

  auto kept = quorvel::split_subtitles(
      quorvel::render_subtitles(*document, quorvel::Translations(segments.size())));
  FUZZ_CHECK(kept.has_value());
  FUZZ_CHECK(kept->segments.size() == segments.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    FUZZ_CHECK(kept->segments[i].text == segments[i].text);
  }

  quorvel::Translations translated;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i % 3 == 0)
      translated.emplace_back();
    else if (i % 3 == 1)
      translated.emplace_back("one two three four five six seven" +
                              quorvel::fuzz::tags_of(segments[i]));
    else
      translated.emplace_back(" line\n\n  other \n" + quorvel::fuzz::tags_of(segments[i]));
  }
  auto again = quorvel::split_subtitles(quorvel::render_subtitles(*document, translated));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->segments.size() == segments.size());
  return 0;
}
