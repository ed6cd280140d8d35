// The synthetic game every benchmark runs on, defined once: 200,000 Msg
// records over 30 minutes of stamps (payloads of 16 to 135 bytes, one in
// twenty of 200 to 1,000 bytes), 2,000 MsgPlus and 50 StaticInfo records,
// with the byte patterns of game messages: small ids and counters, some
// random bytes.
#ifndef TAVLIN_BENCH_WORKLOAD_H_
#define TAVLIN_BENCH_WORKLOAD_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "frame/host_recorder.h"
#include "journal/journal_writer.h"

namespace tavlin {
namespace bench {

struct WorkloadRecord {
  RecordKind kind;
  uint32_t type;
  uint32_t stamp;  // ms since the game began
  uint32_t offset;  // into Workload::bytes
  uint32_t length;
};

struct Workload {
  std::vector<uint8_t> bytes;
  std::vector<WorkloadRecord> records;  // in recording order

  const uint8_t* payload(const WorkloadRecord& record) const { return bytes.data() + record.offset; }
  size_t CountOf(RecordKind kind) const;
};

// The same workload on every call (a fixed seed), or the first `msg_count`
// Msg records of it with the others in proportion.
const Workload& GameWorkload();
Workload MakeWorkload(uint32_t msg_count);

// A clock that reads the workload's stamps back, so a recorder fed the
// workload in order stamps each record as the game did.
class WorkloadClock final : public Clock {
 public:
  // Positions the clock at a record; the next readings return its stamp
  // (offset by one so the time base is never 0).
  void At(const WorkloadRecord& record) { now_ = record.stamp + 1; }
  uint32_t TickCount() override { return now_; }
  uint32_t UnixTime() override { return 1797120000; }

 private:
  uint32_t now_ = 1;
};

// Records the whole workload into `recorder`, clock positioned per record;
// `after`, when given, is called after every `every` records.
void RecordWorkload(const Workload& workload, WorkloadClock& clock, HostRecorder& recorder, size_t every = 0,
                    const std::function<void()>& after = nullptr);

// A journal in the bench's scratch folder, writing a block every
// `interval_ms`.
JournalSettings JournalBenchSettings(uint32_t interval_ms);

}  // namespace bench
}  // namespace tavlin

#endif  // TAVLIN_BENCH_WORKLOAD_H_
