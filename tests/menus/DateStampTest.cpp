/*
 * Checks that a calendar day becomes a midnight std::tm, that a locale turns it into text, and
 * that DateStamp joins the two steps through its replaceable `today` and `format` functions.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "menus/DateStamp.h"

namespace ttt::test {
namespace {

using namespace std::chrono;

TEST(DateStampTest, MidnightKeepsTheDateAndFillsWeekdayAndDayOfYear) {
  const std::tm midnight = MidnightOf(year{2026} / December / 18);
  // std::tm counts years from 1900 and months from 0, so 2026 is 126 and December is 11.
  EXPECT_EQ(midnight.tm_year, 126);
  EXPECT_EQ(midnight.tm_mon, 11);
  EXPECT_EQ(midnight.tm_mday, 18);
  EXPECT_EQ(midnight.tm_hour, 0);
  EXPECT_EQ(midnight.tm_min, 0);
  EXPECT_EQ(midnight.tm_sec, 0);
  EXPECT_EQ(midnight.tm_wday, 5);  // a Friday
  // Days count from 0: the 334 days before December in a common year plus 17 make 351.
  EXPECT_EQ(midnight.tm_yday, 351);
}

TEST(DateStampTest, TheClassicLocaleWritesTheNeutralFormWithTheFullYear) {
  EXPECT_EQ(FormatDateTime(MidnightOf(year{2026} / December / 18), std::locale::classic()), "12/18/2026 00:00:00");
  EXPECT_EQ(FormatDateTime(MidnightOf(year{2027} / January / 2), std::locale::classic()), "01/02/2027 00:00:00");
}

TEST(DateStampTest, AUsEnglishDeviceWritesTwelveHourMidnight) {
  std::locale us;
  // The constructor throws when the system lacks the locale, and the test is then skipped, not
  // failed.
  try {
    us = std::locale("en_US.UTF-8");
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "en_US.UTF-8 is not installed";
  }
  EXPECT_EQ(FormatDateTime(MidnightOf(year{2026} / December / 18), us), "12/18/2026 12:00:00 AM");
}

TEST(DateStampTest, TheStampUsesTheGivenDayAndForm) {
  DateStamp stamp;
  stamp.today = [] { return year{2026} / December / 18; };
  // A format that shows only day and hour proves that the chosen day arrives here as hour 0.
  stamp.format = [](const std::tm& when) { return std::to_string(when.tm_mday) + "|" + std::to_string(when.tm_hour); };
  EXPECT_EQ(stamp.Midnight(), "18|0");
}

}  // namespace
}  // namespace ttt::test
