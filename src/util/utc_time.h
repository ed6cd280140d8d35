// Calendar dates of the times replay files and journals carry (seconds
// since 1970-01-01 UTC), with no time zone and no C library in between.
#ifndef TAVLIN_UTIL_UTC_TIME_H_
#define TAVLIN_UTIL_UTC_TIME_H_

#include <cstdint>
#include <string>

namespace tavlin {

// A time in seconds since 1970-01-01 UTC as a calendar date and time of
// day, UTC (proleptic Gregorian).
struct UtcTime {
  int year, month, day, hour, minute, second;
};
UtcTime UtcTimeOf(uint32_t seconds);

// The UTC time `seconds` since 1970 as "yyyymmdd-hhmmss".
std::string FormatUtcStamp(uint32_t seconds);

}  // namespace tavlin

#endif  // TAVLIN_UTIL_UTC_TIME_H_
