#pragma once
// A font embedded as a subset: a Type0 font with Identity-H encoding over a CIDFontType2
// (TrueType outlines) or CIDFontType0 (CFF) descendant whose CIDs are the glyph ids, with
// widths and a ToUnicode CMap from the glyphs drawn.

#include <qpdf/QPDF.hh>

#include "platform/error.h"
#include "translation/doc/pdf/font_catalog.h"

namespace quorvel::pdf {

/// The width a glyph has in the PDF (its /W entry), in thousandths of the size: the content
/// corrects HarfBuzz's positions against exactly this value.
double pdf_width(const ShapingFont& font, std::uint32_t glyph);

/// Adds `font`'s subset of the glyphs it drew to `pdf`; returns the (indirect) Type0 font
/// dictionary. qpdf's exceptions are caught by the caller.
Result<QPDFObjectHandle> embed_font(QPDF& pdf, const UsedFont& font);

/// The ToUnicode CMap mapping each glyph to its text.
std::string to_unicode_cmap(const std::map<std::uint32_t, std::string>& to_unicode);

}  // namespace quorvel::pdf
