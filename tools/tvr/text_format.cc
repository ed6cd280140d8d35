/*
 * Formats durations, UTC timestamps and raw bytes as text for tvr's output.
 */
#include "text_format.h"

#include <cstdio>

#include "util/utc_time.h"

namespace tavlin {
namespace tvr {

std::string FormatDuration(uint32_t ms) {
  char text[32];
  // Hours do not wrap at a day, so 3723004 ms gives "1:02:03.004".
  std::snprintf(text, sizeof(text), "%u:%02u:%02u.%03u", ms / 3600000u, ms / 60000u % 60u, ms / 1000u % 60u,
                ms % 1000u);
  return text;
}

std::string FormatUtc(uint32_t seconds) {
  UtcTime time = UtcTimeOf(seconds);
  char text[32];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02dZ", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  return text;
}

std::string Hex(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    // The high nibble comes first, so a byte with high nibble 3 and low nibble 12 becomes "3c".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

}  // namespace tvr
}  // namespace tavlin
