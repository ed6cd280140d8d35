/*
 * Checks journal changes: DecodeKind accepts only the three list kinds, and ChangeLength measures
 * the change at the start of a buffer, returning 0 for one that is cut short, unknown or
 * malformed, so readers stop there.
 */
#include "journal/journal_format.h"

#include <cstdio>

namespace tavlin {

bool DecodeKind(uint8_t value, RecordKind* kind) {
  switch (value) {
    case static_cast<uint8_t>(RecordKind::kMsg):
    case static_cast<uint8_t>(RecordKind::kMsgPlus):
    case static_cast<uint8_t>(RecordKind::kStaticInfo):
      *kind = static_cast<RecordKind>(value);
      return true;
    default:
      return false;
  }
}

size_t ChangeLength(const uint8_t* bytes, size_t length) {
  if (length == 0) return 0;
  RecordKind kind;
  switch (static_cast<ChangeTag>(bytes[0])) {
    case ChangeTag::kAppend: {
      if (length < kAppendHeaderSize + kRecordHeadSize || !DecodeKind(bytes[1], &kind)) return 0;
      // The record's size sits 12 bytes into its head; with length 30 and size 20 the change is 22
      // bytes, leaving 8 for the next.
      uint32_t size = LoadLE32(bytes + kAppendHeaderSize + 12);
      if (size < kRecordHeadSize || size > kMaxRecordSize || length - kAppendHeaderSize < size) return 0;
      return kAppendHeaderSize + size;
    }
    case ChangeTag::kClear:
      return length >= kClearSize && DecodeKind(bytes[1], &kind) ? kClearSize : 0;
    case ChangeTag::kEnd:
    case ChangeTag::kStop:
      return kControlSize;
  }
  return 0;
}

}  // namespace tavlin
