#include "replay/replay_format.h"

namespace tavlin {

UtcTime UtcTimeOf(uint32_t seconds) {
  // Days since 1970-01-01 to a civil date (proleptic Gregorian), no time
  // zone needed.
  int64_t days = seconds / 86400 + 719468;
  uint32_t in_day = seconds % 86400;
  int64_t era = days / 146097;
  int64_t day_of_era = days - era * 146097;
  int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t month_index = (5 * day_of_year + 2) / 153;
  UtcTime time;
  time.day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  time.month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  time.year = static_cast<int>(year_of_era + era * 400 + (time.month <= 2 ? 1 : 0));
  time.hour = static_cast<int>(in_day / 3600);
  time.minute = static_cast<int>(in_day / 60 % 60);
  time.second = static_cast<int>(in_day % 60);
  return time;
}

uint64_t EntriesSize(uint64_t records, uint64_t payload_bytes) {
  return records * (kRecordFrameSize + kRecordHeadSize) + payload_bytes;
}

uint64_t EntriesSize(const RecordList& list) {
  uint64_t payload_bytes = 0;
  for (int32_t i = 0; i < list.count(); ++i) payload_bytes += PayloadSizeOf(list.at(i));
  return EntriesSize(static_cast<uint64_t>(list.count()), payload_bytes);
}

std::vector<uint8_t> EncodeEntries(const RecordList& list, uint64_t size) {
  std::vector<uint8_t> entries(static_cast<size_t>(size));
  uint8_t* out = entries.data();
  for (int32_t i = 0; i < list.count(); ++i) {
    const RecordHead& head = list.at(i);
    EncodeEntry(head, out);
    out += kRecordFrameSize + head.size;
  }
  return entries;
}

}  // namespace tavlin
