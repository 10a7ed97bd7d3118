// The table of formats, and the package-level paths of the new package formats: which parts
// a presentation is read from and in what order, and how a broken package is refused.

#include "translation/doc/formats.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "support/charset_detector.h"
#include "support/temp_dir.h"
#include "translation/doc/zip_fixtures.h"
#include "translation/jobs.h"

namespace quorvel {
namespace {

using testing::ZipItem;

// Extensions are looked up in lower case and without a dot. "PDF" and "PPTX" find nothing, so
// folding the case is left to the caller, and the older doc, ppt and xls have no entry.
TEST(Formats, EveryExtensionHasOneFormatAndUnknownOnesNone) {
  for (std::string_view extension : {"docx", "pptx", "xlsx", "odt", "ods", "odp", "srt", "vtt",
                                     "txt", "md", "markdown", "pdf"}) {
    EXPECT_NE(format_for_extension(extension), nullptr) << extension;
  }
  for (std::string_view extension : {"doc", "ppt", "xls", "PDF", "PPTX", ""}) {
    EXPECT_EQ(format_for_extension(extension), nullptr) << extension;
  }
  std::vector<std::string_view> seen;
  for (const auto& format : file_formats()) {
    for (auto extension : format.extensions) {
      // Counted before it is added, so a second claim on an extension fails, whether it comes from
      // another format or the same one.
      EXPECT_EQ(std::count(seen.begin(), seen.end(), extension), 0) << extension;
      seen.push_back(extension);
    }
  }
}

// A slide with one paragraph of one run. The namespace addresses are dummies, so these tests pass
// only with a reader that does not insist on the real ones. The text is pasted in unescaped.
std::string slide_xml(const std::string& text) {
  return "<p:sld xmlns:a=\"a\" xmlns:p=\"p\"><a:p><a:r><a:t>" + text + "</a:t></a:r></a:p></p:sld>";
}

// A link is a relationship id and its target. The dummy Type address ends in the given word, which
// is all the reader has to tell a slide from another kind of link.
std::string rels(const std::vector<std::pair<std::string, std::string>>& links,
                 const std::string& type) {
  std::string xml = "<Relationships>";
  for (const auto& [id, target] : links) {
    xml += "<Relationship Id=\"" + id + "\" Type=\"http://x/" + type + "\" Target=\"" + target +
           "\"/>";
  }
  return xml + "</Relationships>";
}

TEST(Formats, SlidesAreReadInPresentationOrderThenTheirNotes) {
  testing::TempDir dir;
  const std::string path = dir.file("deck.pptx");
  // The presentation lists rId7 before rId3. rId7 leads to slide2.xml, so "First slide" comes
  // first, against both the file numbers and the order of the relationships. Its target starts at
  // the package root, while rId3's is relative to ppt/ and the notes link to ppt/slides/.
  // slide3.xml exists but is not listed, so it is not read.
  testing::write_zip(
      path, {{"ppt/slides/slide1.xml", slide_xml("Second slide")},
             {"ppt/slides/slide2.xml", slide_xml("First slide")},
             {"ppt/slides/slide3.xml", slide_xml("Not in the presentation")},
             {"ppt/slideLayouts/slideLayout1.xml", slide_xml("Layout text")},
             {"ppt/notesSlides/notesSlide1.xml", slide_xml("Notes of the second")},
             {"ppt/slides/_rels/slide1.xml.rels",
              "<Relationships><Relationship Id=\"rId2\" Type=\"http://x/slideLayout\" "
              "Target=\"../slideLayouts/slideLayout1.xml\"/><Relationship Id=\"rId1\" "
              "Type=\"http://x/notesSlide\" Target=\"../notesSlides/notesSlide1.xml\"/>"
              "</Relationships>"},
             {"ppt/presentation.xml",
              "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\"><p:sldIdLst><p:sldId id=\"2\" "
              "r:id=\"rId7\"/><p:sldId id=\"1\" r:id=\"rId3\"/></p:sldIdLst></p:presentation>"},
             {"ppt/_rels/presentation.xml.rels",
              rels({{"rId3", "slides/slide1.xml"}, {"rId7", "/ppt/slides/slide2.xml"}}, "slide")}});
  auto document = format_for_extension("pptx")->parse(path, "fr");
  ASSERT_TRUE(document) << document.error().message;
  std::vector<std::string> texts;
  for (const auto& segment : document_segments(*document)) texts.push_back(segment.text);
  // The layout is linked from the slide but is template text, never read.
  EXPECT_EQ(texts,
            (std::vector<std::string>{"First slide", "Second slide", "Notes of the second"}));
}

TEST(Formats, BrokenPackagesAreRefusedNamingTheirKind) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::vector<ZipItem> items;  // empty: the file is not a zip archive
    std::string message;
  };
  // The first two files are not archives at all. In b.xlsx a t element is never closed. The XML of
  // c.pptx is balanced, but its DOCTYPE declares an entity. d.odt is a readable archive without a
  // content part. In e.ods a million spaces deflate to about a kilobyte, far past 100 times, so
  // the error comes from unpacking and not from the XML parser.
  const Case cases[] = {
      {"a.pptx", {}, "reading pptx zip"},
      {"a.ods", {}, "reading ods zip"},
      {"b.xlsx",
       {{"xl/sharedStrings.xml", "<sst><si><t>x</si></sst>"}},
       "parsing xl/sharedStrings.xml"},
      {"c.pptx",
       {{"ppt/presentation.xml", "<!DOCTYPE p [<!ENTITY a \"b\">]><p:presentation/>"}},
       "parsing ppt/presentation.xml"},
      {"d.odt",
       {{"mimetype", "application/vnd.oasis.opendocument.text", true}},
       "no translatable text found in document"},
      {"e.ods",
       {{"content.xml", std::string(1'000'000, ' ')}},
       "reading ods zip: entry content.xml expands more than 100 times (a zip bomb)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    if (c.items.empty()) {
      testing::write_bytes(path, "not a zip archive");
    } else {
      testing::write_zip(path, c.items);
    }
    auto job = prepare_file_job(path, {"fr", std::nullopt}, std::nullopt);
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error().message, c.message);
  }
}

