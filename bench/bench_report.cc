// Runs the benchmarks, then prints the ratios they give and, with
// --report=PATH, writes them as a Markdown table with the machine line and
// the command that reproduces them.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "frame/host_recorder.h"
#include "journal/journal_writer.h"
#include "model/literal_record_list.h"
#include "platform/env.h"
#include "platform/test_hooks.h"
#include "recorder/record_arena.h"
#include "replay/compress_ahead.h"
#include "replay/replay_format.h"
#include "workload.h"

namespace tavlin {
namespace bench {
namespace {

// Seconds per iteration (real time) and counters of every run, by name.
class CapturingReporter : public benchmark::ConsoleReporter {
 public:
  CapturingReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
      for (const auto& counter : run.counters) counters[run.benchmark_name()][counter.first] = counter.second.value;
    }
  }
  double Seconds(const std::string& name) const {
    auto found = seconds.find(name);
    return found == seconds.end() ? 0 : found->second;
  }
  std::map<std::string, double> seconds;
  std::map<std::string, std::map<std::string, double>> counters;
};

// The longest single AddMsg and the 99.9th percentile over 10^6 messages,
// each call timed on its own, holding the lock as the export does. The
// same loop around a plain copy of each payload gives the machine's own
// floor: on a shared virtual machine a call is now and then held up for
// hundreds of microseconds whatever it does.
struct PauseFigures {
  double longest_us;
  double p999_us;
  double at_index_doubling_us;  // record 524,288, where a doubling index copied itself
  double floor_longest_us;
  double floor_p999_us;
  double longest_slow_journal_us;
};

// `rest`, when given, runs untimed after every 4096 calls.
template <typename Call>
std::vector<double> TimeEachCall(const Workload& workload, WorkloadClock& clock, Call call,
                                 const std::function<void()>& rest = nullptr) {
  std::vector<double> micros;
  micros.reserve(workload.records.size());
  for (const WorkloadRecord& record : workload.records) {
    if (record.kind != RecordKind::kMsg) continue;
    clock.At(record);
    auto start = std::chrono::steady_clock::now();
    call(record);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (rest && micros.size() % 4096 == 0) rest();
  }
  return micros;
}

// The same with the journal on while every journal write takes 50 ms more:
// a disk that falls behind must not hold up the game.
double LongestAddMsgWithSlowJournal() {
  Workload workload = MakeWorkload(1000000);
  WorkloadClock clock;
  SilentTrace trace;
  HostRecorder recorder(clock, trace, BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace));
  platform::SetFileFaultHook([](platform::FileOperation operation) {
    if (operation == platform::FileOperation::kWrite) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return false;
  });
  double longest = 0;
  {
    JournalWriter journal(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(),
                          JournalBenchSettings(50));
    platform::RecursiveMutex lock;
    std::vector<double> calls = TimeEachCall(workload, clock, [&](const WorkloadRecord& record) {
      lock.Lock();
      recorder.AddMsg(workload.payload(record), record.length, record.type);
      lock.Unlock();
    });
    longest = *std::max_element(calls.begin(), calls.end());
    recorder.ClearAll();
  }
  platform::SetFileFaultHook(nullptr);
  return longest;
}

// The longest single AddMsg over 10^6 messages with the journal and
// compress-ahead both on, against the same loop copying each payload into
// fresh memory as the record store does (64 KiB blocks, never reused): the
// floor this machine sets for storing a message at all. Every 4096
// messages, untimed, the threads catch up, as they do at a game's pace.
struct BothOnPauses {
  double longest_us;
  double floor_longest_us;
};

