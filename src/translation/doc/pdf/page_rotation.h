#pragma once
// A page's /Rotate: the reader works in the page as it is shown (turned by the rotation), so
// that text the content stream sets sideways on a page turned the other way reads as the
// upright text it is; the writer draws the new text through the inverse.

#include <qpdf/QPDFPageObjectHelper.hh>

#include "translation/doc/pdf/matrix.h"
#include "translation/doc/pdf/model.h"

namespace quorvel::pdf {

struct PageView {
  Rect box;             // the crop box as shown: from (0, 0) when turned, else as stored
  Matrix shown;         // default user space to the shown page
  Matrix stored;        // the shown page back to default user space
  bool turned = false;  // a rotation other than none
};

/// The page's view for its crop box and its /Rotate (inherited; any multiple of 90 degrees,
/// others read as none).
PageView page_view(QPDFPageObjectHelper& page);

/// "q a b c d e f cm\n" + content + "\nQ\n" for a turned page; content as it is otherwise.
std::string drawn_in_view(const PageView& view, const std::string& content);

}  // namespace quorvel::pdf
