// HTML pages: parsing (the first byte chooses HTML or XML mode), then rendering with no
// translations, with translations equal to the source texts, and with answers full of
// characters to escape that keep (in order, before or after the words) or lose the tags.
// Checks: without a translation, or with the source text itself, every byte comes back (of
// the page's UTF-8 form, when it was read in another encoding); any rendered page parses
// again.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/text.h"
#include "translation/doc/html.h"
#include "translation/inline_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto mode = data[0] % 2 == 0 ? quorvel::HtmlMode::html : quorvel::HtmlMode::xml;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto document = quorvel::split_html(text, mode);
  if (!document) return 0;
  const auto& segments = document->segments;

  quorvel::Translations same;
  for (const auto& segment : segments) same.emplace_back(segment.text);
  // A page read in another encoding comes back as its UTF-8 form, declaring UTF-8; any other
  // page byte for byte.
  FUZZ_CHECK(document->read_as.empty() ? document->source == text
                                       : quorvel::is_valid_utf8(document->source));
  const std::string& source = document->source;
  FUZZ_CHECK(quorvel::render_html(*document, quorvel::Translations(segments.size()), "") == source);
  FUZZ_CHECK(quorvel::render_html(*document, same, "") == source);

  quorvel::Translations awkward;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    std::string tags;
    for (const auto& piece : quorvel::parse_inline_tags(segments[i].text)) {
      if (piece.kind != quorvel::InlineKind::text) tags += piece.text;
    }
    // Answers keep the tags properly nested (the answer checks see to it), or lose them all.
    if (i % 3 == 0) tags.clear();
    const std::string words = "<&>\"' \xC2\xA0 \x01 \xFF done";
    awkward.emplace_back(i % 2 == 0 ? words + tags : tags + words);
  }
  auto again = quorvel::split_html(quorvel::render_html(*document, awkward, "x\"<y"), mode);
  FUZZ_CHECK(again.has_value() || again.error().kind == quorvel::ErrorKind::limit);
  return 0;
}
