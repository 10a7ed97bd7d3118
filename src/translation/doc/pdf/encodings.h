#pragma once
// The character sets simple fonts name through /Encoding, and the glyph names their
// /Differences use: what each code or name means in Unicode. Pure functions over constant
// tables; any thread may call them.

#include <string>
#include <string_view>

namespace quorvel::pdf {

enum class BaseEncoding { standard, win_ansi, mac_roman, pdf_doc, symbol };

/// The Unicode character `code` stands for in `encoding`; 0 when it stands for none.
char32_t base_encoding_char(BaseEncoding encoding, unsigned char code);

/// The encoding an /Encoding or /BaseEncoding name means ("WinAnsiEncoding"); false when
/// the name is none of them.
bool base_encoding_named(std::string_view name, BaseEncoding& encoding);

/// Appends `c` to `out` in UTF-8. Typographic ligatures (U+FB00 to U+FB06) come out as
/// their letters, so that the words they stand in read whole; U+0000 and surrogates are
/// dropped.
void append_text(std::string& out, char32_t c);

/// The text a glyph name stands for, in UTF-8 ("eacute" is "é", "uni0041" and "u1F600"
/// their characters, "f_i" "fi", "a.sc" "a"); empty when the name means nothing known.
std::string glyph_name_text(std::string_view name);

}  // namespace quorvel::pdf
