#pragma once
// PDF in, PDF out: the reader finds the blocks of text of every page in reading order; the
// writer takes the translated blocks' text out of the pages and sets the translations in
// their place, leaving everything else (images, drawings, links, forms, outlines) as it was.

#include <string>

#include "platform/error.h"
#include "translation/doc/pdf/pdf_document.h"
#include "translation/request.h"

namespace quorvel {

struct WriteOptions;  // formats.h

/// Reads a PDF. Fails with a message a user can act on: a password is needed, the file has
/// no text layer (scanned pages), it is damaged beyond repair, or it holds no text to
/// translate.
Result<PdfDocument> parse_pdf(const std::string& path);

/// Writes the translated PDF; the text returned says how many blocks had to be set smaller
/// to fit (empty when none). With options.bilingual, each original page is followed by its
/// translation.
Result<std::string> write_pdf(const PdfDocument& document, const Translations& translations,
                              const std::string& output_path, const WriteOptions& options);

}  // namespace quorvel
