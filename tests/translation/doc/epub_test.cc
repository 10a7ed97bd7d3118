// EPUB books through the format table, as a user's book goes: read, translated, written.

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "translation/doc/formats.h"
#include "translation/doc/zip_fixtures.h"
#include "translation/inline_tags.h"

namespace quorvel {
namespace {

std::string fixture(const std::string& name) {
  return std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/html/" + name;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A segment's words without its tags, and its translation: the words in capitals.
std::string words(const Segment& segment) {
  std::string out;
  for (const auto& piece : parse_inline_tags(segment.text)) {
    if (piece.kind == InlineKind::text) out += piece.text;
  }
  return out;
}

std::string shouted(const Segment& segment) {
  std::string out;
  for (const auto& piece : parse_inline_tags(segment.text)) {
    out +=
        piece.kind == InlineKind::text ? upper(std::string(piece.text)) : std::string(piece.text);
  }
  return out;
}

// keeper.epub: DocBook's EPUB 3 stylesheets put every title's id on an empty anchor before
// it and index terms on empty anchors inside paragraphs (tests/fixtures/html/make.sh).
TEST(Epub, EveryParagraphOfADocBookBookIsTranslatedAndItsAnchorsStay) {
  auto book = format_for_extension("epub")->parse(fixture("keeper.epub"), "de");
  ASSERT_TRUE(book) << book.error().message;
  std::set<std::string> read;
  for (const auto& segment : document_segments(*book)) read.insert(words(segment));
  for (const std::string paragraph : {
           "Chapter\u00a01.\u00a0Arrival",  // DocBook writes no-break spaces there
           "The ferry reached the harbour at dusk.",
           "The keeper",
           "An old keeper waited on the pier with a lantern.",
           "He said the lamp had not failed in forty years.",
           "The tower",
           "Ninety steps led up to the lamp room.",
           "From the gallery the whole bay could be seen.",
           "Chapter\u00a02.\u00a0The storm",
           "On the third night the wind turned east.",
           "The wreck",
           "A fishing boat ran aground below the cliffs.",
           "The keeper rowed out twice before morning.",
       }) {
    EXPECT_TRUE(read.contains(paragraph)) << paragraph;
  }

  Translations translations;
  for (const auto& segment : document_segments(*book)) translations.emplace_back(shouted(segment));
  testing::TempDir dir;
  const std::string output = dir.file("keeper.de.epub");
  auto written = write_document(*book, translations, output, {"de"});
  ASSERT_TRUE(written) << written.error().message;
  std::string chapters;
  for (const auto& entry : testing::read_zip(output)) {
    if (!entry.name.ends_with(".xhtml")) continue;
    // No text of any page is left in the source.
    for (std::size_t close = entry.data.find('>'); close != std::string::npos;
         close = entry.data.find('>', close + 1)) {
      const std::string text =
          entry.data.substr(close + 1, entry.data.find('<', close) - close - 1);
      EXPECT_EQ(text, upper(text)) << entry.name;
    }
    chapters += entry.data;
  }
  for (const std::string kept : {
           "<h1 class=\"title\"><a id=\"arrival\"/>CHAPTER&#160;1.&#160;ARRIVAL</h1>",
           "<p>THE FERRY REACHED THE HARBOUR AT DUSK.<a id=\"id1341\" class=\"indexterm\"/></p>",
           "<h2 class=\"title\" style=\"clear: both\"><a id=\"the-tower\"/>THE TOWER</h2>",
           "<p>NINETY STEPS LED UP TO THE <a id=\"id1342\" class=\"indexterm\"/>LAMP ROOM.</p>",
           "<h2 class=\"title\" style=\"clear: both\"><a id=\"the-wreck\"/>THE WRECK</h2>",
       }) {
    EXPECT_NE(chapters.find(kept), std::string::npos) << kept;
  }
}

// Books zipped by hand often have their mimetype anywhere, compressed; readers look for it
// first and stored, so the copy puts it there.
TEST(Epub, TheCopyStartsWithItsMimetypeStoredWhereverTheSourceHadIt) {
  testing::TempDir dir;
  std::vector<testing::ZipItem> items;
  testing::ZipItem mimetype;
  for (auto& entry : testing::read_zip(fixture("keeper.epub"))) {
    if (entry.name == "mimetype")
      mimetype = {entry.name, entry.data, false};
    else
      items.push_back({entry.name, entry.data, false});
  }
  ASSERT_EQ(mimetype.data, "application/epub+zip");
  items.push_back(mimetype);
  const std::string source = dir.file("shuffled.epub");
  testing::write_zip(source, items);

  auto book = format_for_extension("epub")->parse(source, "de");
  ASSERT_TRUE(book) << book.error().message;
  const std::string output = dir.file("shuffled.de.epub");
  auto written =
      write_document(*book, Translations(document_segments(*book).size()), output, {"de"});
  ASSERT_TRUE(written) << written.error().message;
  const auto copy = testing::read_zip(output);
  ASSERT_EQ(copy.size(), items.size());
  EXPECT_EQ(copy[0].name, "mimetype");
  EXPECT_EQ(copy[0].method, ZIP_CM_STORE);
  EXPECT_EQ(copy[0].data, "application/epub+zip");
  EXPECT_EQ(copy[1].name, items[0].name);  // the others in their order
}

}  // namespace
}  // namespace quorvel
