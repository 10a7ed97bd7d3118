#pragma once
// A font dictionary read once per page into what the text walk needs: how its strings split
// into codes, each code's Unicode text and advance, the font's ascent and descent, its name
// and style. Reading never fails: whatever is missing or broken falls back to a default
// (no text, a default width). Only the thread that owns the font's QPDF may decode; a
// decoded font is plain data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <string_view>
#include <vector>

#include "translation/doc/pdf/decoded_font.h"
#include "translation/doc/pdf/model.h"
#include "translation/doc/pdf/stream_data.h"

namespace quorvel::pdf {

/// Reads `font` (a font dictionary; anything else yields an empty font that maps nothing).
/// Its embedded CMaps and font program decode out of `budget`.
DecodedFont decode_font(QPDFObjectHandle font, DecodeBudget& budget);

/// The length in bytes of the code that starts `bytes` (not empty), and the code itself.
std::size_t next_code(const DecodedFont& font, std::string_view bytes, std::uint32_t& code);

/// The advance of `code` in text space units per unit of font size.
double code_width(const DecodedFont& font, std::uint32_t code);

/// Appends the Unicode text of `code` in UTF-8 (nothing when it has none).
void append_code_text(const DecodedFont& font, std::uint32_t code, std::string& out);

/// The style a font name suggests ("Arial-BoldItalicMT" is bold and italic).
FontStyle style_from_name(std::string_view name);

}  // namespace quorvel::pdf
