// The writer: translated blocks' text comes out of their pages and their translations go
// in, set by the typesetter; the result replaces the output file only once complete.

#include <fmt/core.h>

#include <map>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "platform/files.h"
#include "translation/doc/formats.h"
#include "translation/doc/pdf/block_text.h"
#include "translation/doc/pdf/open.h"
#include "translation/doc/pdf/page_rotation.h"
#include "translation/doc/pdf/pdf.h"
#include "translation/doc/pdf/reader.h"
#include "translation/doc/pdf/typeset.h"

namespace quorvel {
namespace {

using pdf::PdfBlock;

bool translated(const PdfBlock& block, const Translations& translations,
                const std::vector<Segment>& segments) {
  if (!block.segment) return false;
  const auto& translation = translations[*block.segment];
  return translation && *translation != segments[*block.segment].text;
}

// The blocks to set again: the translated ones, and every block that shares a
// text-showing operation with one, since taking the operation out takes its text too.
std::vector<bool> blocks_to_set(const PdfDocument& document, const Translations& translations) {
  std::map<std::pair<std::size_t, std::size_t>, std::vector<std::size_t>> drawn_by;
  std::vector<bool> set(document.blocks.size());
  std::vector<std::size_t> reached;
  for (std::size_t i = 0; i < set.size(); ++i) {
    const PdfBlock& block = document.blocks[i];
    for (std::size_t show : block.shows) drawn_by[{block.page, show}].push_back(i);
    set[i] = translated(block, translations, document.segments);
    if (set[i]) reached.push_back(i);
  }
  // Each block reached once, through the operations it shares.
  while (!reached.empty()) {
    const PdfBlock& block = document.blocks[reached.back()];
    reached.pop_back();
    for (std::size_t show : block.shows) {
      for (std::size_t other : drawn_by[{block.page, show}]) {
        if (!set[other]) {
          set[other] = true;
          reached.push_back(other);
        }
      }
    }
  }
  return set;
}

struct PageEdits {
  std::vector<bool> removed;  // indexed by text-showing operation
  std::string content;        // what draws the new text
};

struct SetPages {
  std::vector<PageEdits> pages;
  std::size_t shrunk = 0;
};

// The text each block is set with: its part of its paragraph's translation (a paragraph
// that a column or page break cut is spread over its blocks by their source lengths), or
// its own source text for a block set again unchanged.
std::vector<std::vector<pdf::Run>> block_runs(const PdfDocument& document,
                                              const Translations& translations) {
  std::vector<std::vector<pdf::Run>> runs(document.blocks.size());
  std::map<std::size_t, std::vector<std::size_t>> paragraphs;
  for (std::size_t i = 0; i < document.blocks.size(); ++i) {
    const PdfBlock& block = document.blocks[i];
    runs[i] = block.source;
    if (translated(block, translations, document.segments)) paragraphs[*block.segment].push_back(i);
  }
  for (const auto& [segment, blocks] : paragraphs) {
    const PdfBlock& first = document.blocks[blocks.front()];
    auto translation = pdf::translation_runs(*translations[segment], first.base, first.tag_styles);
    std::vector<std::size_t> weights;
    for (std::size_t b : blocks) weights.push_back(pdf::run_length(document.blocks[b].source));
    auto parts = pdf::split_runs(translation, weights);
    for (std::size_t k = 0; k < blocks.size(); ++k) runs[blocks[k]] = std::move(parts[k]);
  }
  return runs;
}

Result<SetPages> set_blocks(const PdfDocument& document, const Translations& translations,
                            const WriteOptions& options, pdf::FontSet& fonts) {
  SetPages out;
  out.pages.resize(document.page_count);
  const std::vector<bool> set = blocks_to_set(document, translations);
  std::vector<std::vector<pdf::Run>> runs = block_runs(document, translations);
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (!set[i]) continue;
    const PdfBlock& block = document.blocks[i];
    pdf::SetBlock setting = block.set;
    setting.runs = std::move(runs[i]);
    if (translated(block, translations, document.segments)) setting.language = options.target;
    auto typeset = pdf::typeset_block(setting, fonts);
    if (!typeset) return std::unexpected(typeset.error());
    PageEdits& page = out.pages.at(block.page);
    for (std::size_t show : block.shows) {
      if (page.removed.size() <= show) page.removed.resize(show + 1);
      page.removed[show] = true;
    }
    page.content += typeset->content;
    out.shrunk += typeset->shrunk ? 1 : 0;
  }
  return out;
}

// The page's font resources with `fonts` added; the dictionaries are copied first, since
// other pages may share them.
void add_fonts(QPDFPageObjectHelper& page, const std::map<std::string, QPDFObjectHandle>& fonts) {
  QPDFObjectHandle resources = page.getAttribute("/Resources", true);
  if (!resources.isDictionary()) {
    resources = QPDFObjectHandle::newDictionary();
    page.getObjectHandle().replaceKey("/Resources", resources);
  }
  QPDFObjectHandle font = resources.getKey("/Font");
  font = font.isDictionary() ? font.shallowCopy() : QPDFObjectHandle::newDictionary();
  for (const auto& [name, dictionary] : fonts) font.replaceKey("/" + name, dictionary);
  resources.replaceKey("/Font", font);
}

Result<void> edit_pages(QPDF& file, std::vector<QPDFPageObjectHelper>& pages, const SetPages& edits,
                        const std::map<std::string, QPDFObjectHandle>& fonts) {
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const PageEdits& edit = edits.pages[i];
    if (edit.content.empty()) continue;
    if (auto removed = pdf::remove_shows(file, pages[i], edit.removed); !removed) {
      return fail(removed.error().kind, fmt::format("page {}: {}", i + 1, removed.error().message),
                  removed.error().cause);
    }
    // The page's own drawing is kept in a saved state of its own, so that whatever state it
    // leaves behind does not move or colour the new text.
    pages[i].addPageContents(QPDFObjectHandle::newStream(&file, "q\n"), true);
    pages[i].addPageContents(
        QPDFObjectHandle::newStream(
            &file, "\nQ\n" + pdf::drawn_in_view(pdf::page_view(pages[i]), edit.content)),
        false);
    add_fonts(pages[i], fonts);
  }
  return {};
}

