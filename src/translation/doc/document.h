#pragma once
// A parsed input document of any supported kind. formats.h writes it (write_document).

#include <string>
#include <variant>
#include <vector>

#include "platform/error.h"
#include "translation/doc/ass.h"
#include "translation/doc/html.h"
#include "translation/doc/left_out.h"
#include "translation/doc/package/package.h"
#include "translation/doc/pdf/pdf_document.h"
#include "translation/doc/plain_text.h"
#include "translation/doc/po.h"
#include "translation/doc/subtitles.h"
#include "translation/doc/xliff.h"
#include "translation/request.h"

namespace quorvel {

struct FileFormat;  // formats.h

/// What a reader makes of a file. Every zip package format (DOCX, PPTX, XLSX, OpenDocument)
/// is a PackageDocument, which carries its package format.
using DocumentContent = std::variant<PackageDocument, SubtitleDocument, PlainDocument, PdfDocument,
                                     PoDocument, AssDocument, XliffDocument, HtmlDocument>;

struct Document {
  DocumentContent content;
  /// The row of the format table (formats.h) whose reader made it; its writer writes it.
  const FileFormat* format = nullptr;
  /// The encoding the file was read in, when it was not UTF-8 (copies are written in UTF-8).
  std::string read_as;
  /// Text the reader could not read, left in the copy as it was.
  LeftOut left_out;
};

/// The texts to translate, in document order.
const std::vector<Segment>& document_segments(const Document& document);

}  // namespace quorvel
