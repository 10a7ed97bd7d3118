#pragma once
// The editing walk: the same order as PageReader's, counting text-showing operations the
// same way, and collecting the byte edits that take the marked ones out. A form holding a
// marked operation becomes an edited copy under a new name in the drawing content's
// resources. Behind remove_shows; one remover per page and thread.

#include <cstddef>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "translation/doc/pdf/content_parser.h"
#include "translation/doc/pdf/forms.h"
#include "translation/doc/pdf/read_limits.h"
#include "translation/doc/pdf/stream_data.h"

namespace quorvel::pdf {

struct ByteEdit {
  std::size_t begin = 0, end = 0;  // the bytes replaced
  std::string text;                // what stands there instead
};

/// What one content (the page's or a form's) needs changed.
struct ContentEdits {
  std::vector<ByteEdit> edits;  // in content order, not overlapping
  std::vector<std::pair<std::string, QPDFObjectHandle>> new_forms;  // XObject names to add
};

/// The failure of an edit that would lose the undecodable end of a content stream.
std::unexpected<Error> partly_decoded(std::size_t page_number);

/// `content` with `edits` applied.
std::string apply_edits(std::string_view content, const std::vector<ByteEdit>& edits);

/// `resources` (may be null) as a new direct dictionary whose /XObject also holds `added`.
QPDFObjectHandle resources_with(QPDFObjectHandle resources,
                                const std::vector<std::pair<std::string, QPDFObjectHandle>>& added);

class ShowRemover {
 public:
  ShowRemover(const std::vector<bool>& removed, const ReadLimits& limits, std::size_t page_number,
              DecodeBudget& budget)
      : removed_(removed),
        budget_(budget),
        limits_(limits),
        page_number_(page_number),
        forms_(limits, page_number) {}

  Result<void> walk(std::string_view content, QPDFObjectHandle resources, ContentEdits& out);

 private:
  void remove_show(const Operation& op, std::string_view content, ContentEdits& out);
  Result<void> draw_xobject(const Operation& op, QPDFObjectHandle resources, ContentEdits& out);
  std::string new_form_name(QPDFObjectHandle resources, const ContentEdits& out);

  const std::vector<bool>& removed_;
  DecodeBudget& budget_;
  const ReadLimits& limits_;
  std::size_t page_number_;
  FormStack forms_;
  std::size_t operators_ = 0;
  std::size_t shows_ = 0;
  std::size_t names_ = 0;
};

}  // namespace quorvel::pdf
