// Benchmarks of the recorder against the literal design and plain zlib, on
// the synthetic game workload. Every figure is a ratio of two benchmarks of
// the same run, so it holds on a noisy machine. With --report=PATH the
// table is also written as Markdown.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TavlinReplay.h"
#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "frame/host_recorder.h"
#include "journal/journal_writer.h"
#include "model/literal_record_list.h"
#include "platform/env.h"
#include "replay/compress_ahead.h"
#include "replay/replay_format.h"
#include "replay/replay_writer.h"
#include "workload.h"

namespace tavlin {
namespace bench {
namespace {

using Bytes = std::vector<uint8_t>;

// The level the compressor component uses.
constexpr int kComponentLevel = 6;
constexpr int kFileIterations = 5;

std::filesystem::path ScratchFolder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path path = std::filesystem::temp_directory_path() / "tavlin-bench";
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

std::vector<const WorkloadRecord*> MsgRecords(const Workload& workload) {
  std::vector<const WorkloadRecord*> msgs;
  for (const WorkloadRecord& record : workload.records) {
    if (record.kind == RecordKind::kMsg) msgs.push_back(&record);
  }
  return msgs;
}

// A recorder with the real components, as the library builds its own.
struct BoundRecorder {
  WorkloadClock clock;
  SilentTrace trace;
  HostRecorder recorder{clock, trace, BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace)};
};

// ---- AddMsg ---------------------------------------------------------------

// With range(0) == 1 each call holds a recursive lock, as every export
// does; the difference is the lock's cost on an uncontended call.
void BM_AddMsgOurs(benchmark::State& state) {
  const Workload& workload = GameWorkload();
  std::vector<const WorkloadRecord*> msgs = MsgRecords(workload);
  WorkloadClock clock;
  DebugOutputSink trace;
  HostRecorder recorder(clock, trace);
  platform::RecursiveMutex lock;
  const bool locked = state.range(0) != 0;
  size_t next = 0;
  for (auto _ : state) {
    if (next == msgs.size()) {
      state.PauseTiming();
      recorder.ClearAll();
      next = 0;
      state.ResumeTiming();
    }
    const WorkloadRecord& record = *msgs[next++];
    // What the exported AddMsg does.
    if (locked) lock.Lock();
    recorder.Trace("Add Msg");
    benchmark::DoNotOptimize(recorder.AddMsg(workload.payload(record), record.length, record.type));
    if (locked) lock.Unlock();
  }
}

// AddMsg as the export runs it with the journal on: the change is also
// copied for the writer thread, which seals and writes it meanwhile on the
// other core; range(0) is the journal's interval in ms. Each pass of the workload ends with the lists cleared and
// the journal drained, outside the timing, so the journal never falls far
// enough behind to stop.
void BM_AddMsgJournal(benchmark::State& state) {
  const Workload& workload = GameWorkload();
  std::vector<const WorkloadRecord*> msgs = MsgRecords(workload);
  BoundRecorder bound;
  JournalWriter journal(bound.recorder.recording(), bound.recorder.components(), bound.recorder.DiagnosticChannel(),
                        JournalBenchSettings(static_cast<uint32_t>(state.range(0))));
  platform::RecursiveMutex lock;
  size_t next = 0;
  for (auto _ : state) {
    if (next == msgs.size()) {
      state.PauseTiming();
      bound.recorder.ClearAll();
      journal.Flush();
      next = 0;
      state.ResumeTiming();
    }
    const WorkloadRecord& record = *msgs[next++];
    lock.Lock();
    bound.recorder.Trace("Add Msg");
    benchmark::DoNotOptimize(bound.recorder.AddMsg(workload.payload(record), record.length, record.type));
    lock.Unlock();
  }
  if (!journal.Journaling()) state.SkipWithError("the journal stopped");
}

void BM_AddMsgMalloc(benchmark::State& state) {
  const Workload& workload = GameWorkload();
  std::vector<const WorkloadRecord*> msgs = MsgRecords(workload);
  std::vector<void*> blocks;
  blocks.reserve(msgs.size());
  size_t next = 0;
  auto release = [&] {
    for (void* block : blocks) std::free(block);
    blocks.clear();
    next = 0;
  };
  for (auto _ : state) {
    if (next == msgs.size()) {
      state.PauseTiming();
      release();
      state.ResumeTiming();
    }
    const WorkloadRecord& record = *msgs[next++];
    void* block = std::malloc(kRecordHeadSize + record.length);
    std::memcpy(static_cast<uint8_t*>(block) + kRecordHeadSize, workload.payload(record), record.length);
    blocks.push_back(block);
  }
  release();
}

void BM_AddMsgLiteral(benchmark::State& state) {
  const Workload& workload = GameWorkload();
  std::vector<const WorkloadRecord*> msgs = MsgRecords(workload);
  LiteralRecordList list;
  size_t next = 0;
  for (auto _ : state) {
    if (next == msgs.size()) {
      state.PauseTiming();
      list.Clear();
      next = 0;
      state.ResumeTiming();
    }
    const WorkloadRecord& record = *msgs[next++];
    LiteralNode* node = new LiteralNode;
    node->head = RecordHead{record.stamp, record.type, static_cast<uint32_t>(list.count()), record.length + 16};
    std::memcpy(node->payload, workload.payload(record), record.length);
    list.Append(node);
  }
}

// ---- GetNextMsg(buffer, 1) --------------------------------------------------

// Steps through a list of range(0) Msg records; with range(1) == 0 only
// the cursor moves and the payload is not copied, which separates the cost
// of the lookup from that of reading the payload from memory.
void BM_NextOurs(benchmark::State& state) {
  Workload workload = MakeWorkload(static_cast<uint32_t>(state.range(0)));
  const bool copy = state.range(1) != 0;
  WorkloadClock clock;
  SilentTrace trace;
  HostRecorder recorder(clock, trace);
  RecordWorkload(workload, clock, recorder);
  RecordList& list = recorder.list(RecordKind::kMsg);
  uint8_t buffer[kMaxPayload];
  for (auto _ : state) {
    const RecordHead* record = list.Next(true);
    if (record == nullptr) {
      list.Rewind();
      record = list.Next(true);
    }
    if (copy) std::memcpy(buffer, PayloadOf(*record), PayloadSizeOf(*record));
    benchmark::DoNotOptimize(record);
    benchmark::DoNotOptimize(buffer);
  }
}

// A whole walk costs n^2/2 node visits, beyond reach at 10^6: each step is
// timed from one of 64 cursors spread over the list instead, whose mean is
// the mean step of a whole walk.
void BM_NextLiteral(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  Workload workload = MakeWorkload(static_cast<uint32_t>(count));
  LiteralRecordList list;
  for (const WorkloadRecord* record : MsgRecords(workload)) {
    LiteralNode* node = new LiteralNode;
    node->head = RecordHead{record->stamp, record->type, static_cast<uint32_t>(list.count()), record->length + 16};
    std::memcpy(node->payload, workload.payload(*record), record->length);
    list.Append(node);
  }
  uint8_t buffer[kMaxPayload];
  int64_t step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    list.Find(static_cast<int32_t>((step++ % 64) * (count / 64) + count / 128), true);
    state.ResumeTiming();
    LiteralNode* node = list.Next(true);
    std::memcpy(buffer, node->payload, node->head.size - 16);
    benchmark::DoNotOptimize(buffer);
  }
}

// ---- SaveReplay and OpenRepFile ---------------------------------------------

std::string OursPath() { return (ScratchFolder() / "game").string(); }
std::string PlainPath() { return (ScratchFolder() / "game.plain").string(); }

// The staged bytes of each list, as the writer stages them.
std::vector<Bytes> StagedSections() {
  BoundRecorder bound;
  RecordWorkload(GameWorkload(), bound.clock, bound.recorder);
  std::vector<Bytes> sections;
  for (RecordKind kind : kSectionOrder) {
    sections.push_back(EncodeEntries(bound.recorder.list(kind), EntriesSize(bound.recorder.list(kind))));
  }
  return sections;
}

// range(0) is TAVLIN_COMPRESS_THREADS; 0 leaves it unset, so the
// compressor takes every processor (at most eight).
void BM_SaveOurs(benchmark::State& state) {
  std::string threads = state.range(0) == 0 ? "" : std::to_string(state.range(0));
  platform::WriteSetting("TAVLIN_COMPRESS_THREADS", threads.c_str());
  BoundRecorder bound;
  for (auto _ : state) {
    state.PauseTiming();
    RecordWorkload(GameWorkload(), bound.clock, bound.recorder);
    state.ResumeTiming();
    if (!bound.recorder.Save(OursPath()).ok()) state.SkipWithError("save failed");
  }
}

// The sum of the compressed sizes of a replay file's sections.
// How many sections `file` holds: one per non-empty list. What follows them
// (the integrity trailer) is not a section.
int SectionCount(const Bytes& file) {
  if (file.size() < kReplayHeaderSize) return 0;
  ReplayHeader header = ReplayHeader::Decode(file.data());
  int sections = 0;
  for (RecordKind kind : kSectionOrder) sections += header.CountOf(kind) > 0 ? 1 : 0;
  return sections;
}

double PackedBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  double packed = 0;
  size_t at = kReplayHeaderSize;
  for (int section = SectionCount(file); section > 0 && at + kSectionHeaderSize <= file.size(); --section) {
    SectionHeader header = SectionHeader::Decode(file.data() + at);
    packed += header.packedSize;
    at += kSectionHeaderSize + header.sealedSize;
  }
  return packed;
}

