// Every integer in a replay file or a journal is little-endian, whatever
// the machine; these read and write one without caring for alignment.
#ifndef TAVLIN_UTIL_LITTLE_ENDIAN_H_
#define TAVLIN_UTIL_LITTLE_ENDIAN_H_

#include <cstdint>

namespace tavlin {

inline uint32_t LoadLE32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline void StoreLE32(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value >> 16);
  bytes[3] = static_cast<uint8_t>(value >> 24);
}

inline uint64_t LoadLE64(const uint8_t* bytes) {
  return static_cast<uint64_t>(LoadLE32(bytes)) | static_cast<uint64_t>(LoadLE32(bytes + 4)) << 32;
}

inline void StoreLE64(uint8_t* bytes, uint64_t value) {
  StoreLE32(bytes, static_cast<uint32_t>(value));
  StoreLE32(bytes + 4, static_cast<uint32_t>(value >> 32));
}

}  // namespace tavlin

#endif  // TAVLIN_UTIL_LITTLE_ENDIAN_H_
