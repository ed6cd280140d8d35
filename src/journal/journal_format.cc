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
  // Days to a civil date (Howard Hinnant's algorithm), no time zone needed.
  int64_t days = seconds / 86400, rest = seconds % 86400;
  days += 719468;
  int64_t era = days / 146097;
  int64_t day_of_era = days - era * 146097;
  int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t month_index = (5 * day_of_year + 2) / 153;
  int day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  int month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  int year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
  char text[32];
  std::snprintf(text, sizeof(text), "%04d%02d%02d-%02d%02d%02d", year, month, day, static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return text;
}

}  // namespace tavlin
