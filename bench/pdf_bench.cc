// What a PDF translation costs besides the model, on a long document: reading the pages'
// text, finding the blocks, and writing the translated copy (setting every block in its
// place, embedding the fonts), with each block's "translation" made instantly.
//
//   pdf_bench SOURCE.pdf PAGES OUT.pdf
//       repeats SOURCE's pages up to PAGES pages (the pdfLaTeX two-column article of the
//       tests by default), then prints the read, layout and write times as one JSON object.

#include <fmt/core.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "translation/doc/formats.h"
#include "translation/doc/pdf/block_text.h"
#include "translation/doc/pdf/blocks.h"
#include "translation/doc/pdf/lines.h"
#include "translation/doc/pdf/pdf.h"
#include "translation/doc/pdf/reader.h"

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// SOURCE's pages repeated up to `pages`, written to `path`.
void make_long(const std::string& source, std::size_t pages, const std::string& path) {
  QPDF in;
  in.processFile(source.c_str());
  QPDF out;
  out.emptyPDF();
  auto originals = QPDFPageDocumentHelper(in).getAllPages();
  QPDFPageDocumentHelper target(out);
  for (std::size_t i = 0; i < pages; ++i) target.addPage(originals[i % originals.size()], false);
  QPDFWriter writer(out, path.c_str());
  writer.setObjectStreamMode(qpdf_o_generate);
  writer.write();
}

// The "translation": each word's letters in reverse order, tags kept.
std::string reversed_words(const std::string& text) {
  std::string out, word;
  auto flush = [&] {
    out.append(word.rbegin(), word.rend());
    word.clear();
  };
  bool in_tag = false;
  for (char c : text) {
    if (c == '<') in_tag = true;
    if (in_tag || c == ' ' || static_cast<unsigned char>(c) >= 0x80) {
      flush();
      out += c;
    } else {
      word += c;
    }
    if (c == '>') in_tag = false;
  }
  flush();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fmt::print(stderr, "usage: pdf_bench SOURCE.pdf PAGES OUT.pdf\n");
    return 2;
  }
  const std::string long_pdf = std::string(argv[3]) + ".source.pdf";
  make_long(argv[1], std::stoul(argv[2]), long_pdf);

  auto start = Clock::now();
  QPDF file;
  file.processFile(long_pdf.c_str());
  std::vector<pdf::PageText> pages;
  for (auto& page : QPDFPageDocumentHelper(file).getAllPages()) {
    auto text = pdf::read_page_text(page);
    if (!text) return fmt::print(stderr, "{}\n", text.error().message), 1;
    pages.push_back(std::move(*text));
  }
  const double read = seconds_since(start);

  start = Clock::now();
  std::size_t blocks = 0;
  for (const auto& page : pages) {
    for (const auto& block : pdf::find_blocks(page, pdf::find_lines(page))) {
      blocks += pdf::block_text(page, block).text.empty() ? 0 : 1;
    }
  }
  const double layout = seconds_since(start);

  auto document = format_for_extension("pdf")->parse(long_pdf, "fr");
  if (!document) return fmt::print(stderr, "{}\n", document.error().message), 1;
  Translations translations;
  std::size_t chars = 0;
  for (const auto& segment : document_segments(*document)) {
    translations.push_back(reversed_words(segment.text));
    chars += segment.text.size();
  }
  start = Clock::now();
  auto written = write_document(*document, translations, argv[3], {"de", false});
  const double write = seconds_since(start);
  if (!written) return fmt::print(stderr, "{}\n", written.error().message), 1;

  nlohmann::json report = {
      {"pages", pages.size()}, {"blocks", blocks}, {"segments", translations.size()},
      {"source_bytes", chars}, {"read_s", read},   {"layout_s", layout},
      {"write_s", write}};
  fmt::print("{}\n", report.dump());
  return 0;
}
