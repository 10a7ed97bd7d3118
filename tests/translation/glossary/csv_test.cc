/*
 * Runs read_csv over short texts to pin down which records and fields it yields for a separator,
 * and where and why it refuses a text. Accepted input is flattened to one string for comparison;
 * refused input is compared by place and by part of the message.
 */
#include "translation/glossary/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// Records as "a|b;c|d": fields joined by '|', records by ';'.
std::string describe(const std::vector<CsvRecord>& records) {
  std::string out;
  for (const auto& record : records) {
    if (!out.empty()) out += ';';
    // The bar goes between fields, so "a||" means three fields with the last two empty.
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
      out += (i ? "|" : "") + record.fields[i];
    }
  }
  return out;
}

TEST(Csv, ReadsRfc4180) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a,b\nc,d\n", "a|b;c|d"},
      {"a,b\r\nc,d", "a|b;c|d"},
      {"\xEF\xBB\xBF"
       "source,target\n",
       "source|target"},
      {"\"x, y\",z\n", "x, y|z"},
      {"\"say \"\"hi\"\"\",b", "say \"hi\"|b"},
      {"\"two\nlines\",b", "two\nlines|b"},
      {"a,,\n", "a||"},
      {"a,\"\"\n", "a|"},
      {"a,b\n\n\nc,d\n", "a|b;c|d"},  // blank lines are left out
      {"a, b ,c", "a| b |c"},         // spaces belong to the field
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    auto records = read_csv(text, ',');
    // Must be fatal, since *records may be read only when there is a value.
    ASSERT_TRUE(records.has_value()) << text << ": " << records.error().what;
    EXPECT_EQ(describe(*records), expected) << text;
  }
  // With a tab as separator the comma is ordinary text, and a quoted field may hold a tab.
  auto tabs = read_csv("a\tb,c\n\"d\te\"\tf", '\t');
  ASSERT_TRUE(tabs.has_value());
  EXPECT_EQ(describe(*tabs), "a|b,c;d\te|f");
}

TEST(Csv, RefusesWhatTheRulesDoNotAllow) {
  struct Case {
    std::string_view text;
    // Line and column, both counted from 1. In {1, 6} the x is the sixth character, although it is
    // the eighth byte.
    TextPlace place;
    std::string_view what;
  };
  const Case cases[] = {
      {"a,b\nc,\"d", {2, 3}, "never closed"},
      {"a,b\n\"x\"y,z", {2, 4}, "text after a closing quote"},
      {"a,b\nsay \"hi\",z", {2, 5}, "quote inside an unquoted field"},
      // Columns count characters, not bytes.
      {"é,\"ü\"x", {1, 6}, "text after a closing quote"},
  };
  for (const auto& [text, place, what] : cases) {
    auto records = read_csv(text, ',');
    ASSERT_FALSE(records.has_value()) << text;
    EXPECT_EQ(records.error().place, place) << text;
    EXPECT_NE(records.error().what.find(what), std::string::npos) << records.error().what;
  }
}

}  // namespace
}  // namespace quorvel
