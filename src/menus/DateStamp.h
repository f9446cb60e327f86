#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <locale>
#include <string>

namespace ttt {

// Today's local date at midnight, written the way the device writes a date with time; it ends the player's id.
// Both parts can be replaced, so the text is the same on every machine where that matters.
struct DateStamp {
  std::function<std::chrono::year_month_day()> today;
  std::function<std::string(const std::tm&)> format;

  std::string Midnight() const;
};

// The date of the device's clock in its time zone.
std::chrono::year_month_day LocalToday();
// The short date, a space and the long time ("%x %X") as `locale` writes them; for the classic locale, which names
// no culture, the neutral "%m/%d/%Y %H:%M:%S".
std::string FormatDateTime(const std::tm& when, const std::locale& locale);
// FormatDateTime in the device's locale, or in the classic one when the device names a locale this system lacks.
std::string DeviceDateTime(const std::tm& when);
// Midnight at the start of `date`, weekday and day of the year filled in, daylight saving unknown.
std::tm MidnightOf(std::chrono::year_month_day date);

}  // namespace ttt