BothOnPauses LongestAddMsgBothOn() {
  Workload workload = MakeWorkload(1000000);
  WorkloadClock clock;
  SilentTrace trace;
  HostRecorder recorder(clock, trace, BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace));
  BothOnPauses figures{};
  if (!CompressAhead::Possible(recorder.components())) return figures;
  platform::RecursiveMutex lock;
  auto longest = [](const std::vector<double>& calls) { return *std::max_element(calls.begin(), calls.end()); };
  {
    JournalWriter journal(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(),
                          JournalBenchSettings(50));
    CompressAhead ahead(recorder.recording(), recorder.components());
    figures.longest_us = longest(TimeEachCall(
        workload, clock,
        [&](const WorkloadRecord& record) {
          lock.Lock();
          recorder.AddMsg(workload.payload(record), record.length, record.type);
          lock.Unlock();
        },
        [&] {
          ahead.WaitIdle();
          journal.Flush();
        }));
    recorder.ClearAll();
  }
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  size_t left = 0;
  figures.floor_longest_us = longest(TimeEachCall(workload, clock, [&](const WorkloadRecord& record) {
    lock.Lock();
    if (left < kRecordHeadSize + record.length) {
      blocks.emplace_back(new uint8_t[RecordArena::kBlockSize]);
      left = RecordArena::kBlockSize;
    }
    uint8_t* room = blocks.back().get() + RecordArena::kBlockSize - left;
    std::memcpy(room + kRecordHeadSize, workload.payload(record), record.length);
    benchmark::DoNotOptimize(room);
    left -= kRecordHeadSize + record.length;
    lock.Unlock();
  }));
  return figures;
}

// Journal bytes per recorded byte (record heads and payloads), and the
// writer's time per recorded MB: the whole game recorded with no block
// written, then one flush on one compress thread, which the writer thread
// spends alone while the caller waits.
struct JournalFigures {
  double bytes_per_byte;
  double writer_ms_per_mb;
};

JournalFigures MeasureJournal() {
  JournalFigures figures{};
  WorkloadClock clock;
  SilentTrace trace;
  HostRecorder recorder(clock, trace, BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace));
  platform::WriteSetting("TAVLIN_COMPRESS_THREADS", "1");
  {
    JournalWriter journal(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(),
                          JournalBenchSettings(60000));
    RecordWorkload(GameWorkload(), clock, recorder);
    double recorded = 0;
    for (RecordKind kind : kSectionOrder) {
      for (int32_t i = 0; i < recorder.list(kind).count(); ++i) recorded += recorder.list(kind).at(i).size;
    }
    auto start = std::chrono::steady_clock::now();
    journal.Flush();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    figures.writer_ms_per_mb = ms / (recorded / 1e6);
    figures.bytes_per_byte = static_cast<double>(std::filesystem::file_size(journal.CurrentPath())) / recorded;
    recorder.ClearAll();
  }
  platform::WriteSetting("TAVLIN_COMPRESS_THREADS", "");
  return figures;
}

// The processor time compressing ahead costs per recorded MB: the
// process's CPU time over recording the game with it on (until the thread
// has compressed every chunk) less the same recording with it off.
double AheadCpuMsPerMb() {
  auto cpu_ms = [](bool ahead_on) {
    WorkloadClock clock;
    SilentTrace trace;
    HostRecorder recorder(clock, trace, BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace));
    std::unique_ptr<CompressAhead> ahead;
    if (ahead_on && CompressAhead::Possible(recorder.components()))
      ahead.reset(new CompressAhead(recorder.recording(), recorder.components()));
    std::clock_t start = std::clock();
    RecordWorkload(GameWorkload(), clock, recorder, 4096, [&] {
      if (ahead) ahead->WaitIdle();
    });
    if (ahead) ahead->WaitIdle();
    return 1e3 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  };
  double recorded = 0;
  for (const WorkloadRecord& record : GameWorkload().records) recorded += 2 * kRecordHeadSize + record.length;
  return (cpu_ms(true) - cpu_ms(false)) / (recorded / 1e6);
}