// Files iconv wrote in legacy encodings: the model gets their text as it reads, and the copy
// is UTF-8 (declaring so) with the result saying what the source was read as.
TEST(Formats, LegacyEncodedFilesAreReadInTheirEncodingAndWrittenInUtf8) {
  struct Case {
    const char* file;
    std::string first_text;
    std::string copy_has;
    const char* note;
    bool guessed = false;  // the encoding is the detector's guess
  };
  const Case cases[] = {
      {"russian-windows-1251.srt", "Съешь же ещё этих мягких французских булок,\nда выпей чаю.",
       "00:00:01,000 --> 00:00:04,000\n", "\nNote: read as windows-1251, written as UTF-8.", true},
      {"japanese-shift_jis.html", "使い方", "charset=utf-8\">",
       "\nNote: read as Shift_JIS, written as UTF-8."},
      {"french-windows-1252.html", "Manuel d’utilisation", "<meta charset=\"utf-8\">",
       "\nNote: read as windows-1252, written as UTF-8."},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    // A case that rests on the detector's guess is skipped where the system makes none; the two
    // HTML files need no guess.
    if (c.guessed && !testing::system_guesses_charsets()) continue;
    const std::string path =
        std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/encodings/" + c.file;
    const std::string extension = path.substr(path.rfind('.') + 1);
    auto document = format_for_extension(extension)->parse(path, "de");
    ASSERT_TRUE(document) << c.file << ": " << document.error().message;
    const auto& segments = document_segments(*document);
    ASSERT_FALSE(segments.empty()) << c.file;
    EXPECT_EQ(segments[0].text, c.first_text) << c.file;
    const std::string copy = dir.file(std::string("copy.") + extension);
    // An optional left empty keeps a segment's text, so nothing is translated here, yet the copy
    // must still be UTF-8, with any declaration changed to match.
    auto note = write_document(*document, Translations(segments.size()), copy, {"de"});
    ASSERT_TRUE(note) << c.file << ": " << note.error().message;
    EXPECT_EQ(*note, c.note) << c.file;
    auto written = read_file(copy, 1 << 20);
    ASSERT_TRUE(written);
    EXPECT_TRUE(is_valid_utf8(*written)) << c.file;
    EXPECT_NE(written->find(c.copy_has), std::string::npos) << *written;
    // Six bytes are three Cyrillic letters or two kana, enough to show that the last segment came
    // through the conversion as well as the first.
    EXPECT_NE(written->find(segments.back().text.substr(0, 6)), std::string::npos) << *written;
  }

  // Bytes no detector can place are refused, naming what to do.
  const std::string noise = dir.file("noise.txt");
  // 0xFE and 0xFF never occur in UTF-8, and 0x81, 0x8F, 0x90 and 0x9D have no character in
  // windows-1252.
  ASSERT_TRUE(write_file_atomic(noise, std::string("\x81\xFE\x9D\x8F\x90\xFF", 6)));
  auto refused = format_for_extension("txt")->parse(noise, "de");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("reading " + noise +
                                                  ": the text is not UTF-8, and its encoding "
                                                  "could not be told"))
      << refused.error().message;
  EXPECT_TRUE(refused.error().message.ends_with("save it as UTF-8 and try again"));
}

// A Chinese PDF whose CID fonts carry no ToUnicode map: its text cannot be read, and the
// result says how much was left as it was and why, instead of reporting it translated.
TEST(Formats, TextThatCannotBeReadIsNamedInTheResult) {
  const std::string path =
      std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/corpus/pdftools-chinese-cid.pdf";
  auto document = format_for_extension("pdf")->parse(path, "de");
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_GT(document->left_out.characters, 100u);
  testing::TempDir dir;
  const auto& segments = document_segments(*document);
  // Nothing is translated here either. The count of unread characters was made while parsing and
  // travels in the document, and writing turns it into the note.
  auto note =
      write_document(*document, Translations(segments.size()), dir.file("copy.pdf"), {"de"});
  ASSERT_TRUE(note) << note.error().message;
  // The number is taken from the document rather than written out, so the test holds if the
  // reader's count changes, as long as the note agrees with it.
  EXPECT_NE(note->find(fmt::format("\nNote: {} characters were left as they were: they are set "
                                   "in fonts that do not say which characters their glyphs draw "
                                   "(",
                                   document->left_out.characters)),
            std::string::npos)
      << *note;
  // The note also has to name the font whose text could not be read.
  EXPECT_NE(note->find("MSung-Light"), std::string::npos) << *note;
}

}  // namespace
}  // namespace quorvel
