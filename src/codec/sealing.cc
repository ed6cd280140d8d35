/*
 * Seal compresses and then encrypts into a caller's buffer at an offset, SealPacked does the
 * encryption alone, and OpenSealed and Unseal reverse them. Each component call gets an in/out
 * length preset to its room, and a result is kept only when the length left is non-zero and within
 * that room (exact for Unseal).
 */
#include "codec/sealing.h"

namespace tavlin {

Status Seal(const BoundComponents& components, const uint8_t* raw, size_t raw_size, std::vector<uint8_t>* packed,
            std::vector<uint8_t>* sealed, size_t at, uint32_t* packed_size) {
  // Beyond this limit the capacity below could pass 32 bits and the uint32 cast would wrap.
  if (raw_size > kMaxSectionRawSize)
    return Status::Error(Status::Code::kTooLarge, "larger than the 4 GiB a section can hold");
  // For example, raw_size 8192 gives 8192 + 2 + 0 + 0 + 13 = 8207 bytes of room.
  uint64_t capacity = CompressCapacity(raw_size);
  packed->resize(static_cast<size_t>(capacity));
  *packed_size = static_cast<uint32_t>(capacity);
  components.compressor->Compress(packed->data(), packed_size, raw, static_cast<uint32_t>(raw_size));
  if (*packed_size == 0 || *packed_size > capacity)
    return Status::Error(Status::Code::kComponentFailed, "the compressor failed");
  return SealPacked(components, packed->data(), *packed_size, sealed, at);
}

Status SealPacked(const BoundComponents& components, const uint8_t* packed, uint32_t packed_size,
                  std::vector<uint8_t>* sealed, size_t at) {
  uint32_t sealed_capacity = components.cipher->GetOutputLength(packed_size);
  if (sealed_capacity == 0)
    return Status::Error(Status::Code::kComponentFailed, "the cipher answered 0 for its output length");
  // Resizing keeps the bytes before `at`; the tail is trimmed to the real length below.
  sealed->resize(at + sealed_capacity);
  uint32_t sealed_size = sealed_capacity;
  components.cipher->Encrypt(packed, packed_size, components.key.c_str(), sealed->data() + at, &sealed_size);
  if (sealed_size == 0 || sealed_size > sealed_capacity)
    return Status::Error(Status::Code::kComponentFailed, "the cipher failed");
  sealed->resize(at + sealed_size);
  return Status::Ok();
}

uint32_t OpenSealed(const BoundComponents& components, const uint8_t* sealed, uint32_t sealed_size, uint8_t* plain,
                    uint32_t capacity) {
  uint32_t opened = capacity;
  components.cipher->Decrypt(sealed, sealed_size, components.key.c_str(), plain, &opened);
  // A length above the room given counts as failure and returns 0.
  return opened <= capacity ? opened : 0;
}

UnsealResult Unseal(const BoundComponents& components, const uint8_t* sealed, uint32_t sealed_size,
                    uint32_t packed_size, uint32_t raw_size, std::vector<uint8_t>* raw) {
  std::vector<uint8_t> packed(packed_size);
  uint32_t decrypted = packed_size;
  components.cipher->Decrypt(sealed, sealed_size, components.key.c_str(), packed.data(), &decrypted);
  // Raw memory is allocated only after decryption yields exactly packed_size.
  if (decrypted != packed_size) return UnsealResult::kDecryptFailed;
  raw->resize(raw_size);
  uint32_t uncompressed = raw_size;
  components.compressor->Uncompress(raw->data(), &uncompressed, packed.data(), packed_size);
  // A short or failed decompression gives kUncompressFailed.
  return uncompressed == raw_size ? UnsealResult::kOpened : UnsealResult::kUncompressFailed;
}

}  // namespace tavlin
