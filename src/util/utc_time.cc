/*
 * Turns an unsigned count of seconds since 1970 into a UTC calendar date and time of day, using
 * whole-day arithmetic over 400-year eras, and prints it as a fixed-width stamp.
 */
#include "util/utc_time.h"

#include <cstdio>

namespace tavlin {

UtcTime UtcTimeOf(uint32_t seconds) {
  // Days since 1970-01-01 to a civil date (proleptic Gregorian), no time
  // zone needed.
  int64_t days = seconds / 86400 + 719468;
  uint32_t in_day = seconds % 86400;
  int64_t era = days / 146097;
  int64_t day_of_era = days - era * 146097;
  int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t month_index = (5 * day_of_year + 2) / 153;
  UtcTime time;
  time.day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  time.month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  // The era's year starts in March, so January and February belong to the next calendar year:
  // seconds 0 gives year_of_era 369, era 4 and month 1, which makes 1970.
  time.year = static_cast<int>(year_of_era + era * 400 + (time.month <= 2 ? 1 : 0));
  time.hour = static_cast<int>(in_day / 3600);
  time.minute = static_cast<int>(in_day / 60 % 60);
  time.second = static_cast<int>(in_day % 60);
  return time;
}

std::string FormatUtcStamp(uint32_t seconds) {
  UtcTime time = UtcTimeOf(seconds);
  char text[32];
  // A uint32_t cannot pass the year 2106, so the stamp is always 15 characters and fits text.
  std::snprintf(text, sizeof(text), "%04d%02d%02d-%02d%02d%02d", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  return text;
}

}  // namespace tavlin
