#pragma once
// The fonts a FontSet has opened: which installed font sets which text, looked up once per
// language, style and script, and what each font has drawn so far (for embedding).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/error.h"
#include "platform/fonts.h"
#include "platform/unicode.h"
#include "translation/doc/pdf/font_set.h"
#include "translation/doc/pdf/shaping.h"

namespace quorvel::pdf {

struct UsedFont {
  std::string resource;  // "QF1", the name the content uses
  FontTraits traits;
  std::unique_ptr<ShapingFont> shaper;
  std::map<std::uint32_t, std::string> to_unicode;  // every glyph drawn, and its text ("" none)
};

/// Measured text, in font units: its width, its trailing white space, and how far its ink
/// reaches above and below the baseline.
struct Measure {
  std::int32_t width = 0, trailing = 0;
  std::int32_t top = 0, bottom = 0;
};

struct FontSet::State {
  std::vector<std::unique_ptr<UsedFont>> fonts;
  std::map<std::string, std::size_t> by_file;         // "path#index"
  std::map<std::string, std::size_t> by_query;        // "language|traits|script"
  std::unordered_map<std::string, Measure> measures;  // "font|rtl|text": words measured once
};

/// The index in `state.fonts` of a font for `text` in `script` (characters of any script
/// may appear in it; those of `script` must be covered). Fails, naming the script and a fix,
/// when no installed font covers it.
Result<std::size_t> font_for(FontSet::State& state, std::string_view language,
                             const FontTraits& traits, Script script, std::u32string_view text);

/// Sets text of `script` (kana and ideographs are Han) in `language` and `traits` with the
/// font in `file` from now on, rather than the one the system would pick; characters the file
/// lacks still go to the system's. For a font chosen before any text is set.
Result<void> use_font(FontSet::State& state, std::string_view language, const FontTraits& traits,
                      Script script, const FontFile& file);

}  // namespace quorvel::pdf
