#pragma once
// What both page walks share: finding what a Do draws, entering a form XObject within the
// depth bound and refusing one that draws itself, and the words of a page's failures. Only
// the thread that owns the QPDF may call these.

#include <cstddef>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "translation/doc/pdf/matrix.h"
#include "translation/doc/pdf/read_limits.h"
#include "translation/doc/pdf/stream_data.h"

namespace quorvel::pdf {

enum class XObjectKind { none, form, image };

struct XObject {
  XObjectKind kind = XObjectKind::none;
  QPDFObjectHandle stream;
};

/// The XObject `name` names in `resources`; kind none when there is no such stream.
XObject find_xobject(QPDFObjectHandle resources, const std::string& name);

/// A form's own /Resources, or `inherited` when it has none.
QPDFObjectHandle form_resources(QPDFObjectHandle form, QPDFObjectHandle inherited);

/// A form's /Matrix (identity when missing or malformed).
Matrix form_matrix(QPDFObjectHandle form);

/// The forms being drawn, outermost first.
class FormStack {
 public:
  FormStack(const ReadLimits& limits, std::size_t page_number)
      : limits_(limits), page_number_(page_number) {}

  /// Fails when `form` is already being drawn or the forms would nest too deep.
  Result<void> enter(QPDFObjectHandle form);
  /// Enters `form` and decodes its content within `budget`; on failure nothing is entered.
  /// The content lives as long as the budget.
  Result<const StreamData*> open(QPDFObjectHandle form, DecodeBudget& budget);
  void leave() { open_.pop_back(); }

 private:
  const ReadLimits& limits_;
  std::size_t page_number_;
  std::vector<QPDFObjGen> open_;
};

/// The one-based number of `page` in its document (0 when it is in none).
std::size_t page_number(QPDFPageObjectHelper& page);

/// "The PDF's page N is too complex to read: <why>."
std::unexpected<Error> too_complex(std::size_t page_number, std::string_view why);

/// The failure of a page whose content broke the limits or could not be read: limit errors
/// get the page's words, others stay as they are.
std::unexpected<Error> page_failure(std::size_t page_number, Error error);

}  // namespace quorvel::pdf
