// Sealing as replay sections and journal blocks are sealed: compressed by
// the bound compressor, then encrypted by the bound cipher; and opening
// again. Lengths the components leave are trusted only when non-zero and
// within the capacity they were given.
#ifndef TAVLIN_CODEC_SEALING_H_
#define TAVLIN_CODEC_SEALING_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/component_binding.h"
#include "util/status.h"

namespace tavlin {

// zlib's bound on deflate output for `length` input bytes, so that
// incompressible input still fits.
constexpr uint64_t CompressCapacity(uint64_t length) {
  return length + (length >> 12) + (length >> 14) + (length >> 25) + 13;
}

// The largest input Seal takes: every size a replay section or journal
// block states is 32-bit, the compressed size included, which may exceed
// the input's.
constexpr uint64_t kMaxSectionRawSize = UINT32_MAX - (UINT32_MAX >> 12) - (UINT32_MAX >> 14) - (UINT32_MAX >> 25) - 13;
static_assert(CompressCapacity(kMaxSectionRawSize) <= UINT32_MAX, "the bound's compressed form fits 32 bits");

// Seals `raw_size` bytes: the sealed bytes go to `*sealed` from offset `at`
// on, which is resized to end exactly after them; `*packed` is scratch and
// `*packed_size` receives the compressed length. Both buffers are only
// ever grown, so a caller that keeps them allocates once. Fails with
// kTooLarge beyond kMaxSectionRawSize and kComponentFailed when a component
// fails. Throws std::bad_alloc when memory runs out.
Status Seal(const BoundComponents& components, const uint8_t* raw, size_t raw_size, std::vector<uint8_t>* packed,
            std::vector<uint8_t>* sealed, size_t at, uint32_t* packed_size);

// The cipher half of Seal, for `packed_size` bytes compressed already,
// or for small blocks sealed by the cipher alone.
Status SealPacked(const BoundComponents& components, const uint8_t* packed, uint32_t packed_size,
                  std::vector<uint8_t>* sealed, size_t at);

// Undoes SealPacked for a block of at most `capacity` bytes: decrypts
// `sealed_size` bytes into `plain` and returns the length written, 0 when
// they do not open under the key or would not fit.
uint32_t OpenSealed(const BoundComponents& components, const uint8_t* sealed, uint32_t sealed_size, uint8_t* plain,
                    uint32_t capacity);

enum class UnsealResult { kOpened, kDecryptFailed, kUncompressFailed };

// Opens `sealed_size` sealed bytes that must decrypt to exactly
// `packed_size` bytes and decompress to exactly `raw_size` bytes, into
// `*raw`, resized to `raw_size`. The cipher authenticates before anything
// is allocated for the raw bytes, so sizes stated next to bytes that fail
// their seal never cost memory beyond `packed_size`. Throws
// std::bad_alloc when memory runs out.
UnsealResult Unseal(const BoundComponents& components, const uint8_t* sealed, uint32_t sealed_size,
                    uint32_t packed_size, uint32_t raw_size, std::vector<uint8_t>* raw);

}  // namespace tavlin

#endif  // TAVLIN_CODEC_SEALING_H_
