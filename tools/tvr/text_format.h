// Text forms of the values a replay holds.
#ifndef TAVLIN_TOOLS_TVR_TEXT_FORMAT_H_
#define TAVLIN_TOOLS_TVR_TEXT_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavlin {
namespace tvr {

// 1868 -> "0:00:01.868"
std::string FormatDuration(uint32_t ms);

// Seconds since 1970 -> "2026-12-13T00:24:33Z"
std::string FormatUtc(uint32_t seconds);

// Lower-case hex of `length` bytes.
std::string Hex(const uint8_t* bytes, size_t length);

}  // namespace tvr
}  // namespace tavlin

#endif  // TAVLIN_TOOLS_TVR_TEXT_FORMAT_H_