// AddMsg as the export runs it with compress-ahead off and on, ns of the
// recording thread's processor time per call: the whole game recorded in
// timed stretches that each end with the call that hands a chunk to the
// thread; between stretches, untimed, the thread compresses it. The
// recording thread's processor time, not elapsed time: on a shared machine
// the other processes' share of the core would swamp the difference, and
// the compressing thread's own time is measured apart (below). A game
// records so much slower than a core compresses that its AddMsg calls
// almost never meet the thread at work.
//
// Games with it off and on take turns, and each stretch counts with its
// fastest of the games: a virtual machine holds up a processor now and
// then, and a stretch held up in one game would otherwise outweigh the
// few nanoseconds measured.
struct AheadAddFigures {
  double off_ns, on_ns;
};

AheadAddFigures MeasureAddMsgAhead() {
  constexpr int kGamesEach = 5;
  // Longer than the thread takes to find and compress a chunk.
  constexpr std::chrono::milliseconds kRest{50};
  const Workload& workload = GameWorkload();
  std::vector<double> fastest[2];  // seconds per stretch, off and on
  size_t calls = 0;
  for (int game = 0; game < 2 * kGamesEach; ++game) {
    bool on = game % 2 == 1;
    WorkloadClock clock;
    SilentTrace trace;
    HostRecorder recorder(clock, trace, BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace));
    if (!CompressAhead::Possible(recorder.components())) return AheadAddFigures{0, 0};
    const uint64_t chunk = recorder.components().chunk_compressor->ChunkLength();
    std::unique_ptr<CompressAhead> ahead;
    if (on) ahead.reset(new CompressAhead(recorder.recording(), recorder.components()));
    platform::RecursiveMutex lock;
    uint64_t staged = 0;
    calls = 0;
    std::vector<double> stretches;
    double stretch = platform::ThreadCpuSeconds();
    for (const WorkloadRecord& record : workload.records) {
      if (record.kind != RecordKind::kMsg) continue;
      clock.At(record);
      lock.Lock();
      recorder.Trace("Add Msg");
      recorder.AddMsg(workload.payload(record), record.length, record.type);
      lock.Unlock();
      ++calls;
      uint64_t before = staged;
      staged += kRecordFrameSize + kRecordHeadSize + record.length;
      if (before == 0 || (staged - 1) / chunk == (before - 1) / chunk) continue;
      stretches.push_back(platform::ThreadCpuSeconds() - stretch);
      // Then a rest as long on or off, the thread's work within it, so
      // that both take up the game again as cold as a game does between
      // messages. A rest longer with it on (the thread's work, then the
      // same rest) made its stretches start colder and cost them about a
      // tenth more.
      const auto rest_until = std::chrono::steady_clock::now() + kRest;
      if (ahead) ahead->WaitIdle();
      std::this_thread::sleep_until(rest_until);
      stretch = platform::ThreadCpuSeconds();
    }
    stretches.push_back(platform::ThreadCpuSeconds() - stretch);
    std::vector<double>& best = fastest[on ? 1 : 0];
    if (best.empty()) best = stretches;
    for (size_t i = 0; i < best.size(); ++i) best[i] = std::min(best[i], stretches[i]);
  }
  auto ns_per_call = [&](const std::vector<double>& best) {
    return std::accumulate(best.begin(), best.end(), 0.0) * 1e9 / static_cast<double>(calls);
  };
  return AheadAddFigures{ns_per_call(fastest[0]), ns_per_call(fastest[1])};
}

PauseFigures MeasureAddMsgPauses() {
  Workload workload = MakeWorkload(1000000);
  WorkloadClock clock;
  DebugOutputSink trace;
  HostRecorder recorder(clock, trace);
  platform::RecursiveMutex lock;
  std::vector<double> calls = TimeEachCall(workload, clock, [&](const WorkloadRecord& record) {
    lock.Lock();
    recorder.Trace("Add Msg");
    recorder.AddMsg(workload.payload(record), record.length, record.type);
    lock.Unlock();
  });
  static uint8_t copy[kMaxPayload];
  std::vector<double> floor = TimeEachCall(workload, clock, [&](const WorkloadRecord& record) {
    lock.Lock();
    std::memcpy(copy, workload.payload(record), record.length);
    benchmark::DoNotOptimize(copy);
    lock.Unlock();
  });
  PauseFigures figures{};
  figures.at_index_doubling_us = calls.size() > 524288 ? calls[524288] : 0;
  std::sort(calls.begin(), calls.end());
  std::sort(floor.begin(), floor.end());
  figures.longest_us = calls.back();
  figures.p999_us = calls[calls.size() * 999 / 1000];
  figures.floor_longest_us = floor.back();
  figures.floor_p999_us = floor[floor.size() * 999 / 1000];
  figures.longest_slow_journal_us = LongestAddMsgWithSlowJournal();
  return figures;
}

