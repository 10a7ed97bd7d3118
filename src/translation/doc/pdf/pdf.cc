#include "translation/doc/pdf/pdf.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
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

// The paragraph being read: its blocks (several when a column or page break cut it), and
// its text so far.
struct OpenParagraph {
  std::size_t segment = 0;
  std::vector<std::size_t> blocks;
  std::vector<pdf::Run> runs;
  double size = 0;
  std::size_t page = 0;
  double top = 0;  // of its last block
};

// Whether `block` takes up the open paragraph where a break cut it: the same size, at the
// top of a later column or page.
bool takes_up(const OpenParagraph& open, std::size_t page, const pdf::TextBlock& block,
              const std::vector<pdf::Run>& runs) {
  if (open.blocks.empty() || std::abs(block.size - open.size) > 0.15 * open.size) return false;
  if (page > open.page + 1) return false;
  if (page == open.page && block.box.y1 <= open.top) return false;
  return pdf::continues_paragraph(open.runs, runs);
}

void retag(PdfDocument& document, OpenParagraph& open) {
  pdf::BlockText text = pdf::tagged_text(open.runs);
  document.segments[open.segment] = {std::move(text.text), text.tags, {}};
  for (std::size_t b : open.blocks) {
    document.blocks[b].base = text.base;
    document.blocks[b].tag_styles = text.tag_styles;
  }
}

// The paragraphs left open, one per text size: a footnote between the two halves of a
// paragraph cut by a column break does not close it.
using OpenParagraphs = std::vector<OpenParagraph>;

void add_text_block(PdfDocument& document, OpenParagraphs& paragraphs, std::size_t page_index,
                    const pdf::TextBlock& block, pdf::PdfBlock out) {
  auto same_size = [&](const OpenParagraph& p) {
    return std::abs(block.size - p.size) <= 0.15 * p.size;
  };
  auto found = std::find_if(paragraphs.begin(), paragraphs.end(), same_size);
  if (found == paragraphs.end()) found = paragraphs.insert(paragraphs.end(), OpenParagraph{});
  OpenParagraph& open = *found;
  if (takes_up(open, page_index, block, out.source)) {
    pdf::join_runs(open.runs, out.source);
  } else {
    open = {document.segments.size(), {}, out.source, block.size, page_index, 0};
    document.segments.emplace_back();
  }
  out.segment = open.segment;
  open.blocks.push_back(document.blocks.size());
  open.page = page_index;
  open.top = block.box.y1;
  document.blocks.push_back(std::move(out));
  retag(document, open);
}

void add_page(PdfDocument& document, OpenParagraphs& open, std::size_t page_index,
              const PageText& page) {
  for (const pdf::TextBlock& block : pdf::find_blocks(page, pdf::find_lines(page))) {
    pdf::BlockText text = pdf::block_text(page, block);
    pdf::PdfBlock out = make_block(page_index, page, block, text);
    if (block.upright && pdf::has_words(text.text)) {
      add_text_block(document, open, page_index, block, std::move(out));
    } else {
      document.blocks.push_back(std::move(out));
    }
  }
}

bool has_text(const PageText& page) {
  return std::any_of(page.glyphs.begin(), page.glyphs.end(),
                     [](const pdf::Glyph& g) { return g.visible && !g.text.empty(); });
}

// "set in fonts that do not say which characters their glyphs draw (MSung-Light, MHei-Bold)"
std::string unreadable_fonts_text(const std::vector<std::string>& fonts) {
  std::string names;
  for (const auto& name : fonts) names += (names.empty() ? "" : ", ") + name;
  return fmt::format("set in fonts that do not say which characters their glyphs draw ({})", names);
}

Result<void> read_pages(QPDF& file, PdfDocument& document) {
  bool text = false, images = false;
  std::vector<std::string> unreadable_fonts;
  OpenParagraphs open;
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
    document.left_out.characters += page->unreadable;
    for (auto& name : page->unreadable_fonts) {
      if (std::find(unreadable_fonts.begin(), unreadable_fonts.end(), name) ==
          unreadable_fonts.end()) {
        unreadable_fonts.push_back(std::move(name));
      }
    }
    add_page(document, open, i, *page);
  }
  if (document.left_out.characters != 0) {
    const std::string fonts = unreadable_fonts_text(unreadable_fonts);
    if (document.segments.empty()) {
      return fail(ErrorKind::format,
                  fmt::format("no readable text found in document: its {} characters are {}",
                              document.left_out.characters, fonts));
    }
    document.left_out.why = "they are " + fonts;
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
