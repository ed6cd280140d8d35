// The journal file format, shared by the writer and recovery.
//
//   JournalFileHeader   32 bytes at offset 0
//   blocks              one after the other, numbered from 0
//
// A block is a BlockHeader followed by sealedSize bytes: its content
// compressed, then encrypted, by the same components as a replay's
// sections. The content starts with a BlockSeal, which repeats the
// journal's id and the block's number and time under the seal, so that a
// block that was altered, moved or copied from another journal fails like
// a torn one; then come the changes of one interval. A change is an
// Append (tag, list, then the record exactly as stored: its 16-byte head
// and payload) or a Clear (tag, list). Every integer is little-endian.
//
// Recovery replays the changes of every good block over empty lists and
// stops at the first block that is torn or fails its seal: the lists are
// then exactly as they stood when the last good block was written.
#ifndef TAVLIN_JOURNAL_JOURNAL_FORMAT_H_
#define TAVLIN_JOURNAL_JOURNAL_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "codec/sealing.h"
#include "recorder/record.h"
#include "replay/replay_format.h"
#include "util/little_endian.h"

namespace tavlin {

constexpr char kJournalSuffix[] = ".tvj";
constexpr char kJournalMagic[] = "TavlinJournal";  // 13 bytes, then zeros to 16
constexpr uint32_t kJournalVersion = 1;
constexpr uint32_t kJournalFileHeaderSize = 32;
constexpr uint32_t kBlockHeaderSize = 24;
constexpr uint32_t kBlockMagic = 0x4B424A54;  // "TJBK"
constexpr uint32_t kBlockSealSize = 16;

// The largest block content the writer builds, its BlockSeal included,
// and the largest sealed form of it: the compressor's bound with room for
// the cipher's nonce and tag. Recovery refuses a block stating more before
// it allocates anything for it.
constexpr uint32_t kMaxBlockRawSize = 1000 * 1024;
constexpr uint32_t kMaxBlockSealedSize = static_cast<uint32_t>(CompressCapacity(kMaxBlockRawSize)) + 4096;

// The tags of the changes. End and Stop travel only between the recorder's
// thread and the writer: End means the lists are all empty again (the
// journal goes), Stop that the journal stops for this recording.
enum class ChangeTag : uint8_t { kAppend = 1, kClear = 2, kEnd = 3, kStop = 4 };

constexpr size_t kAppendHeaderSize = 2;  // tag, list; then the record
constexpr size_t kClearSize = 2;
constexpr size_t kControlSize = 1;

struct JournalFileHeader {
  uint64_t journalId;

  void Encode(uint8_t out[kJournalFileHeaderSize]) const {
    std::memset(out, 0, kJournalFileHeaderSize);
    std::memcpy(out, kJournalMagic, sizeof(kJournalMagic) - 1);
    StoreLE32(out + 16, kJournalVersion);
    StoreLE64(out + 24, journalId);
  }

  // False unless the magic and version are ours.
  static bool Decode(const uint8_t in[kJournalFileHeaderSize], JournalFileHeader* header) {
    uint8_t expected[16] = {};
    std::memcpy(expected, kJournalMagic, sizeof(kJournalMagic) - 1);
    if (std::memcmp(in, expected, sizeof(expected)) != 0 || LoadLE32(in + 16) != kJournalVersion ||
        LoadLE32(in + 20) != 0) {
      return false;
    }
    header->journalId = LoadLE64(in + 24);
    return true;
  }
};

struct BlockHeader {
  uint32_t sequence;  // 0 for the first block of a journal
  uint32_t savedAt;   // seconds since 1970-01-01 UTC
  uint32_t rawSize;   // content, the BlockSeal included
  uint32_t packedSize;
  uint32_t sealedSize;

  void Encode(uint8_t out[kBlockHeaderSize]) const {
    StoreLE32(out, kBlockMagic);
    StoreLE32(out + 4, sequence);
    StoreLE32(out + 8, savedAt);
    StoreLE32(out + 12, rawSize);
    StoreLE32(out + 16, packedSize);
    StoreLE32(out + 20, sealedSize);
  }

  static bool Decode(const uint8_t in[kBlockHeaderSize], BlockHeader* header) {
    if (LoadLE32(in) != kBlockMagic) return false;
    *header = BlockHeader{LoadLE32(in + 4), LoadLE32(in + 8), LoadLE32(in + 12), LoadLE32(in + 16), LoadLE32(in + 20)};
    return true;
  }
};

// The first bytes of a block's content.
struct BlockSeal {
  uint64_t journalId;
  uint32_t sequence;
  uint32_t savedAt;

  void Encode(uint8_t out[kBlockSealSize]) const {
    StoreLE64(out, journalId);
    StoreLE32(out + 8, sequence);
    StoreLE32(out + 12, savedAt);
  }
  static BlockSeal Decode(const uint8_t in[kBlockSealSize]) {
    return BlockSeal{LoadLE64(in), LoadLE32(in + 8), LoadLE32(in + 12)};
  }
};

// An Append of `head` and its payload into `out`, which holds at least
// kAppendHeaderSize + head.size bytes; returns the bytes written.
inline size_t EncodeAppend(RecordKind kind, const RecordHead& head, const void* payload, uint8_t* out) {
  out[0] = static_cast<uint8_t>(ChangeTag::kAppend);
  out[1] = static_cast<uint8_t>(kind);
  EncodeRecord(head, payload, out + kAppendHeaderSize);
  return kAppendHeaderSize + head.size;
}

inline size_t EncodeClear(RecordKind kind, uint8_t* out) {
  out[0] = static_cast<uint8_t>(ChangeTag::kClear);
  out[1] = static_cast<uint8_t>(kind);
  return kClearSize;
}

// The length of the change at the start of `bytes` (`length` bytes), or 0
// when it is not a whole, valid change.
size_t ChangeLength(const uint8_t* bytes, size_t length);

// The list a change names; false when it names none.
bool DecodeKind(uint8_t value, RecordKind* kind);

}  // namespace tavlin

#endif  // TAVLIN_JOURNAL_JOURNAL_FORMAT_H_