struct MemoryFigures {
  double ours;     // bytes per record beyond its payload
  double literal;
};

MemoryFigures MeasureMemory() {
  const Workload& workload = GameWorkload();
  double payload = 0;
  for (const WorkloadRecord& record : workload.records) payload += record.length;
  const double count = static_cast<double>(workload.records.size());
  MemoryFigures figures{};
  {
    size_t before = platform::HeapBytesInUse();
    WorkloadClock clock;
    SilentTrace trace;
    HostRecorder recorder(clock, trace);
    RecordWorkload(workload, clock, recorder);
    figures.ours = (static_cast<double>(platform::HeapBytesInUse() - before) - payload) / count;
  }
  {
    size_t before = platform::HeapBytesInUse();
    LiteralRecordList list;
    for (size_t i = 0; i < workload.records.size(); ++i) list.Append(new LiteralNode);
    figures.literal = (static_cast<double>(platform::HeapBytesInUse() - before) - payload) / count;
  }
  return figures;
}

// The size of gzip at `level` of the same raw frames the file seals.
uint64_t GzipSize(int level) {
  WorkloadClock clock;
  SilentTrace trace;
  HostRecorder recorder(clock, trace);
  RecordWorkload(GameWorkload(), clock, recorder);
  std::string path = (std::filesystem::temp_directory_path() / "tavlin-bench" / "frames.gz").string();
  gzFile file = gzopen(path.c_str(), ("wb" + std::to_string(level)).c_str());
  for (RecordKind kind : kSectionOrder) {
    std::vector<uint8_t> raw = EncodeEntries(recorder.list(kind), EntriesSize(recorder.list(kind)));
    gzwrite(file, raw.data(), static_cast<unsigned>(raw.size()));
  }
  gzclose(file);
  return std::filesystem::file_size(path);
}

std::string MachineLine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, model = "unknown processor";
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  double kib = 0;
  meminfo >> key >> kib;
  char text[256];
  std::snprintf(text, sizeof(text), "%s, %u cores, %.0f GiB, gcc %d.%d", model.c_str(),
                std::thread::hardware_concurrency(), kib / 1048576, __GNUC__, __GNUC_MINOR__);
  return text;
}

struct Row {
  std::string figure, measured, target, verdict;
};

std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", digits, value);
  return text;
}

std::string Verdict(double value, double limit) { return value <= limit ? "met" : "MISSED"; }

double SaveSeconds(const CapturingReporter& r, int threads) {
  return r.Seconds("BM_SaveOurs/" + std::to_string(threads) + "/iterations:5/real_time");
}

