#include "translation/doc/pdf/pdf.h"

#include <fmt/core.h>

#include <algorithm>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "platform/files.h"
#include "translation/doc/limits.h"
#include "translation/doc/pdf/block_text.h"
#include "translation/doc/pdf/blocks.h"
#include "translation/doc/pdf/lines.h"
#include "translation/doc/pdf/open.h"
#include "translation/doc/pdf/reader.h"

namespace quorvel {
namespace {

using pdf::PageText;

// PDFs are read whole; refuse larger ones before reading.
constexpr std::uint64_t MAX_PDF_BYTES = 1024 * MIB;

std::vector<std::size_t> shows_of(const PageText& page, const pdf::TextBlock& block) {
  std::vector<std::size_t> shows;
  for (const pdf::Line& line : block.lines) {
    for (std::size_t g : line.glyphs) shows.push_back(page.glyphs[g].show);
  }
  std::sort(shows.begin(), shows.end());
  shows.erase(std::unique(shows.begin(), shows.end()), shows.end());
  return shows;
}

pdf::PdfBlock make_block(std::size_t page_index, const PageText& page, const pdf::TextBlock& block,
                         const pdf::BlockText& text) {
  const pdf::Glyph& first = page.glyphs[block.lines.front().glyphs.front()];
  pdf::PdfBlock out;
  out.page = page_index;
  out.shows = shows_of(page, block);
  out.source = text.runs;
  out.set.box = block.box;
  out.set.size = block.size;
  out.set.line_height = block.line_height;
  out.set.fill = first.fill;
  out.set.align = block.align;
  out.set.source_font = page.fonts.at(first.font);
  out.base = text.base;
  out.tag_styles = text.tag_styles;
  return out;
}

void add_page(PdfDocument& document, std::size_t page_index, const PageText& page) {
  for (const pdf::TextBlock& block : pdf::find_blocks(page, pdf::find_lines(page))) {
    pdf::BlockText text = pdf::block_text(page, block);
    pdf::PdfBlock out = make_block(page_index, page, block, text);
    if (block.upright && pdf::has_words(text.text)) {
      out.segment = document.segments.size();
      document.segments.push_back({std::move(text.text), text.tags, {}});
    }
    document.blocks.push_back(std::move(out));
  }
}

bool has_text(const PageText& page) {
  return std::any_of(page.glyphs.begin(), page.glyphs.end(),
                     [](const pdf::Glyph& g) { return g.visible && !g.text.empty(); });
}

Result<void> read_pages(QPDF& file, PdfDocument& document) {
  bool text = false, images = false;
  auto pages = QPDFPageDocumentHelper(file).getAllPages();
  document.page_count = pages.size();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    auto page = pdf::read_page_text(pages[i]);
    if (!page) {
      return fail(page.error().kind, fmt::format("page {}: {}", i + 1, page.error().message),
                  page.error().cause);
    }
    text = text || has_text(*page);
    images = images || page->image_count > 0;
    add_page(document, i, *page);
  }
  if (!text && images) {
    return fail(ErrorKind::format,
                "this PDF has no text layer to translate: its pages are images, and scanned "
                "pages are not supported yet");
  }
  if (document.segments.empty())
    return fail(ErrorKind::format, "no translatable text found in document");
  return {};
}

}  // namespace

Result<PdfDocument> parse_pdf(const std::string& path) {
  auto bytes = read_file(path, MAX_PDF_BYTES);
  if (!bytes) return std::unexpected(bytes.error());
  PdfDocument document;
  document.bytes = std::move(*bytes);
  auto file = pdf::open_pdf(document.bytes, path);
  if (!file) return std::unexpected(file.error());
  try {
    if (auto read = read_pages(**file, document); !read) return std::unexpected(read.error());
  } catch (const std::exception& error) {
    return std::unexpected(pdf::pdf_error(error));
  }
  return document;
}

}  // namespace quorvel
