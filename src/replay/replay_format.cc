#include "replay/replay_format.h"

namespace tavlin {

std::vector<uint8_t> EncodeEntries(const RecordList& list) {
  size_t total = 0;
  for (int32_t i = 0; i < list.count(); ++i) total += kRecordFrameSize + list.at(i).size;
  std::vector<uint8_t> entries(total);
  uint8_t* out = entries.data();
  for (int32_t i = 0; i < list.count(); ++i) {
    const RecordHead& head = list.at(i);
    EncodeEntry(head, out);
    out += kRecordFrameSize + head.size;
  }
  return entries;
}

}  // namespace tavlin
