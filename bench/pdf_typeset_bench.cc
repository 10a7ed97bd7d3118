// The cost of setting translated text in PDF boxes: 100 pages of blocks (paragraphs of
// varied words in a few languages) typeset, then their fonts subset and embedded. Prints
// the timings as one JSON object.
//
//   pdf_typeset_bench [PAGES]

#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <qpdf/QPDF.hh>
#include <random>
#include <string>
#include <vector>

#include "translation/doc/pdf/typeset.h"

namespace {

using namespace quorvel::pdf;
using Clock = std::chrono::steady_clock;

struct Sample {
  const char* language;
  std::vector<std::string> words;
};

const Sample SAMPLES[] = {
    {"en",
     {"translation", "of", "the", "document", "keeps", "its", "layout", "and", "fonts", "while",
      "every", "paragraph", "is", "set", "again", "in", "box"}},
    {"ru", {"перевод", "документа", "сохраняет", "его", "вид", "и", "шрифты", "каждый", "абзац"}},
    {"ar", {"ترجمة", "المستند", "تحافظ", "على", "تخطيطه", "وخطوطه", "كل", "فقرة"}},
};

// A page: 12 blocks of about 60 words each, as a dense page of body text has.
std::vector<SetBlock> page_blocks(const Sample& sample, std::mt19937& random) {
  std::vector<SetBlock> blocks;
  for (int b = 0; b < 12; ++b) {
    SetBlock block;
    std::string text;
    for (int w = 0; w < 60; ++w) {
      text += sample.words[random() % sample.words.size()];
      text += w == 59 ? "." : " ";
    }
    block.runs = {{text, {}}};
    block.language = sample.language;
    block.box = {72, 700.0 - b * 55, 540, 748.0 - b * 55};
    block.size = 10;
    block.line_height = 12;
    blocks.push_back(std::move(block));
  }
  return blocks;
}

}  // namespace

int main(int argc, char** argv) {
  int pages = argc > 1 ? std::atoi(argv[1]) : 100;
  std::mt19937 random(7);
  std::vector<std::vector<SetBlock>> document;
  for (int p = 0; p < pages; ++p) document.push_back(page_blocks(SAMPLES[p % 3], random));

  FontSet fonts;
  std::size_t bytes = 0, shrunk = 0;
  std::clock_t cpu_start = std::clock();
  auto start = Clock::now();
  for (const auto& page : document) {
    for (const auto& block : page) {
      auto set = typeset_block(block, fonts);
      if (!set) {
        fmt::print(stderr, "{}\n", set.error().message);
        return 1;
      }
      bytes += set->content.size();
      shrunk += set->shrunk;
    }
  }
  auto typeset_done = Clock::now();
  double typeset_cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  QPDF pdf;
  pdf.emptyPDF();
  auto embedded = fonts.embed(pdf);
  auto end = Clock::now();
  if (!embedded) return 1;
  auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  fmt::print(
      "{{\"pages\": {}, \"blocks\": {}, \"typeset_ms\": {:.1f}, \"typeset_cpu_ms\": {:.1f}, "
      "\"embed_ms\": {:.1f}, "
      "\"content_bytes\": {}, \"shrunk_blocks\": {}, \"fonts\": {}}}\n",
      pages, pages * 12, ms(typeset_done - start), typeset_cpu_ms, ms(end - typeset_done), bytes,
      shrunk, embedded->size());
}