const Workload& SizedWorkload(uint32_t msgs) {
  static const Workload million = MakeWorkload(1000000);
  return msgs == 1000000 ? million : GameWorkload();
}

// SaveReplay of a game of range(0) Msg records. range(1): 0 compresses on
// every processor at the save, 1 on one thread, 2 compresses ahead (the
// recording pauses every 4096 records until the thread has caught up, as a
// game's pace lets it).
void BM_SaveSized(benchmark::State& state) {
  const Workload& workload = SizedWorkload(static_cast<uint32_t>(state.range(0)));
  const int mode = static_cast<int>(state.range(1));
  platform::WriteSetting("TAVLIN_COMPRESS_THREADS", mode == 1 ? "1" : "");
  BoundRecorder bound;
  std::unique_ptr<CompressAhead> ahead;
  if (mode == 2) {
    if (!CompressAhead::Possible(bound.recorder.components())) return state.SkipWithError("cannot compress ahead");
    ahead.reset(new CompressAhead(bound.recorder.recording(), bound.recorder.components()));
  }
  std::string path = OursPath() + "." + std::to_string(state.range(0)) + "." + std::to_string(mode);
  for (auto _ : state) {
    state.PauseTiming();
    std::function<void()> catch_up;
    if (ahead) catch_up = [&] { ahead->WaitIdle(); };
    RecordWorkload(workload, bound.clock, bound.recorder, 4096, catch_up);
    if (ahead) ahead->WaitIdle();
    state.ResumeTiming();
    if (!bound.recorder.Save(path, AheadOf(ahead.get())).ok()) state.SkipWithError("save failed");
  }
  state.counters["packed"] = PackedBytes(path + kReplaySuffix);
  platform::WriteSetting("TAVLIN_COMPRESS_THREADS", "");
}

