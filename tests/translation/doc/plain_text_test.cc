/*
 * Checks how plain text and Markdown-like input is split into translatable paragraphs and put back
 * together with everything else intact. Most tests run split_plain_text on a string and hand
 * render_plain_text one translation per segment, in segment order, so the expected output shows
 * which bytes counted as text and which as literal. The file tests go through parse_plain_text and
 * write_plain_text instead, on a temporary directory or a corpus fixture. Failures come back as a
 * result whose message is compared word for word.
 */
#include "translation/doc/plain_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/charset_detector.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

std::vector<std::string> texts(const PlainDocument& document) {
  std::vector<std::string> out;
  for (const auto& segment : document.segments) out.push_back(segment.text);
  return out;
}

// Each paragraph "translated" to itself in brackets, so the output shows where it went.
Translations bracketed(const PlainDocument& document) {
  // Translations are matched to segments by position, so there must be one entry per segment in
  // the same order.
  Translations out;
  for (const auto& segment : document.segments) out.push_back("[" + segment.text + "]");
  return out;
}

struct SplitCase {
  const char* name;
  std::string input;
  // The text offered for translation: line ends are already LF and the indentation of continuation
  // lines is gone, so "    * 5.8. Handling\n      bugs" is expected as "* 5.8. Handling\nbugs".
  std::vector<std::string> segments;
  std::string translated;  // the output with bracketed translations
};

