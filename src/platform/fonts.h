#pragma once
// Where glyphs come from: the installed font file that best fits a language, a style and the
// text it must show. Linux asks fontconfig; Windows scans its fonts folder with FreeType.

#include <optional>
#include <string>
#include <string_view>

#include "platform/unicode.h"

namespace quorvel {

struct FontTraits {
  std::string family;  // preferred if installed (the source's family); may be empty
  bool bold = false;
  bool italic = false;
  bool monospace = false;
  bool serif = false;
};

struct FontFile {
  std::string path;
  int index = 0;  // the face within a collection (.ttc)
};

/// The installed font that has a glyph for every character of `text` (which is in `script`,
/// apart from common characters), best matching `language` (a BCP 47 tag) and `traits`.
/// Fonts with TrueType outlines are preferred, since they embed as they are. Nothing when no
/// font covers the text. Any thread; slow (it may read many files): callers cache.
std::optional<FontFile> find_font(std::string_view language, const FontTraits& traits,
                                  std::u32string_view text, Script script);

/// How to get a font for a script on this system, for an error message: `debian_package`
/// is a small package that has one (Linux names it; Windows points to its font settings).
std::string font_install_advice(std::string_view debian_package);

}  // namespace quorvel