std::vector<Row> Rows(const CapturingReporter& r, const MemoryFigures& memory, const PauseFigures& pauses,
                      const JournalFigures& journal, double file_ratio) {
  double add_journal = r.Seconds("BM_AddMsgJournal/1000");
  double add = r.Seconds("BM_AddMsgOurs/0"), add_locked = r.Seconds("BM_AddMsgOurs/1"), add_malloc = r.Seconds("BM_AddMsgMalloc");
  double add_literal = r.Seconds("BM_AddMsgLiteral");
  double next4 = r.Seconds("BM_NextOurs/10000/1"), next6 = r.Seconds("BM_NextOurs/1000000/1");
  double step4 = r.Seconds("BM_NextOurs/10000/0"), step6 = r.Seconds("BM_NextOurs/1000000/0");
  double lit4 = r.Seconds("BM_NextLiteral/10000/iterations:256");
  double lit6 = r.Seconds("BM_NextLiteral/1000000/iterations:256");
  double save = SaveSeconds(r, 0), save_one = SaveSeconds(r, 1);
  double save_plain = r.Seconds("BM_SavePlain/iterations:5/real_time");
  double open = r.Seconds("BM_OpenOurs/iterations:5/real_time");
  double open_plain = r.Seconds("BM_OpenPlain/iterations:5/real_time");
  double reader = r.Seconds("BM_ReaderIterate/iterations:5/real_time");
  double reader_plain = r.Seconds("BM_ReaderPlain/iterations:5/real_time");
  double seek = r.Seconds("BM_ReaderSeek/1"), scan = r.Seconds("BM_ReaderSeek/0");
  return {
      {"AddMsg per message / malloc(head+payload) + memcpy",
       Fixed(add / add_malloc, 2) + "x (" + Fixed(add * 1e9, 1) + " ns vs " + Fixed(add_malloc * 1e9, 1) + " ns)",
       "<= 1.5x", Verdict(add / add_malloc, 1.5)},
      {"AddMsg: the lock every export holds, uncontended",
       "+" + Fixed((add_locked - add) * 1e9, 1) + " ns (" + Fixed(add * 1e9, 1) + " -> " + Fixed(add_locked * 1e9, 1) +
           " ns)",
       "<= 25 ns", Verdict((add_locked - add) * 1e9, 25)},
      {"AddMsg, journal on / off (off: the locked call above)",
       Fixed(add_journal / add_locked, 2) + "x (" + Fixed(add_locked * 1e9, 1) + " -> " + Fixed(add_journal * 1e9, 1) +
           " ns)",
       "<= 1.3x", Verdict(add_journal / add_locked, 1.3)},
      {"longest AddMsg over 10^6 messages, journal on, every journal write 50 ms slower",
       Fixed(pauses.longest_slow_journal_us, 1) + " us", "< 100 us",
       pauses.longest_slow_journal_us < 100 ? "met" : "MISSED"},
      {"journal bytes per recorded byte (heads and payloads)", Fixed(journal.bytes_per_byte, 3), "report", "-"},
      {"journal writer's time per recorded MB (compress, seal, write, sync; one thread)",
       Fixed(journal.writer_ms_per_mb, 1) + " ms", "report", "-"},
      {"AddMsg per message / literal design's node",
       Fixed(add / add_literal, 2) + "x (" + Fixed(add_literal * 1e9, 1) + " ns per literal node)", "report", "-"},
      {"GetNextMsg step at 10^6 / at 10^4",
       Fixed(next6 / next4, 2) + "x (" + Fixed(next4 * 1e9, 1) + " -> " + Fixed(next6 * 1e9, 1) + " ns)", "<= 1.3x",
       Verdict(next6 / next4, 1.3)},
      {"the same without the payload copy (cursor and lookup only)",
       Fixed(step6 / step4, 2) + "x (" + Fixed(step4 * 1e9, 1) + " -> " + Fixed(step6 * 1e9, 1) + " ns)", "report",
       "-"},
      {"literal design's step at 10^6 / at 10^4",
       Fixed(lit6 / lit4, 0) + "x (" + Fixed(lit4 * 1e6, 1) + " us -> " + Fixed(lit6 * 1e6, 1) + " us)", "report",
       "-"},
      {"memory per record beyond its payload", Fixed(memory.ours, 1) + " bytes (literal: " +
                                                   Fixed(memory.literal, 0) + ")",
       "<= 48 bytes", Verdict(memory.ours, 48)},
      {"SaveReplay, one compress thread / compress2 + fwrite",
       Fixed(save_one / save_plain, 2) + "x (" + Fixed(save_one * 1e3, 1) + " ms vs " + Fixed(save_plain * 1e3, 1) +
           " ms)",
       "<= 1.25x", Verdict(save_one / save_plain, 1.25)},
      {"SaveReplay, every processor / one compress thread",
       Fixed(save / save_one, 2) + "x (" + Fixed(save * 1e3, 1) + " ms vs " + Fixed(save_one * 1e3, 1) + " ms)",
       "<= 0.6x", Verdict(save / save_one, 0.6)},
      {"longest single AddMsg over 10^6 messages",
       Fixed(pauses.longest_us, 1) + " us (record 524,288: " + Fixed(pauses.at_index_doubling_us, 2) +
           " us; the same loop around a plain copy: " + Fixed(pauses.floor_longest_us, 1) + " us)",
       "< 100 us", pauses.longest_us < 100 ? "met" : "MISSED"},
      {"99.9th percentile AddMsg over 10^6 messages",
       Fixed(pauses.p999_us, 2) + " us (plain copy: " + Fixed(pauses.floor_p999_us, 2) + " us)", "< 5 us",
       pauses.p999_us < 5 ? "met" : "MISSED"},
      {"OpenRepFile / fread + uncompress", Fixed(open / open_plain, 2) + "x (" + Fixed(open * 1e3, 1) + " ms vs " +
                                                Fixed(open_plain * 1e3, 1) + " ms)",
       "<= 1.25x", Verdict(open / open_plain, 1.25)},
      {"reader library: open + every record / read + decrypt + uncompress of the same file",
       Fixed(reader / reader_plain, 2) + "x (" + Fixed(reader * 1e3, 1) + " ms vs " + Fixed(reader_plain * 1e3, 1) +
           " ms)",
       "<= 1.2x", Verdict(reader / reader_plain, 1.2)},
      {"reader library at 10^6 records: a linear scan / TavlinReplaySeek",
       Fixed(scan / seek, 0) + "x (" + Fixed(seek * 1e9, 1) + " ns vs " + Fixed(scan * 1e6, 1) + " us)", ">= 1000x",
       scan / seek >= 1000 ? "met" : "MISSED"},
      {"file size (compressed on every processor) / gzip -6 of the same frames, one stream", Fixed(file_ratio, 4) + "x", "<= 1.01x", Verdict(file_ratio, 1.01)},
  };
}

