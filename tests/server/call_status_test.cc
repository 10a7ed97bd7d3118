#include "server/call_status.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using std::chrono::seconds;

const std::string FILE_NEXT =
    ". The translation goes on in the background. Call translate_file again with the same "
    "arguments to collect the result.";
const std::string TEXT_NEXT =
    ". This is a progress report, not the translation: the translation goes on in the "
    "background. Call translate_text again with the same arguments to collect it.";

TEST(CallStatusTest, SaysWhereTheWorkStandsAndWhatToDoNext) {
  struct Case {
    CallStatus status;
    std::string expected;
  };
  const Case cases[] = {
      {{false, "report.docx", "German", true, 120.4, 600, seconds(360)},
       "Still translating report.docx into German: 120 of 600 paragraphs done (20%), about 6 "
       "min left" +
           FILE_NEXT},
      {{false, "report.docx", "German", true, 0.0, 600, std::nullopt},
       "Still translating report.docx into German: 0 of 600 paragraphs done (0%), time left "
       "not yet known" +
           FILE_NEXT},
      // Rounded down: 100% only once every paragraph is done.
      {{false, "a.md", "French", true, 599.9, 600, seconds(1)},
       "Still translating a.md into French: 599 of 600 paragraphs done (99%), less than a "
       "minute left" +
           FILE_NEXT},
      {{false, "a.md", "French", true, 3.0, 3, seconds(0)},
       "Still translating a.md into French: 3 of 3 paragraphs done (100%), less than a minute "
       "left" +
           FILE_NEXT},
      // Minutes are rounded up; long waits are told in hours.
      {{false, "big.odt", "Japanese", true, 10.0, 5000, seconds(61)},
       "Still translating big.odt into Japanese: 10 of 5000 paragraphs done (0%), about 2 min "
       "left" +
           FILE_NEXT},
      {{false, "big.odt", "Japanese", true, 10.0, 5000, seconds(3 * 3600 + 20 * 60)},
       "Still translating big.odt into Japanese: 10 of 5000 paragraphs done (0%), about 3 h 20 "
       "min left" +
           FILE_NEXT},
      {{false, "report.docx", "German", false, 0.0, 600, std::nullopt},
       "Still translating report.docx into German: waiting for other translations to finish "
       "first" +
           FILE_NEXT},
      {{true, "", "Spanish", true, 0.42, 1, seconds(100)},
       "Still translating the text into Spanish: about 42% done, about 2 min left" + TEXT_NEXT},
      {{true, "", "Spanish", false, 0.0, 1, std::nullopt},
       "Still translating the text into Spanish: waiting for other translations to finish "
       "first" +
           TEXT_NEXT},
  };
  for (const Case& c : cases) {
    const std::string text = status_text(c.status);
    EXPECT_EQ(text, c.expected);
    EXPECT_TRUE(text.starts_with(STILL_TRANSLATING));
  }
}

TEST(CallStatusTest, TimeLeftFollowsTheRateSoFar) {
  using Seconds = std::chrono::duration<double>;
  // 10 paragraphs in 20 s: 90 more take 180 s.
  EXPECT_EQ(time_left(10, Seconds(20), 90), seconds(180));
  // Fractions of a second round up.
  EXPECT_EQ(time_left(3, Seconds(1), 1), seconds(1));
  EXPECT_EQ(time_left(5, Seconds(7), 0), seconds(0));
  // No rate yet.
  EXPECT_EQ(time_left(0, Seconds(30), 90), std::nullopt);
  EXPECT_EQ(time_left(2, Seconds(0), 90), std::nullopt);
  // A report that went back (a retried answer) gives no rate either.
  EXPECT_EQ(time_left(-0.5, Seconds(3), 90), std::nullopt);
}

}  // namespace
}  // namespace quorvel
