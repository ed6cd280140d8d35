/*
 * Builds the synthetic game workload that the benchmarks record. A seeded xorshift generator fills
 * one shared byte buffer with payloads, and each record keeps the kind, type, stamp and the offset
 * and length of its bytes. MakeWorkload adds StaticInfo records first, then Msg records with a
 * MsgPlus after every so many. RecordWorkload replays the records in order into a HostRecorder,
 * moving the WorkloadClock to each record's stamp before its call. Every draw comes from one
 * generator, so the same msg_count always yields the same bytes.
 */
#include "workload.h"

#include <filesystem>

namespace tavlin {
namespace bench {

namespace {

constexpr uint32_t kGameMsgCount = 200000;
constexpr uint32_t kGameMinutes = 30;

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // Xorshift with shifts 13, 7 and 17 on 64-bit state; the result is bits 16 to 47.
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ >> 16);
  }
  // Modulo of the draw, so bound must be nonzero.
  uint32_t Below(uint32_t bound) { return Next() % bound; }

 private:
  uint64_t state_;
};

// Little-endian: value 0x01020304 at width 4 pushes 04 03 02 01.
void Put(std::vector<uint8_t>& bytes, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Messages of one type share a layout: the same field values in the same
// places, mostly small numbers and zeros.
uint8_t LayoutByte(uint32_t type, size_t position) {
  uint32_t mix = (type * 2654435761u) ^ static_cast<uint32_t>(position * 40503u);
  mix ^= mix >> 13;
  // About a third of positions come out 0; the rest are 0 to 15.
  return static_cast<uint8_t>(mix % 3 == 0 ? 0 : mix % 16);
}

// A game message: id, player, a running counter, map coordinates, then its
// type's layout with one field in eight changed to a small value and one
// byte in sixteen random.
void AppendPayload(std::vector<uint8_t>& bytes, uint32_t length, uint32_t type, uint32_t counter, Random& random) {
  size_t start = bytes.size();
  Put(bytes, type, 1);
  Put(bytes, random.Below(8), 1);
  Put(bytes, counter, 4);
  Put(bytes, random.Below(256), 2);
  Put(bytes, random.Below(256), 2);
  // The header takes 10 bytes. Each later byte is random one time in sixteen, below 64 two times
  // in sixteen, and otherwise the type's layout byte.
  while (bytes.size() - start < length) {
    uint32_t roll = random.Below(16);
    uint8_t layout = LayoutByte(type, bytes.size() - start);
    bytes.push_back(roll == 0 ? static_cast<uint8_t>(random.Next()) : roll < 3 ? static_cast<uint8_t>(random.Below(64)) : layout);
  }
  bytes.resize(start + length);
}

uint32_t MsgLength(Random& random) {
  // One message in twenty has 200 to 1000 bytes; the rest have 16 to 135.
  return random.Below(20) == 0 ? 200 + random.Below(801) : 16 + random.Below(120);
}

// Message types follow a skewed distribution, as in a game: a few are
// most of the traffic.
uint32_t MsgType(Random& random) {
  uint32_t roll = random.Below(100);
  // Type 1 is 40%, type 2 25%, type 3 15%, type 4 10%, and types 5 to 12 share the last 10%.
  return roll < 40 ? 1 : roll < 65 ? 2 : roll < 80 ? 3 : roll < 90 ? 4 : 5 + random.Below(8);
}

}  // namespace

size_t Workload::CountOf(RecordKind kind) const {
  size_t count = 0;
  for (const WorkloadRecord& record : records) count += record.kind == kind;
  return count;
}

Workload MakeWorkload(uint32_t msg_count) {
  Random random(0x7A71B);
  Workload workload;
  const uint32_t span_ms = kGameMinutes * 60 * 1000;
  auto add = [&](RecordKind kind, uint32_t type, uint32_t stamp, uint32_t length, uint32_t counter) {
    uint32_t offset = static_cast<uint32_t>(workload.bytes.size());
    AppendPayload(workload.bytes, length, type, counter, random);
    workload.records.push_back({kind, type, stamp, offset, length});
  };
  // Scaled from the full game: msg_count 100000 gives 25 StaticInfo and 1000 MsgPlus records.
  uint32_t statics = 50 * msg_count / kGameMsgCount, pluses = 2000 * msg_count / kGameMsgCount;
  for (uint32_t i = 0; i < statics; ++i) add(RecordKind::kStaticInfo, 1 + i % 4, 0, 32 + random.Below(200), i);
  for (uint32_t i = 0; i < msg_count; ++i) {
    // Always 9 ms per message, so a smaller workload is the game's opening minutes; i = 1000
    // stamps 9000.
    uint32_t stamp = static_cast<uint32_t>(static_cast<uint64_t>(span_ms) * i / kGameMsgCount);
    add(RecordKind::kMsg, MsgType(random), stamp, MsgLength(random), i);
    // At full size msg_count / pluses = 100, so a MsgPlus follows Msg 0, 100, 200 and so on,
    // carrying that Msg's stamp.
    if (pluses > 0 && i % (msg_count / pluses) == 0) add(RecordKind::kMsgPlus, kMsgPlusType, stamp, 24 + random.Below(100), i);
  }
  return workload;
}

const Workload& GameWorkload() {
  static const Workload workload = MakeWorkload(kGameMsgCount);
  return workload;
}

void RecordWorkload(const Workload& workload, WorkloadClock& clock, HostRecorder& recorder, size_t every,
                    const std::function<void()>& after) {
  size_t recorded = 0;
  for (const WorkloadRecord& record : workload.records) {
    clock.At(record);
    const uint8_t* payload = workload.payload(record);
    switch (record.kind) {
      case RecordKind::kMsg:
        recorder.AddMsg(payload, record.length, record.type);
        break;
      case RecordKind::kMsgPlus:
        recorder.AddMsgPlus(payload, record.length);
        break;
      case RecordKind::kStaticInfo:
        recorder.AddStaticInfo(payload, record.length, record.type);
        break;
    }
    // Counts records of every kind; `every` must be nonzero whenever `after` is given.
    if (after && ++recorded % every == 0) after();
  }
}

JournalSettings JournalBenchSettings(uint32_t interval_ms) {
  JournalSettings settings;
  settings.enabled = true;
  settings.interval_ms = interval_ms;
  settings.folder = (std::filesystem::temp_directory_path() / "tavlin-bench" / "journal").string();
  settings.host_name = "bench";
  return settings;
}

}  // namespace bench
}  // namespace tavlin