std::string Table(const std::vector<Row>& rows);

double SizedSave(const CapturingReporter& r, int msgs, int mode, const char* what = nullptr) {
  std::string name = "BM_SaveSized/" + std::to_string(msgs) + "/" + std::to_string(mode) + "/iterations:3/real_time";
  if (what == nullptr) return r.Seconds(name);
  auto counters = r.counters.find(name);
  return counters == r.counters.end() ? 0 : counters->second.at(what);
}

// Compressing ahead against the save that compresses everything, at two
// lengths of game.
std::string AheadTable(const CapturingReporter& r, const AheadAddFigures& add, const BothOnPauses& both,
                       double cpu_ms_per_mb) {
  std::vector<Row> rows;
  for (int msgs : {200000, 1000000}) {
    double off = SizedSave(r, msgs, 0), one = SizedSave(r, msgs, 1), ahead = SizedSave(r, msgs, 2);
    std::string count = msgs == 200000 ? "2x10^5" : "10^6";
    rows.push_back({"SaveReplay at " + count + " messages, compress-ahead on / off (every processor)",
                    Fixed(ahead / off, 3) + "x (" + Fixed(ahead * 1e3, 1) + " ms vs " + Fixed(off * 1e3, 1) + " ms)",
                    "<= 0.1x", Verdict(ahead / off, 0.1)});
    rows.push_back({"SaveReplay at " + count + " messages, compress-ahead on / one compress thread",
                    Fixed(ahead / one, 3) + "x (" + Fixed(one * 1e3, 1) + " ms)", "report", "-"});
    bool same = SizedSave(r, msgs, 2, "packed") == SizedSave(r, msgs, 0, "packed");
    rows.push_back({"compressed bytes at " + count + " messages, compress-ahead on / off",
                    Fixed(SizedSave(r, msgs, 2, "packed"), 0) + " / " + Fixed(SizedSave(r, msgs, 0, "packed"), 0),
                    "equal", same ? "met" : "MISSED"});
  }
  rows.push_back({"AddMsg, compress-ahead on / off", Fixed(add.on_ns / add.off_ns, 2) + "x (" +
                                                         Fixed(add.off_ns, 1) + " -> " + Fixed(add.on_ns, 1) + " ns)",
                  "<= 1.1x", Verdict(add.on_ns / add.off_ns, 1.1)});
  rows.push_back(
      {"longest AddMsg over 10^6 messages, journal and compress-ahead on / the same loop copying into "
       "fresh memory",
       Fixed(both.longest_us / both.floor_longest_us, 2) + "x (" + Fixed(both.longest_us, 1) + " us vs " +
           Fixed(both.floor_longest_us, 1) + " us)",
       "<= 2x", Verdict(both.longest_us / both.floor_longest_us, 2)});
  rows.push_back({"CPU time compressing ahead per recorded MB (whole process, on less off)",
                  Fixed(cpu_ms_per_mb, 1) + " ms", "report", "-"});
  return Table(rows);
}