void BM_SavePlain(benchmark::State& state) {
  std::vector<Bytes> sections = StagedSections();
  for (auto _ : state) {
    FILE* file = std::fopen(PlainPath().c_str(), "wb");
    for (const Bytes& raw : sections) {
      uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
      Bytes packed(packed_size);
      compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), kComponentLevel);
      uint32_t sizes[2] = {static_cast<uint32_t>(raw.size()), static_cast<uint32_t>(packed_size)};
      std::fwrite(sizes, sizeof(sizes), 1, file);
      std::fwrite(packed.data(), 1, packed_size, file);
    }
    std::fclose(file);
  }
}

void BM_OpenOurs(benchmark::State& state) {
  BoundRecorder bound;
  for (auto _ : state) {
    if (!bound.recorder.Load(OursPath() + kReplaySuffix).ok()) state.SkipWithError("open failed");
  }
}

void BM_OpenPlain(benchmark::State& state) {
  for (auto _ : state) {
    FILE* file = std::fopen(PlainPath().c_str(), "rb");
    uint32_t sizes[2];
    while (std::fread(sizes, sizeof(sizes), 1, file) == 1) {
      Bytes packed(sizes[1]);
      std::fread(packed.data(), 1, packed.size(), file);
      Bytes raw(sizes[0]);
      uLongf raw_size = sizes[0];
      uncompress(raw.data(), &raw_size, packed.data(), sizes[1]);
      benchmark::DoNotOptimize(raw.data());
    }
    std::fclose(file);
  }
}

// ---- The reader library -----------------------------------------------------

