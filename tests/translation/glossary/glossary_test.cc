/*
 * Covers the step from a glossary file's bytes to its terms, and the exact messages a bad file
 * produces. parse_glossary takes a name and the text, so nearly all cases need no file on disk;
 * read_glossary is tried once, with a path that does not exist. The name matters twice: g.csv is
 * read with commas and g.tsv with tabs, and the messages repeat it.
 */
#include "translation/glossary/glossary.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// Shows source and target only, so these cases say nothing about a term's line or its note.
std::string describe(const Glossary& glossary) {
  std::string out;
  for (const auto& term : glossary.terms) {
    out += (out.empty() ? "" : ";") + term.source + "=" + term.target;
  }
  return out;
}

TEST(GlossaryCsv, ReadsTermsFromCsvAndTsv) {
  // Header names match in any case and with spaces around them. Terms are trimmed and inner runs
  // of spaces become one, so "  control   panel " is stored as "control panel". When two rows
  // differ only in the case of the source, the first spelling is kept.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"source,target\nwidget,Gadget\n", "widget=Gadget"},
      {"\xEF\xBB\xBF"
       "Source , TARGET,note\r\n\"power supply, external\",Netzteil,a note\r\n",
       "power supply, external=Netzteil"},
      {"source,target\n  control   panel ,  Bedienfeld \nQuorvel,Quorvel\n",
       "control panel=Bedienfeld;Quorvel=Quorvel"},
      {"source,target,note\nwidget,Gadget\n", "widget=Gadget"},  // a short row lacks its note
      {"source,target\nWidget,Gadget\nwidget,Gadget\n", "Widget=Gadget"},  // repeated alike
      {"source,target\n", ""},
  };
  for (const auto& [text, expected] : cases) {
    auto glossary = parse_glossary("g.csv", text, "de", std::nullopt);
    ASSERT_TRUE(glossary.has_value()) << text << ": " << glossary.error().message;
    EXPECT_EQ(describe(*glossary), expected) << text;
  }
  auto tsv = parse_glossary("g.tsv", "source\ttarget\na, b\tc\n", "de", std::nullopt);
  ASSERT_TRUE(tsv.has_value());
  EXPECT_EQ(describe(*tsv), "a, b=c");
}

TEST(GlossaryCsv, ErrorsNameFileLineAndColumn) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"source,target\nwidget,\"Gadget\n",
       "glossary g.csv: line 2, column 8: quote opened here is never closed"},
      {"source,target\nwidget\n",
       "glossary g.csv: line 2, column 1: missing target (no separator after the source)"},
      {"source,target\nwidget,  \n", "glossary g.csv: line 2, column 1: missing target"},
      {"source,target\n,Gadget\n", "glossary g.csv: line 2, column 1: missing source term"},
      {"term,translation\n",
       "glossary g.csv: line 1, column 1: unknown header: the first line must name the columns "
       "source,target (further columns such as note may follow)"},
      {"source,target,\n",
       "glossary g.csv: line 1, column 1: unknown header: column 3 needs a "
       "name of its own"},
      {"source,target\na,b\nc,d,e\n",
       "glossary g.csv: line 3, column 1: 3 fields, but the header names 2 columns"},
      {"source,target\nwidget,Gadget\nWIDGET,Dings\n",
       "glossary g.csv: line 3, column 1: \"WIDGET\" already has the target \"Gadget\" (line 2)"},
      {"source,target\na,b\nc,\xFF\n",
       "glossary g.csv: line 3: not UTF-8 text (save the file as UTF-8)"},
      {"", "glossary g.csv: the file holds no header and no terms"},
  };
  for (const auto& [text, expected] : cases) {
    auto glossary = parse_glossary("g.csv", text, "de", std::nullopt);
    ASSERT_FALSE(glossary.has_value()) << text;
    EXPECT_EQ(glossary.error().message, expected);
    EXPECT_EQ(glossary.error().kind, ErrorKind::invalid_argument);
  }
}

TEST(GlossaryCsv, UnreadableFileIsNamed) {
  auto glossary = read_glossary("/nonexistent/terms.csv", "de", std::nullopt);
  ASSERT_FALSE(glossary.has_value());
  // Only the prefix is fixed here; the reason that follows it is left open.
  EXPECT_TRUE(glossary.error().message.starts_with("glossary /nonexistent/terms.csv: "))
      << glossary.error().message;
}

}  // namespace
}  // namespace quorvel