TEST(PlainText, SplitsParagraphsAndKeepsEverythingElse) {
  const SplitCase cases[] = {
      {"heading joins its text; no final line feed",
       "# Title\nBody line\n\nSecond",
       {"# Title\nBody line", "Second"},
       "[# Title\nBody line]\n\n[Second]\n"},
      {"CRLF in, LF out", "a\r\nb\r\n\r\nc\r\n", {"a\nb", "c"}, "[a\nb]\n\n[c]\n"},
      {"line of spaces is a literal", "a\n   \nb\n", {"a", "b"}, "[a]\n   \n[b]\n"},
      {"blank lines reproduced", "a\n\n\n\nb\n", {"a", "b"}, "[a]\n\n\n\n[b]\n"},
      {"fence with blank lines, ended paragraph",
       "intro\n```cpp\ncode\n\n  more\n```\nafter\n",
       {"intro", "after"},
       "[intro]\n```cpp\ncode\n\n  more\n```\n[after]\n"},
      {"indented fence closed by tildes",
       "  ```python\nx = 1\n~~~~\ntext\n",
       {"text"},
       "  ```python\nx = 1\n~~~~\n[text]\n"},
      {"unclosed fence runs to the end",
       "para\n```\ncode\n\nrest",
       {"para"},
       "[para]\n```\ncode\n\nrest\n"},
      {"trailing white space dropped, leading kept out of the text",
       "  indented \t\nnext\u3000\n",
       {"indented \t\nnext"},
       "  [indented \t\nnext]\n"},
      {"nested list items keep their indentation, continuation lines too",
       "    * 5.8. Handling\n      bugs\n\n      * 5.8.1. Tracker\n\t\tTabbed\n",
       {"* 5.8. Handling\nbugs", "* 5.8.1. Tracker\nTabbed"},
       "    [* 5.8. Handling\n      bugs]\n\n      [* 5.8.1. Tracker\n\t\tTabbed]\n"},
      {"underlines and rules end a paragraph and are kept",
       "=====\nTitle\n=====\nBody\n\nSection\n~~~~~~~\nText after\n----\n",
       {"Title", "Body", "Section", "Text after"},
       "=====\n[Title]\n=====\n[Body]\n\n[Section]\n~~~~~~~\n[Text after]\n----\n"},
      {"tildes on their own open a fence",
       "Intro\n\n~~~~~~\ncode\n~~~~~~\nText\n",
       {"Intro", "Text"},
       "[Intro]\n\n~~~~~~\ncode\n~~~~~~\n[Text]\n"},
      {"front matter's rules are kept",
       "---\ntitle: x\n---\nText\n\nMore\n",
       {"title: x", "Text", "More"},
       "---\n[title: x]\n---\n[Text]\n\n[More]\n"},
      {"byte-order mark and lone CR are text",
       "\xEF\xBB\xBFHi\ra\n",
       {"\xEF\xBB\xBFHi\ra"},
       "[\xEF\xBB\xBFHi\ra]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = split_plain_text(c.input);
    // ASSERT_TRUE returns from the test, so the dereferences below run only on a result that holds
    // a document.
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(texts(*document), c.segments);
    // The output ends with a line feed even where the input had none, as "Second" comes back as
    // "[Second]\n". Indentation stripped from continuation lines is put back inside the
    // translation, after its line breaks.
    EXPECT_EQ(render_plain_text(*document, bracketed(*document)), c.translated);
  }
}

// Sphinx's text output: a contents list nested by indentation, headings underlined with '~'.
TEST(PlainText, ReadsATextManualWithUnderlinedHeadingsAndNestedContents) {
  auto document = parse_plain_text(std::string(QUORVEL_SOURCE_DIR) +
                                   "/tests/fixtures/corpus/devref-underlined-headings.txt");
  ASSERT_TRUE(document) << document.error().message;
  const auto segments = texts(*document);
  for (const char* expected :
       {"4.6.4.1. Stable, testing, and unstable", "* 5.8.5.2. Confidentiality"}) {
    // Whole segments are compared, so the heading would be missed if its underline had stuck to
    // it, and the contents entry if its indentation had.
    EXPECT_NE(std::find(segments.begin(), segments.end(), expected), segments.end()) << expected;
  }
  // Under the underlined heading: every paragraph, to the last.
  EXPECT_TRUE(std::any_of(segments.begin(), segments.end(), [](const std::string& s) {
    // Were the tilde underline taken for the start of a fence, the text below it would be kept as
    // code and no segment would begin like this.
    return s.starts_with("Active development is done");
  }));
  const auto copy = render_plain_text(*document, bracketed(*document));
  EXPECT_NE(copy.find("\n      [* 5.8.5.2. Confidentiality]\n"), std::string::npos);
  // An entry wrapped over two lines: the four spaces before the second line are restored although
  // the segment text lacks them.
  EXPECT_NE(copy.find("\n  [* 5.9. Moving, removing, renaming, orphaning, adopting, and\n"
                      "    reintroducing packages]\n"),
            std::string::npos);
  EXPECT_NE(copy.find("]\n~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n\n[There are always"),
            std::string::npos);
}

// A nullopt entry brings back the paragraph's own bytes, here the spaces after "One" and the space
// and tab after "line". A given translation also replaces the white space that followed the text,
// so " Deux \n\n" ends up as " Deux", its leading space intact. "Three" equals its segment text,
// so the space dropped from the segment returns.
TEST(PlainText, AKeptParagraphKeepsItsBytesAndATranslationLosesTrailingSpace) {
  auto document = split_plain_text("One  \nline \t\n\nTwo\n\nThree \n");
  ASSERT_TRUE(document);
  // The third is passed through unchanged: the same as kept.
  EXPECT_EQ(render_plain_text(*document, {std::nullopt, " Deux \n\n", "Three"}),
            "One  \nline \t\n\n Deux\n\nThree \n");
}

TEST(PlainText, NoParagraphIsAnError) {
  // Empty input, white space alone and a fence, closed or not, leave no text to offer. That is an
  // error, not a document without segments.
  for (std::string input : {"", "\n \n\t\n", "```\ncode\n```\n", "```\nunclosed"}) {
    auto document = split_plain_text(input);
    ASSERT_FALSE(document) << input;
    EXPECT_EQ(document.error().message, "no translatable text found");
  }
}

TEST(PlainText, ReadsAndWritesFiles) {
  testing::TempDir dir;
  std::string path = dir.file("notes.md");
  testing::write_bytes(path, "Hello\r\n\r\n```\nx\n```\r\n");
  auto document = parse_plain_text(path);
  ASSERT_TRUE(document);
  // Writing over the input replaces it only with the complete translation.
  ASSERT_TRUE(write_plain_text(*document, {"Bonjour"}, path));
  EXPECT_EQ(testing::read_bytes(path), "Bonjour\n\n```\nx\n```\n");
  // A temporary file left behind by the write would show up in this listing.
  EXPECT_EQ(dir.list(), std::vector<std::string>{"notes.md"});

  auto missing = parse_plain_text(dir.file("none.txt"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "reading " + dir.file("none.txt"));

  // Not UTF-8: read in the encoding the detector recognises.
  if (testing::system_guesses_charsets()) {
    // 0xE0, 0xE8 and 0xE9 mean the same letters in ISO-8859-1 and windows-1252, but 0x92 is a
    // curly apostrophe only in the latter. The literal is broken after \x92 because the e of "est"
    // is a hex digit and would be read as part of the escape.
    testing::write_bytes(dir.file("latin1.txt"),
                         "Voil\xE0, c\x92"
                         "est tr\xE8s simple : d\xE9posez un fichier.\n");
    auto latin1 = parse_plain_text(dir.file("latin1.txt"));
    ASSERT_TRUE(latin1) << latin1.error().message;
    EXPECT_EQ(latin1->segments[0].text, "Voilà, c’est très simple : déposez un fichier.");
    EXPECT_EQ(latin1->read_as, "windows-1252");
  }

  // The directory no/such does not exist, and the write must fail rather than create it.
  auto unwritable = write_plain_text(*document, {"x"}, dir.file("no/such/dir.txt"));
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().message, "writing " + dir.file("no/such/dir.txt"));
}

}  // namespace
}  // namespace quorvel
