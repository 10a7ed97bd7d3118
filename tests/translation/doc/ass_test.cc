#include "translation/doc/ass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

const std::string HEAD =
    "\xEF\xBB\xBF[Script Info]\r\n"
    "; made by hand\r\n"
    "ScriptType: v4.00+\r\n"
    "\r\n"
    "[V4+ Styles]\r\n"
    "Format: Name, Fontname, Fontsize\r\n"
    "Style: Default,Arial,16\r\n"
    "\r\n"
    "[Events]\r\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";

std::vector<std::string> texts(const AssDocument& document) {
  std::vector<std::string> out;
  for (const auto& segment : document.segments) out.push_back(segment.text);
  return out;
}

TEST(Ass, TranslatesTheTextFieldOnlyWithMarkupAsTags) {
  struct Case {
    std::string text;     // the text field in the file
    std::string segment;  // what the model sees
    std::string answer;
    std::string written;
  };
  const Case cases[] = {
      {"Hello, world", "Hello, world", "Hallo, Welt", "Hallo, Welt"},
      {"{\\pos(10,20)}{\\an8}Top, left{\\i1}", "Top, left", "Oben, links",
       "{\\pos(10,20)}{\\an8}Oben, links{\\i1}"},
      {"A {\\i1}quiet{\\i0} night", "A <g1>quiet</g1> night", "Eine <g1>stille</g1> Nacht",
       "Eine {\\i1}stille{\\i0} Nacht"},
      {"One\\Ntwo\\hthree\\nfour", "One<x1/>two<x2/>three<x3/>four",
       "Eins<x1/>zwei<x2/>drei<x3/>vier", "Eins\\Nzwei\\hdrei\\nvier"},
      {"Say {\\b1}bold {\\c&H0000FF&}red", "Say <x1/>bold <x2/>red", "Sag <x2/>rot <x1/>fett",
       "Sag {\\c&H0000FF&}rot {\\b1}fett"},
      // A line feed would end the Dialogue line; a brace would open a block.
      {"Say {note}hi", "Say <x1/>hi", "Sag\n{x} <x1/>hallo", "Sag (x) {note}hallo"},
  };
  for (const auto& c : cases) {
    std::string line = "Dialogue: 0,0:00:01.00,0:00:02.50,Default,Ann,0,0,0,,";
    auto document = split_ass(HEAD + line + c.text + "\r\n");
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(texts(*document), std::vector<std::string>{c.segment}) << c.text;
    EXPECT_EQ(render_ass(*document, {c.answer}), HEAD + line + c.written + "\r\n") << c.text;
    EXPECT_EQ(render_ass(*document, {std::nullopt}), HEAD + line + c.text + "\r\n");
  }
}

TEST(Ass, KeepsCommentsStylesCommasAndOtherSectionsByteForByte) {
  std::string text = HEAD +
                     "Comment: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,a note\r\n"
                     "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Wait, what, now?\r\n"
                     "Dialogue: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,{\\fad(200,0)}\r\n"
                     "\r\n"
                     "[Fonts]\r\n"
                     "Dialogue: not an event\r\n";
  auto document = split_ass(text);
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_EQ(texts(*document), std::vector<std::string>{"Wait, what, now?"});
  EXPECT_EQ(render_ass(*document, {std::nullopt}), text);
  std::string expected = text;
  expected.replace(expected.find("Wait, what, now?"), 16, "Warte");
  EXPECT_EQ(render_ass(*document, {"Warte"}), expected);
}

TEST(Ass, SsaFormatLineDecidesWhereTheTextStarts) {
  std::string text =
      "[Script Info]\nScriptType: v4.00\n\n[Events]\n"
      "Format: Marked, Start, End, Style, Text\n"
      "Dialogue: Marked=0,0:00:01.00,0:00:02.00,Default,Hi, you\n";
  auto document = split_ass(text);
  ASSERT_TRUE(document);
  EXPECT_EQ(texts(*document), std::vector<std::string>{"Hi, you"});
}

TEST(Ass, BadFilesNameTheLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"1\n00:00:01,000 --> 00:00:02,000\nHi\n",
       "line 1: not an ASS or SSA script: it must start with [Script Info]"},
      {HEAD + "Dialogue: 0,0:00:01.00,0:00:02.00,Default\r\n",
       "line 11: a Dialogue line with fewer than the 10 fields its Format line names"},
      {HEAD + "Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,note\r\n",
       "no dialogue text found"},
  };
  for (const auto& c : cases) {
    auto document = split_ass(c.text);
    ASSERT_FALSE(document) << c.text;
    EXPECT_EQ(document.error().message, c.message);
  }
}

}  // namespace
}  // namespace quorvel
