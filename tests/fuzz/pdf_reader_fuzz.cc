// The PDF reader: the first byte chooses what the rest is. 'F' (and anything unlisted): a whole
// PDF file, every page read and then edited. 'C': one page's content stream, drawn with a
// simple font, a composite font, a form and an image. 'U': a ToUnicode CMap, parsed alone and
// used by a composite font.
// Checks: nothing crashes or fails other than cleanly; taking every other text-showing
// operation out of a page that read leaves it readable, with that many fewer shows.

#include <cstdint>
#include <exception>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "translation/doc/pdf/cmap.h"
#include "translation/doc/pdf/reader.h"

namespace {

using quorvel::pdf::ReadLimits;

ReadLimits fuzz_limits() {
  ReadLimits limits;
  limits.max_operators = 200'000;
  limits.max_glyphs = 200'000;
  limits.max_stream_bytes = 8u << 20;
  return limits;
}

// Reads the page, takes out every other show, and reads it again.
void read_and_edit(QPDF& pdf, QPDFPageObjectHelper& page) {
  ReadLimits limits = fuzz_limits();
  auto text = quorvel::pdf::read_page_text(page, limits);
  if (!text) {
    FUZZ_CHECK(!text.error().message.empty());
    return;
  }
  for (const auto& glyph : text->glyphs) {
    FUZZ_CHECK(glyph.show < text->show_count);
    FUZZ_CHECK(glyph.font < text->fonts.size());
  }
  std::vector<bool> removed(text->show_count);
  std::size_t removed_count = 0;
  for (std::size_t i = 0; i < removed.size(); i += 2, ++removed_count) removed[i] = true;
  auto edited = quorvel::pdf::remove_shows(pdf, page, removed, limits);
  if (!edited) {
    // Content that cannot be decoded to its end is never rewritten.
    FUZZ_CHECK(edited.error().kind == quorvel::ErrorKind::format);
    return;
  }
  auto again = quorvel::pdf::read_page_text(page, limits);
  if (!again) {
    // An edited form copy decodes beside its original, which may pass the budget.
    FUZZ_CHECK(again.error().kind == quorvel::ErrorKind::limit);
    return;
  }
  FUZZ_CHECK(again->show_count == text->show_count - removed_count);
}

void whole_file(const std::string& bytes) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  try {
    pdf.processMemoryFile("fuzz input", bytes.data(), bytes.size());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    for (std::size_t i = 0; i < pages.size() && i < 20; ++i) read_and_edit(pdf, pages[i]);
  } catch (const std::exception&) {
    // qpdf refuses the file itself: not the reader's concern.
  }
}

QPDFObjectHandle parse(QPDF& pdf, const std::string& text) {
  return QPDFObjectHandle::parse(&pdf, text);
}

QPDFObjectHandle composite_font(QPDF& pdf, QPDFObjectHandle to_unicode) {
  auto descendant = pdf.makeIndirectObject(
      parse(pdf, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /W [1 [500 600] 3 9 250] >>"));
  auto font = pdf.makeIndirectObject(
      parse(pdf, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H >>"));
  font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({descendant}));
  font.replaceKey("/ToUnicode", to_unicode);
  return font;
}

// A page drawing `content` with /F1 (simple), /F2 (composite, `to_unicode`), /Fm1 (a form
// showing text) and /Im1 (an image).
void one_page(const std::string& content, const std::string& to_unicode) {
  QPDF pdf;
  pdf.emptyPDF();
  pdf.setSuppressWarnings(true);
  auto f1 = pdf.makeIndirectObject(
      parse(pdf,
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding << /Differences "
            "[65 /A /fi /uni0041 /g12] >> /FirstChar 32 /Widths [250 300 400] >>"));
  auto f2 = composite_font(pdf, pdf.newStream(to_unicode));
  auto resources = parse(pdf, "<< /Font << >> /XObject << >> >>");
  resources.getKey("/Font").replaceKey("/F1", f1);
  resources.getKey("/Font").replaceKey("/F2", f2);
  auto form = pdf.newStream("BT /F1 9 Tf (AB) Tj [(C) 100 <0001>] TJ ET");
  form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  form.getDict().replaceKey("/Resources", resources);
  auto image = pdf.newStream("x");
  image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  resources.getKey("/XObject").replaceKey("/Fm1", form);
  resources.getKey("/XObject").replaceKey("/Im1", image);
  auto page = pdf.makeIndirectObject(parse(pdf, "<< /Type /Page /MediaBox [0 0 600 800] >>"));
  page.replaceKey("/Contents", pdf.newStream(content));
  page.replaceKey("/Resources", resources);
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
  auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
  read_and_edit(pdf, pages[0]);
}

const char* const SIMPLE_CMAP =
    "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange 2 beginbfrange <0001> "
    "<0003> <0061> <0004> <0005> [<D83DDE00> <00660069>] endbfrange endcmap";

void cmap_alone(const std::string& text) {
  auto cmap = quorvel::pdf::parse_cmap(text);
  std::string out;
  for (std::uint32_t code : {0u, 1u, 0x41u, 0xFFFFu, 0xFFFFFFFFu}) {
    quorvel::pdf::code_text(cmap, code, out);
    std::uint32_t cid = 0;
    quorvel::pdf::code_cid(cmap, code, cid);
  }
  quorvel::pdf::code_length(cmap.codespace, text.substr(0, 4));
  one_page("BT /F2 10 Tf <0001000200410100FFFF> Tj [<0003> -200 <00>] TJ ET", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0]) {
    case 'C':
      one_page(rest, SIMPLE_CMAP);
      break;
    case 'U':
      cmap_alone(rest);
      break;
    default:
      whole_file(rest);
      break;
  }
  return 0;
}
