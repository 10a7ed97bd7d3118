#pragma once
// Opening a PDF held in memory, with the library's exceptions turned into the messages a
// user sees. The reader and the writer both open the same bytes this way.

#include <memory>
#include <qpdf/QPDF.hh>
#include <string>

#include "platform/error.h"

namespace quorvel::pdf {

/// The bytes must outlive the QPDF object, which reads them in place. Damage the library can
/// repair is repaired silently.
Result<std::unique_ptr<QPDF>> open_pdf(const std::string& bytes, const std::string& name);

/// The error for an exception thrown while working on an open PDF.
Error pdf_error(const std::exception& error);

}  // namespace quorvel::pdf
