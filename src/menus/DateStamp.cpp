#include "menus/DateStamp.h"

#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace ttt {

std::string DateStamp::Midnight() const {
  const std::tm midnight = MidnightOf(today ? today() : LocalToday());
  return format ? format(midnight) : DeviceDateTime(midnight);
}

std::chrono::year_month_day LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::chrono::year{local.tm_year + 1900} / std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
         std::chrono::day{static_cast<unsigned>(local.tm_mday)};
}

std::string FormatDateTime(const std::tm& when, const std::locale& locale) {
  std::ostringstream out;
  out.imbue(locale);
  // A device that names no culture writes the neutral form, month/day/year with the full year and 24-hour time;
  // the classic locale's own short date would cut the year to two digits.
  const std::string name = locale.name();
  const bool neutral = name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
  out << std::put_time(&when, neutral ? "%m/%d/%Y %H:%M:%S" : "%x %X");
  return out.str();
}

std::string DeviceDateTime(const std::tm& when) {
  std::locale device = std::locale::classic();
  try {
    device = std::locale("");
  } catch (const std::runtime_error&) {
    // An unknown LANG falls back to the classic form rather than failing the name.
  }
  return FormatDateTime(when, device);
}

std::tm MidnightOf(std::chrono::year_month_day date) {
  using namespace std::chrono;
  const sys_days day{date};
  std::tm midnight{};
  midnight.tm_year = static_cast<int>(date.year()) - 1900;
  midnight.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  midnight.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  midnight.tm_wday = static_cast<int>(weekday{day}.c_encoding());
  midnight.tm_yday = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
  midnight.tm_isdst = -1;
  return midnight;
}

}  // namespace ttt