std::string LevelTable(const CapturingReporter& r) {
  std::ostringstream table;
  table << "| zlib level | compress time (ms) | compressed bytes |\n|---|---|---|\n";
  for (int level : {1, 3, 6, 9}) {
    std::string name = "BM_Level/" + std::to_string(level) + "/iterations:3";
    auto counters = r.counters.find(name);
    double bytes = counters == r.counters.end() ? 0 : counters->second.at("bytes");
    table << "| " << level << " | " << Fixed(r.Seconds(name) * 1e3, 1) << " | " << Fixed(bytes, 0) << " |\n";
  }
  return table.str();
}

// SaveReplay by compress threads, and what the two-thread figure predicts
// for more processors: t(n) = serial + parallel / n, with the parallel
// part found from the one- and two-thread saves.
std::string ScalingTable(const CapturingReporter& r) {
  double one = SaveSeconds(r, 1), two = SaveSeconds(r, 2);
  double parallel = 2 * (one - two), serial = one - parallel;
  std::ostringstream table;
  table << "| compress threads | SaveReplay (ms) | against one thread |\n|---|---|---|\n";
  for (int threads : {1, 2, 4}) {
    double seconds = SaveSeconds(r, threads);
    table << "| " << threads << " (measured) | " << Fixed(seconds * 1e3, 1) << " | " << Fixed(seconds / one, 2)
          << "x |\n";
  }
  for (int threads : {4, 8}) {
    double seconds = serial + parallel / threads;
    table << "| " << threads << " (predicted, " << threads << " cores) | " << Fixed(seconds * 1e3, 1) << " | "
          << Fixed(seconds / one, 2) << "x |\n";
  }
  return table.str();
}

std::string Table(const std::vector<Row>& rows) {
  std::ostringstream table;
  table << "| figure | measured | target | |\n|---|---|---|---|\n";
  for (const Row& row : rows) {
    table << "| " << row.figure << " | " << row.measured << " | " << row.target << " | " << row.verdict << " |\n";
  }
  return table.str();
}

