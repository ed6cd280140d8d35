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

std::string SafeFileNamePart(std::string text) {
  for (char& c : text) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!safe) c = '_';
  }
  return text;
}

std::string FormatUtcStamp(uint32_t seconds) {
  UtcTime time = UtcTimeOf(seconds);
  char text[32];
  std::snprintf(text, sizeof(text), "%04d%02d%02d-%02d%02d%02d", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  return text;
}

}  // namespace tavlin
