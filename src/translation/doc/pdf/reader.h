#pragma once
// Reading the text of a page: its content streams and the form XObjects they draw, walked
// operator by operator with the graphics and text state tracked, every shown character code
// decoded to Unicode and placed on the page. And the one edit the writer makes to a page's
// own content: taking chosen text-showing operations out.
//
// Both walks visit the operations in the same order, so Glyph::show numbers mean the same
// operation to both. Only the thread that owns the QPDF object may call these.

#include <cstddef>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <vector>

#include "platform/error.h"
#include "translation/doc/pdf/model.h"
#include "translation/doc/pdf/read_limits.h"

namespace quorvel::pdf {

/// The text the page draws, with its fonts, in content stream order.
Result<PageText> read_page_text(QPDFPageObjectHelper& page, const ReadLimits& limits = {});

/// Takes the text-showing operations marked in `removed` (indexed like Glyph::show) out of
/// the page, leaving every other operator as it was (a removed ' or " keeps its move to the
/// next line and its spacing). A form XObject that holds a removed operation is replaced, on
/// this page only, by an edited copy: other pages may draw the same form.
Result<void> remove_shows(QPDF& pdf, QPDFPageObjectHelper& page, const std::vector<bool>& removed,
                          const ReadLimits& limits = {});

}  // namespace quorvel::pdf