// Each original page, copied from a second reading of the source, goes before its
// translation.
Result<void> add_originals(QPDF& file, const PdfDocument& document, std::unique_ptr<QPDF>& source) {
  auto opened = pdf::open_pdf(document.bytes, "source");
  if (!opened) return std::unexpected(opened.error());
  source = std::move(*opened);
  QPDFPageDocumentHelper target(file);
  auto translated_pages = target.getAllPages();
  auto originals = QPDFPageDocumentHelper(*source).getAllPages();
  for (std::size_t i = 0; i < translated_pages.size() && i < originals.size(); ++i) {
    target.addPageAt(originals[i], true, translated_pages[i]);
  }
  return {};
}

Result<void> save(QPDF& file, const std::string& output_path) {
  QPDFWriter writer(file);
  writer.setOutputMemory();
  writer.setObjectStreamMode(qpdf_o_preserve);
  writer.setCompressStreams(true);
  // The marked-content spans that carry a cluster's text (ActualText) came with PDF 1.5.
  writer.setMinimumPDFVersion("1.5");
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  auto pending = PendingFile::create(output_path);
  if (!pending)
    return fail(ErrorKind::io, fmt::format("writing {}", output_path), pending.error().message);
  std::string_view bytes(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  if (auto written = pending->write(bytes); !written) {
    return fail(ErrorKind::io, fmt::format("writing {}", output_path), written.error().message);
  }
  if (auto committed = pending->commit(); !committed) {
    return fail(ErrorKind::io, fmt::format("writing {}", output_path), committed.error().message);
  }
  return {};
}

std::string shrink_note(std::size_t shrunk) {
  if (shrunk == 0) return {};
  return fmt::format("\nNote: {} block(s) of text were set in a smaller size to fit their place.",
                     shrunk);
}

Result<std::string> write_open(QPDF& file, const PdfDocument& document,
                               const Translations& translations, const std::string& output_path,
                               const WriteOptions& options) {
  auto pages = QPDFPageDocumentHelper(file).getAllPages();
  if (pages.size() != document.page_count) {
    return fail(ErrorKind::format, "the PDF changed while it was being translated");
  }
  pdf::FontSet fonts;
  auto edits = set_blocks(document, translations, options, fonts);
  if (!edits) return std::unexpected(edits.error());
  auto embedded = fonts.embed(file);
  if (!embedded) return std::unexpected(embedded.error());
  if (auto edited = edit_pages(file, pages, *edits, *embedded); !edited) {
    return std::unexpected(edited.error());
  }
  std::unique_ptr<QPDF> source;  // must outlive the write: copied pages are read from it
  if (options.bilingual) {
    if (auto added = add_originals(file, document, source); !added)
      return std::unexpected(added.error());
  }
  if (auto saved = save(file, output_path); !saved) return std::unexpected(saved.error());
  return shrink_note(edits->shrunk);
}

}  // namespace

Result<std::string> write_pdf(const PdfDocument& document, const Translations& translations,
                              const std::string& output_path, const WriteOptions& options) {
  auto file = pdf::open_pdf(document.bytes, output_path);
  if (!file) return std::unexpected(file.error());
  try {
    return write_open(**file, document, translations, output_path, options);
  } catch (const std::exception& error) {
    return std::unexpected(pdf::pdf_error(error));
  }
}

}  // namespace quorvel