// Opens the game's file through the reader library and reads every record
// of every list, touching each payload.
void BM_ReaderIterate(benchmark::State& state) {
  std::string path = OursPath() + kReplaySuffix;
  for (auto _ : state) {
    TavlinReplay* replay = TavlinReplayOpen(path.c_str(), nullptr, nullptr);
    if (replay == nullptr) return state.SkipWithError("open failed");
    uint64_t sum = 0;
    for (TavlinReplayList list : {TAVLIN_REPLAY_STATIC_INFO, TAVLIN_REPLAY_MSG_PLUS, TAVLIN_REPLAY_MSG}) {
      int32_t count = TavlinReplayCount(replay, list);
      for (int32_t i = 0; i < count; ++i) {
        TavlinReplayRecord record;
        TavlinReplayGetRecord(replay, list, i, &record);
        sum += record.stamp + record.payload_length + (record.payload_length ? record.payload[0] : 0);
      }
    }
    benchmark::DoNotOptimize(sum);
    TavlinReplayClose(replay);
  }
}

// The same file read whole, each section decrypted and uncompressed with
// the same components, nothing parsed or kept.
void BM_ReaderPlain(benchmark::State& state) {
  BoundComponents components = BindComponents(GetAppDirectory(), ReplayKeyText());
  std::string path = OursPath() + kReplaySuffix;
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = kReplayHeaderSize;
    for (int section = SectionCount(file); section > 0 && at + kSectionHeaderSize <= file.size(); --section) {
      SectionHeader header = SectionHeader::Decode(file.data() + at);
      Bytes packed(header.packedSize + 64), raw(header.rawSize);
      uint32_t packed_size = static_cast<uint32_t>(packed.size()), raw_size = header.rawSize;
      components.cipher->Decrypt(file.data() + at + kSectionHeaderSize, header.sealedSize, components.key.c_str(),
                                 packed.data(), &packed_size);
      components.compressor->Uncompress(raw.data(), &raw_size, packed.data(), packed_size);
      benchmark::DoNotOptimize(raw.data());
      at += kSectionHeaderSize + header.sealedSize;
    }
  }
}

// The 10^6-record game saved by BM_SaveSized, opened once.
TavlinReplay* MillionRecords() {
  static TavlinReplay* replay = TavlinReplayOpen((OursPath() + ".1000000.0" + kReplaySuffix).c_str(), nullptr, nullptr);
  return replay;
}

// range(0): 1 seeks by time, 0 scans record by record for the first at or
// after the same time; the times step through the game.
void BM_ReaderSeek(benchmark::State& state) {
  TavlinReplay* replay = MillionRecords();
  if (replay == nullptr) return state.SkipWithError("open failed");
  int32_t count = TavlinReplayCount(replay, TAVLIN_REPLAY_MSG);
  TavlinReplayHeader header;
  TavlinReplayGetHeader(replay, &header);
  uint32_t target = 0;
  for (auto _ : state) {
    target = (target + 7919 * 1000) % (header.duration_ms + 1);
    int32_t found = 0;
    if (state.range(0) == 1) {
      found = TavlinReplaySeek(replay, TAVLIN_REPLAY_MSG, target);
    } else {
      TavlinReplayRecord record;
      while (found < count && TavlinReplayGetRecord(replay, TAVLIN_REPLAY_MSG, found, &record) == TAVLIN_REPLAY_OK &&
             record.stamp < target) {
        ++found;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["records"] = count;
}

// ---- zlib levels ---------------------------------------------------------

void BM_Level(benchmark::State& state) {
  static const std::vector<Bytes> sections = StagedSections();
  uLong packed_total = 0;
  for (auto _ : state) {
    packed_total = 0;
    for (const Bytes& raw : sections) {
      uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
      Bytes packed(packed_size);
      compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), static_cast<int>(state.range(0)));
      packed_total += packed_size;
    }
  }
  state.counters["bytes"] = static_cast<double>(packed_total);
}

BENCHMARK(BM_AddMsgOurs)->Arg(0)->Arg(1);
BENCHMARK(BM_AddMsgJournal)->Arg(1000);
BENCHMARK(BM_AddMsgMalloc);
BENCHMARK(BM_AddMsgLiteral);
BENCHMARK(BM_NextOurs)->ArgsProduct({{10000, 100000, 1000000}, {1, 0}});
BENCHMARK(BM_NextLiteral)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(256);
// The file the report measures is the last one saved: with every processor.
BENCHMARK(BM_SaveOurs)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Iterations(kFileIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveSized)->ArgsProduct({{200000, 1000000}, {0, 1, 2}})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SavePlain)->Iterations(kFileIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenOurs)->Iterations(kFileIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenPlain)->Iterations(kFileIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReaderIterate)->Iterations(kFileIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReaderPlain)->Iterations(kFileIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReaderSeek)->Arg(1)->Arg(0);
BENCHMARK(BM_Level)->Arg(1)->Arg(3)->Arg(6)->Arg(9)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
}  // namespace tavlin
