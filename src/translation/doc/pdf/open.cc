#include "translation/doc/pdf/open.h"

#include <qpdf/QPDFExc.hh>

namespace quorvel::pdf {

Error pdf_error(const std::exception& error) {
  const auto* exc = dynamic_cast<const QPDFExc*>(&error);
  if (exc != nullptr && exc->getErrorCode() == qpdf_e_password) {
    return {ErrorKind::format,
            "this PDF is protected by a password: a password is needed to open it, and "
            "giving one is not supported yet",
            error.what()};
  }
  return {ErrorKind::format, "this PDF is damaged beyond repair and cannot be read", error.what()};
}

Result<std::unique_ptr<QPDF>> open_pdf(const std::string& bytes, const std::string& name) {
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  try {
    pdf->processMemoryFile(name.c_str(), bytes.data(), bytes.size());
    // A damaged cross-reference table shows only when the objects are reached: reach the
    // page tree now, so that damage beyond repair is reported as such.
    pdf->getAllPages();
  } catch (const std::exception& error) {
    return std::unexpected(pdf_error(error));
  }
  return pdf;
}

}  // namespace quorvel::pdf
