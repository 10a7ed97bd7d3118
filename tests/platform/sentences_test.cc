// Where sentences start: ICU on Linux, a plain rule on Windows; both agree on ordinary prose.

#include "platform/sentences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

TEST(Sentences, StartsAfterTheSpacesThatEndTheSentenceBefore) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::size_t> starts;
  };
  const Case cases[] = {
      {"three sentences", "One two. Three four! Five?", {9, 21}},
      {"one sentence", "Just one sentence without an end", {}},
      {"several spaces and a line feed", "End here.  \nNext one.", {12}},
      {"a letter beyond ASCII after the stop", "Fin. \xc3\x89t\xc3\xa9 ici.", {5}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sentence_starts(c.text), c.starts);
  }
}

}  // namespace
}  // namespace quorvel
