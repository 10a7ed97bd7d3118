/*
 * Pins down which stretches of a text TermMatcher reports as glossary terms. Each text is searched
 * with a matcher built from one shared list, and the matched parts are cut out and compared in
 * order.
 */
#include "translation/glossary/term_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// "power supply" also begins a longer term, so the longest has to win. "C++" ends in signs and not
// letters, and the apostrophe in "don't" belongs to the term and is no possessive.
const std::vector<GlossaryTerm> TERMS = {
    {"widget", "Gadget"},
    {"power supply", "Netzteil"},
    {"power supply, external", "externes Netzteil"},
    {"box", "Kiste"},
    {"Quorvel", "Quorvel"},
    {"C++", "C++"},
    {"ABS", "ABS-System"},
    {"数据库", "database"},
    {"don't", "nicht"},
};

// The matched text of each match, as "[text]" in order.
std::string describe(std::string_view text) {
  const TermMatcher matcher(TERMS);
  std::string out;
  for (const auto& match : matcher.find(text)) {
    // The end offset is exclusive. A match includes a plural ending but not a possessive one:
    // "Widgets" is taken whole, while "widget's" gives "widget".
    out += "[" + std::string(text.substr(match.begin, match.end - match.begin)) + "]";
  }
  return out;
}

TEST(TermMatcher, FindsWholeTermsLongestFirst) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"A widget here.", "[widget]"},
      {"Widgets and WIDGETS.", "[Widgets][WIDGETS]"},                          // plural, any case
      {"Two boxes, one box.", "[boxes][box]"},                                 // -es
      {"The widget's handle and the widgets' handles.", "[widget][widgets]"},  // possessives
      {"Quorvel’s engine", "[Quorvel]"},    // typographic apostrophe
      {"widgetry, awidget, widgeted", ""},  // whole words only
      {"Plug the power supply, external into the power supply.",
       "[power supply, external][power supply]"},
      {"power\n  supply", "[power\n  supply]"},  // any white space between words
      {"Use C++ and C++20 often", "[C++][C++]"},
      {"The ABS works; abs are not ABSent.", "[ABS][abs]"},
      {"我们的数据库很快", "[数据库]"},  // no spaces: ICU's dictionary
      {"I don't know", "[don't]"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(describe(text), expected) << text;
  }
}

TEST(TermMatcher, NoTermsFindNothing) {
  // An empty list is a valid input and has to give a working matcher.
  const TermMatcher matcher(std::span<const GlossaryTerm>{});
  EXPECT_TRUE(matcher.find("anything at all").empty());
}

}  // namespace
}  // namespace quorvel
