// The reader on a document LibreOffice exported (fixtures/remake.sh), checked against what
// poppler's pdftotext reads from the same file, and an edited copy checked by qpdf --check.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <set>
#include <string>

#include "translation/doc/formats.h"
#include "translation/doc/pdf/pdf_builder.h"
#include "translation/doc/pdf/reader.h"
#include "translation/inline_tags.h"

namespace quorvel::pdf {
namespace {

const std::string FIXTURE =
    std::string(QUORVEL_SOURCE_DIR) + "/tests/translation/doc/pdf/fixtures/bold_word.pdf";

// A command's standard output; empty when it could not run.
std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::string without_spaces(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\f' && c != '\r') out += c;
  }
  return out;
}

bool have_poppler() {
  return std::system("pdftotext -v >/dev/null 2>&1") == 0;
}

TEST(ReaderFixture, ReadsWhatPdftotextReadsWithTheBoldWordInABoldFont) {
  if (!have_poppler()) GTEST_SKIP() << "pdftotext is not installed";
  QPDF pdf;
  pdf.processFile(FIXTURE.c_str());
  auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
  ASSERT_EQ(pages.size(), 1u);
  auto text = read_page_text(pages[0]);
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(without_spaces(testing::text_of(*text)),
            without_spaces(output_of("pdftotext -enc UTF-8 '" + FIXTURE + "' -")));
  std::string bold;
  for (const auto& glyph : text->glyphs) {
    EXPECT_TRUE(glyph.upright);
    EXPECT_GT(glyph.box.x0, text->box.x0);
    EXPECT_LT(glyph.box.y1, text->box.y1);
    if (text->fonts[glyph.font].style.bold) bold += glyph.text;
  }
  EXPECT_EQ(bold, "lazy");
  for (const auto& font : text->fonts) {
    EXPECT_TRUE(font.embedded);
    EXPECT_TRUE(font.style.serif) << font.name;
    EXPECT_TRUE(font.name.starts_with("DejaVuSerif")) << font.name;
  }
}

TEST(ReaderFixture, AnEditedCopyPassesQpdfCheckAndLosesOnlyTheRemovedWord) {
  if (!have_poppler()) GTEST_SKIP() << "pdftotext is not installed";
  QPDF pdf;
  pdf.processFile(FIXTURE.c_str());
  auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
  auto text = read_page_text(pages[0]);
  ASSERT_TRUE(text.has_value());
  std::vector<bool> removed(text->show_count);
  for (const auto& glyph : text->glyphs) {
    if (text->fonts[glyph.font].style.bold) removed[glyph.show] = true;
  }
  ASSERT_TRUE(remove_shows(pdf, pages[0], removed).has_value());
  auto path = std::filesystem::temp_directory_path() / "quorvel-reader-fixture-edited.pdf";
  QPDFWriter writer(pdf, path.c_str());
  writer.write();
  EXPECT_EQ(std::system(("qpdf --check '" + path.string() + "' >/dev/null").c_str()), 0);
  std::string after = without_spaces(output_of("pdftotext -enc UTF-8 '" + path.string() + "' -"));
  EXPECT_EQ(after.find("lazy"), std::string::npos);
  EXPECT_NE(after.find("Thequickbrownfoxjumpsoverthedog."), std::string::npos) << after;
  EXPECT_NE(after.find("café"), std::string::npos);
  std::filesystem::remove(path);
}

// texinfo's reference card (dvips): portrait pages shown turned by /Rotate 270, their text set
// sideways in the content stream, so that it stands upright on the page as shown.
TEST(ReaderFixture, APageTurnedByItsRotateIsReadAndWrittenUpright) {
  if (!have_poppler()) GTEST_SKIP() << "pdftotext is not installed";
  const std::string source =
      std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/corpus/texinfo-refcard-rotated.pdf";
  auto document = format_for_extension("pdf")->parse(source, "de");
  ASSERT_TRUE(document) << document.error().message;
  const auto& segments = document_segments(*document);
  EXPECT_TRUE(std::any_of(segments.begin(), segments.end(), [](const Segment& s) {
    return s.text.find("Texinfo document skeleton") != std::string::npos;
  }));

  // Every translation in capitals: the copy shows them upright where the source stood.
  Translations shouted;
  for (const auto& segment : segments) {
    std::string text;
    for (const auto& piece : parse_inline_tags(segment.text)) {
      std::string part(piece.text);
      if (piece.kind == InlineKind::text) {
        for (char& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      text += part;
    }
    shouted.emplace_back(std::move(text));
  }
  const auto copy = std::filesystem::temp_directory_path() / "quorvel-rotated-copy.pdf";
  auto written = write_document(*document, shouted, copy.string(), {"de"});
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(std::system(("qpdf --check '" + copy.string() + "' >/dev/null").c_str()), 0);
  const std::string shown = output_of("pdftotext -l 1 -enc UTF-8 '" + copy.string() + "' -");
  EXPECT_NE(shown.find("TEXINFO DOCUMENT SKELETON"), std::string::npos) << shown;

  QPDF pdf;
  pdf.processFile(copy.c_str());
  auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
  auto page = read_page_text(pages[0]);
  ASSERT_TRUE(page.has_value()) << page.error().message;
  EXPECT_GT(page->box.width(), page->box.height());  // landscape as shown
  std::size_t upright = 0, inside = 0;
  for (const auto& glyph : page->glyphs) {
    upright += glyph.upright ? 1 : 0;
    inside += glyph.box.x0 >= page->box.x0 - 1 && glyph.box.x1 <= page->box.x1 + 1 &&
                      glyph.box.y0 >= page->box.y0 - 1 && glyph.box.y1 <= page->box.y1 + 1
                  ? 1
                  : 0;
  }
  EXPECT_GT(upright, page->glyphs.size() * 95 / 100);
  EXPECT_GT(inside, page->glyphs.size() * 95 / 100);
  std::filesystem::remove(copy);
}

}  // namespace
}  // namespace quorvel::pdf