void WriteReport(const std::string& path, const std::string& figures, const std::string& scaling,
                 const std::string& levels, const std::string& ahead) {
  std::ofstream out(path, std::ios::trunc);
  out << "# Performance\n\n"
      << "Measured by `./run bench` on the synthetic game workload of `bench/workload.cc` (200,000 Msg records\n"
      << "over 30 minutes, 2,000 MsgPlus, 50 StaticInfo). Every figure is a ratio of two measurements of the\n"
      << "same run.\n\n"
      << "Machine: " << MachineLine() << "\n\n"
      << "Reproduce with: `./run bench`\n\n"
      << figures << "\n"
      << "A playback step's cursor and lookup stay flat from 10^4 to 10^6 records. What grows is copying\n"
      << "the payload out: 10^4 records fit in the processor's caches, 10^6 records (about 150 MB) are read\n"
      << "from main memory. Only a smaller footprint per record would narrow that; the records already carry\n"
      << "no more than their payload and a 16-byte head.\n\n"
      << "The longest AddMsg is timed call by call over 10^6 messages: the record index grows in fixed\n"
      << "blocks instead of doubling, so no single call copies the index (record 524,288, where a doubling\n"
      << "index copied half a million pointers, now costs what any other does). The same timing loop around\n"
      << "a plain copy of each payload shows this machine's own floor: on a shared virtual machine a thread\n"
      << "is now and then held up for hundreds of microseconds, and first touches of fresh memory are slow\n"
      << "here, whatever the code does.\n\n"
      << "## The journal\n\n"
      << "With `TAVLIN_JOURNAL=on` every change is also copied into memory for the journal's writer thread,\n"
      << "which seals and syncs one block per interval on another core; off, the recorder only tests an\n"
      << "observer pointer. The slow-disk figure times every AddMsg of 10^6 while each journal write takes\n"
      << "50 ms longer: the journal falls behind, stops at 64 MiB of waiting changes, and the game never\n"
      << "waits for it. The writer's time per MB is one flush of the whole game on one compress thread.\n\n"
      << "## SaveReplay by compress threads\n\n"
      << "Sections over 256 KiB are compressed in 256 KiB chunks on up to eight threads (the setting\n"
      << "`TAVLIN_COMPRESS_THREADS` overrides the count). The machine above has "
      << std::thread::hardware_concurrency() << " processors, so four threads\n"
      << "measure no more than two; the predicted rows assume the two-thread split of serial and parallel\n"
      << "work holds on a machine with that many cores.\n\n"
      << scaling << "\n"
      << "## Compressing ahead\n\n"
      << "With `TAVLIN_COMPRESS_AHEAD=on` each list's content is compressed during the game, chunk by chunk,\n"
      << "on a thread of the library's own, and SaveReplay only compresses the last chunk of each list and\n"
      << "seals and writes the file. The saves here are of games recorded at the pace of a game (the\n"
      << "recording pauses every 4096 records until the thread has caught up). AddMsg is timed in stretches\n"
      << "that each end with the call handing a chunk to the thread, which compresses it between them. The\n"
      << "compressed bytes are the same either way (the tests compare them byte for byte).\n\n"
      << ahead << "\n"
      << "## zlib level\n\n"
      << levels << "\n"
      << "The compressor uses level 6: against level 9 it is several times faster for a file within a\n"
      << "percent of the size, and against levels 1 and 3 it buys a clearly smaller file. The save time\n"
      << "it costs is in the table above, once per game.\n";
}

}  // namespace
}  // namespace bench
}  // namespace tavlin

int main(int argc, char** argv) {
  std::string report_path;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--report=", 9) == 0) {
      report_path = argv[i] + 9;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  using namespace tavlin::bench;
  CapturingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  MemoryFigures memory = MeasureMemory();
  std::string ours = (std::filesystem::temp_directory_path() / "tavlin-bench" / "game.tvr").string();
  double file_ratio = static_cast<double>(std::filesystem::file_size(ours)) / static_cast<double>(GzipSize(6));

  PauseFigures pauses = MeasureAddMsgPauses();
  JournalFigures journal = MeasureJournal();
  std::string figures = Table(Rows(reporter, memory, pauses, journal, file_ratio));
  std::string scaling = ScalingTable(reporter);
  std::string levels = LevelTable(reporter);
  std::string ahead = AheadTable(reporter, MeasureAddMsgAhead(), LongestAddMsgBothOn(), AheadCpuMsPerMb());
  std::printf("\n%s\n%s\n%s\n%s", figures.c_str(), scaling.c_str(), levels.c_str(), ahead.c_str());
  if (!report_path.empty()) WriteReport(report_path, figures, scaling, levels, ahead);
  return 0;
}
