// PO files: parsing, then rendering with no translations and with translations that keep,
// drop or move the placeholders; and the input as a catalogue's plural rule.
// Checks: rendered with no translations, the file reads back as the same segments (its
// header filled in); rendered with translations, it reads back without error, every
// translated entry now fuzzy and so still to translate: as many segments again. Each target
// reads the file anew, since its Language may or may not be the target's.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "segment_tags.h"
#include "translation/doc/po.h"
#include "translation/inline_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The whole input as a Plural-Forms value too: the rule's evaluator meets arbitrary bytes.
  if (auto forms = quorvel::declared_plural_forms(text)) FUZZ_CHECK(forms->one < forms->count);
  auto document = quorvel::split_po(text, "ru");
  if (!document) return 0;
  const auto& segments = document->segments;

  auto kept = quorvel::render_po(*document, quorvel::Translations(segments.size()), "ru");
  FUZZ_CHECK(kept.has_value());
  FUZZ_CHECK(kept->unpinned <= segments.size());
  auto again = quorvel::split_po(kept->text, "ru");
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->segments.size() == segments.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    FUZZ_CHECK(again->segments[i].text == segments[i].text);
  }

  for (const char* target : {"ar", "ja"}) {
    // Read for its own target: whether the catalogue is in the target's language decides
    // what is sent and which plural rules stand (a catalogue in Arabic sends nothing more
    // for "ar" and may have nothing left to send).
    auto for_target = quorvel::split_po(text, target);
    if (!for_target) continue;
    const auto& sent = for_target->segments;
    quorvel::Translations translated;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (i % 3 == 0)
        translated.emplace_back("  \"quoted\\\" \n line\r\n" +
                                quorvel::fuzz::tags_of(sent[i], false));
      else if (i % 3 == 1)
        translated.emplace_back("moved " + quorvel::fuzz::tags_of(sent[i], true) + " %s {x}");
      else
        translated.emplace_back();
    }
    auto rendered = quorvel::render_po(*for_target, translated, target);
    FUZZ_CHECK(rendered.has_value());
    auto reread = quorvel::split_po(rendered->text, target);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(reread->segments.size() == sent.size());
  }
  return 0;
}
