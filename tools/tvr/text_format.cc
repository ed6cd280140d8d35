#include "text_format.h"

#include <cstdio>

namespace tavlin {
namespace tvr {

std::string FormatDuration(uint32_t ms) {
  char text[32];
  std::snprintf(text, sizeof(text), "%u:%02u:%02u.%03u", ms / 3600000u, ms / 60000u % 60u, ms / 1000u % 60u,
                ms % 1000u);
  return text;
}

std::string FormatUtc(uint32_t seconds) {
  // Days since 1970-01-01 to a civil date (proleptic Gregorian).
  int64_t days = seconds / 86400;
  uint32_t in_day = seconds % 86400;
  days += 719468;
  int64_t era = days / 146097;
  uint32_t day_of_era = static_cast<uint32_t>(days - era * 146097);
  uint32_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  uint32_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  uint32_t month_index = (5 * day_of_year + 2) / 153;
  uint32_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  uint32_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  int64_t year = static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);

  char text[32];
  std::snprintf(text, sizeof(text), "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(year), month, day,
                in_day / 3600, in_day / 60 % 60, in_day % 60);
  return text;
}

std::string Hex(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

}  // namespace tvr
}  // namespace tavlin
