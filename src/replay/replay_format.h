// The replay file format, shared by the writer and the reader.
//
//   ReplayHeader   60 bytes at offset 0
//   sections       StaticInfo, MsgPlus, Msg: one per list whose count is
//                  above 0, directly one after the other, nothing after
//
// A section is a SectionHeader followed by sealedSize bytes: the section's
// entries compressed, then encrypted. An entry is a RecordFrame (the
// record's size, then 12 zero bytes) followed by the record itself (its
// 16-byte RecordHead and payload). Every integer is 32-bit little-endian.
#ifndef TAVLIN_REPLAY_REPLAY_FORMAT_H_
#define TAVLIN_REPLAY_REPLAY_FORMAT_H_

#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/sealing.h"
#include "recorder/record.h"
#include "recorder/record_coding.h"
#include "recorder/record_list.h"
#include "util/little_endian.h"

namespace tavlin {

constexpr char kReplaySuffix[] = ".tvr";
constexpr char kReplayMagic[] = "TavlinReplay";  // 12 bytes, then zeros to 16
constexpr uint32_t kMagicSize = 16;
constexpr uint32_t kReplayHeaderSize = 60;
constexpr uint32_t kSectionHeaderSize = 16;
constexpr uint32_t kRecordFrameSize = 16;
// The largest entry a valid file can hold: frame, head and a full payload.
constexpr uint32_t kMaxEntrySize = kRecordFrameSize + kMaxRecordSize;
// Deflate never expands its input more than 1032 times, so a section's
// raw size is at most its packed size times this.
constexpr uint64_t kMaxExpansion = 1032;

// The order of the sections in a file, and of the lists everywhere they
// are shown in file order.
constexpr RecordKind kSectionOrder[] = {RecordKind::kStaticInfo, RecordKind::kMsgPlus, RecordKind::kMsg};

struct ReplayHeader {
  char magic[kMagicSize];
  uint32_t headerSize;
  int32_t staticInfoCount;
  int32_t msgPlusCount;
  int32_t msgCount;
  uint32_t duration;  // stamp of the last Msg record, ms; 0 without one
  uint32_t savedAt;   // seconds since 1970-01-01 UTC

  int32_t CountOf(RecordKind kind) const {
    return kind == RecordKind::kStaticInfo ? staticInfoCount : kind == RecordKind::kMsgPlus ? msgPlusCount : msgCount;
  }

  // Offsets of the fields in the 60 bytes; 20 and 44-59 are reserved zeros.
  enum Offset : uint32_t {
    kHeaderSizeAt = 16,
    kStaticInfoCountAt = 24,
    kMsgPlusCountAt = 28,
    kMsgCountAt = 32,
    kDurationAt = 36,
    kSavedAtAt = 40,
  };

  void Encode(uint8_t out[kReplayHeaderSize]) const {
    std::memset(out, 0, kReplayHeaderSize);
    std::memcpy(out, magic, kMagicSize);
    StoreLE32(out + kHeaderSizeAt, headerSize);
    StoreLE32(out + kStaticInfoCountAt, static_cast<uint32_t>(staticInfoCount));
    StoreLE32(out + kMsgPlusCountAt, static_cast<uint32_t>(msgPlusCount));
    StoreLE32(out + kMsgCountAt, static_cast<uint32_t>(msgCount));
    StoreLE32(out + kDurationAt, duration);
    StoreLE32(out + kSavedAtAt, savedAt);
  }

  static ReplayHeader Decode(const uint8_t in[kReplayHeaderSize]) {
    ReplayHeader header;
    std::memcpy(header.magic, in, kMagicSize);
    header.headerSize = LoadLE32(in + kHeaderSizeAt);
    header.staticInfoCount = static_cast<int32_t>(LoadLE32(in + kStaticInfoCountAt));
    header.msgPlusCount = static_cast<int32_t>(LoadLE32(in + kMsgPlusCountAt));
    header.msgCount = static_cast<int32_t>(LoadLE32(in + kMsgCountAt));
    header.duration = LoadLE32(in + kDurationAt);
    header.savedAt = LoadLE32(in + kSavedAtAt);
    return header;
  }
};

// The magic matches when bytes 0-11 are "TavlinReplay" and byte 12 is
// zero; bytes 13-15 are not examined.
inline bool MagicMatches(const uint8_t magic[kMagicSize]) {
  return std::memcmp(magic, kReplayMagic, sizeof(kReplayMagic)) == 0;
}

struct SectionHeader {
  uint32_t rawSize;     // bytes of entries
  uint32_t packedSize;  // after compression
  uint32_t sealedSize;  // after encryption: the bytes that follow

  void Encode(uint8_t out[kSectionHeaderSize]) const {
    StoreLE32(out, rawSize);
    StoreLE32(out + 4, packedSize);
    StoreLE32(out + 8, sealedSize);
    StoreLE32(out + 12, 0);
  }

  static SectionHeader Decode(const uint8_t in[kSectionHeaderSize]) {
    return SectionHeader{LoadLE32(in), LoadLE32(in + 4), LoadLE32(in + 8)};
  }
};

// An entry: the frame, then the record as files hold it.
inline void EncodeEntry(const RecordHead& head, uint8_t* out) {
  std::memset(out, 0, kRecordFrameSize);
  StoreLE32(out, head.size);
  EncodeRecord(head, PayloadOf(head), out + kRecordFrameSize);
}

// The bytes of a section holding the entries of `list`, counted in 64 bits
// whatever the pointer size.
uint64_t EntriesSize(const RecordList& list);
uint64_t EntriesSize(uint64_t records, uint64_t payload_bytes);

// Every record of `list` as entries, in list order: a section's raw bytes.
// `size` is EntriesSize(list), which the caller has checked to fit.
std::vector<uint8_t> EncodeEntries(const RecordList& list, uint64_t size);

}  // namespace tavlin

#endif  // TAVLIN_REPLAY_REPLAY_FORMAT_H_
