#pragma once
// Small PDFs built in memory with exact content streams, for the reader's tests.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <string>

#include "translation/doc/pdf/model.h"

namespace quorvel::pdf::testing {

class PdfBuilder {
 public:
  PdfBuilder() {
    pdf.emptyPDF();
    pdf.setSuppressWarnings(true);
  }

  /// An indirect object from PDF syntax; "%1", "%2"... stand for `refs`' references.
  QPDFObjectHandle object(std::string text, std::initializer_list<QPDFObjectHandle> refs = {}) {
    return pdf.makeIndirectObject(QPDFObjectHandle::parse(&pdf, fill(std::move(text), refs)));
  }

  /// A direct object, as `object`.
  QPDFObjectHandle direct(std::string text, std::initializer_list<QPDFObjectHandle> refs = {}) {
    return QPDFObjectHandle::parse(&pdf, fill(std::move(text), refs));
  }

  /// A stream holding `data` unfiltered, with the keys of `dict` (PDF syntax).
  QPDFObjectHandle stream(const std::string& data, std::string dict = "<< >>",
                          std::initializer_list<QPDFObjectHandle> refs = {}) {
    auto stream = pdf.newStream(data);
    auto keys = direct(std::move(dict), refs);
    for (auto& key : keys.getKeys()) stream.getDict().replaceKey(key, keys.getKey(key));
    return stream;
  }

  /// A form XObject drawing `content`.
  QPDFObjectHandle form(const std::string& content, QPDFObjectHandle resources,
                        const std::string& matrix = "[1 0 0 1 0 0]") {
    auto form = stream(
        content, "<< /Type /XObject /Subtype /Form /BBox [0 0 600 800] /Matrix " + matrix + " >>");
    if (!resources.isNull()) form.getDict().replaceKey("/Resources", resources);
    return form;
  }

  /// Adds a 600 × 800 page drawing `content` with `resources` (none when null).
  QPDFPageObjectHelper page(const std::string& content, QPDFObjectHandle resources) {
    auto page = object("<< /Type /Page /MediaBox [0 0 600 800] >>");
    page.replaceKey("/Contents", pdf.newStream(content));
    if (!resources.isNull()) page.replaceKey("/Resources", resources);
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    return QPDFPageObjectHelper(QPDFPageDocumentHelper(pdf).getAllPages().back());
  }

  /// A WinAnsi Helvetica whose printable codes are all 500 units wide.
  QPDFObjectHandle simple_font() {
    std::string widths;
    for (int code = 32; code < 127; ++code) widths += "500 ";
    return object(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
        "/WinAnsiEncoding /FirstChar 32 /LastChar 126 /Widths [" +
        widths + "] >>");
  }

  QPDFObjectHandle font_resources(QPDFObjectHandle font) {
    return direct("<< /Font << /F1 %1 >> >>", {font});
  }

  QPDF pdf;

 private:
  static std::string fill(std::string text, std::initializer_list<QPDFObjectHandle> refs) {
    int n = 0;
    for (auto ref : refs) {
      std::string mark = "%" + std::to_string(++n);
      std::string value = ref.unparse();
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
        text.replace(at, mark.size(), value);
        at += value.size();
      }
    }
    return text;
  }
};

inline std::string text_of(const PageText& page) {
  std::string text;
  for (const auto& glyph : page.glyphs) text += glyph.text;
  return text;
}

}  // namespace quorvel::pdf::testing
