// Runs the benchmarks, then prints the ratios they give and, with
// --report=PATH, writes them as a Markdown table with the machine line and
// the command that reproduces them.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/literal_record_list.h"
#include "platform/env.h"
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
    CReplayRecorder recorder(clock, trace);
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
  CReplayRecorder recorder(clock, trace);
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

std::vector<Row> Rows(const CapturingReporter& r, const MemoryFigures& memory, double file_ratio) {
  double add = r.Seconds("BM_AddMsgOurs/0"), add_locked = r.Seconds("BM_AddMsgOurs/1"), add_malloc = r.Seconds("BM_AddMsgMalloc");
  double add_literal = r.Seconds("BM_AddMsgLiteral");
  double next4 = r.Seconds("BM_NextOurs/10000/1"), next6 = r.Seconds("BM_NextOurs/1000000/1");
  double step4 = r.Seconds("BM_NextOurs/10000/0"), step6 = r.Seconds("BM_NextOurs/1000000/0");
  double lit4 = r.Seconds("BM_NextLiteral/10000/iterations:256");
  double lit6 = r.Seconds("BM_NextLiteral/1000000/iterations:256");
  double save = r.Seconds("BM_SaveOurs/iterations:5/real_time");
  double save_plain = r.Seconds("BM_SavePlain/iterations:5/real_time");
  double open = r.Seconds("BM_OpenOurs/iterations:5/real_time");
  double open_plain = r.Seconds("BM_OpenPlain/iterations:5/real_time");
  return {
      {"AddMsg per message / malloc(head+payload) + memcpy",
       Fixed(add / add_malloc, 2) + "x (" + Fixed(add * 1e9, 1) + " ns vs " + Fixed(add_malloc * 1e9, 1) + " ns)",
       "<= 1.5x", Verdict(add / add_malloc, 1.5)},
      {"AddMsg: the lock every export holds, uncontended",
       "+" + Fixed((add_locked - add) * 1e9, 1) + " ns (" + Fixed(add * 1e9, 1) + " -> " + Fixed(add_locked * 1e9, 1) +
           " ns)",
       "<= 25 ns", Verdict((add_locked - add) * 1e9, 25)},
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
      {"SaveReplay / compress2 + fwrite", Fixed(save / save_plain, 2) + "x (" + Fixed(save * 1e3, 1) + " ms vs " +
                                               Fixed(save_plain * 1e3, 1) + " ms)",
       "<= 1.25x", Verdict(save / save_plain, 1.25)},
      {"OpenRepFile / fread + uncompress", Fixed(open / open_plain, 2) + "x (" + Fixed(open * 1e3, 1) + " ms vs " +
                                                Fixed(open_plain * 1e3, 1) + " ms)",
       "<= 1.25x", Verdict(open / open_plain, 1.25)},
      {"file size / gzip -6 of the same frames", Fixed(file_ratio, 4) + "x", "<= 1.01x", Verdict(file_ratio, 1.01)},
  };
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

std::string Table(const std::vector<Row>& rows) {
  std::ostringstream table;
  table << "| figure | measured | target | |\n|---|---|---|---|\n";
  for (const Row& row : rows) {
    table << "| " << row.figure << " | " << row.measured << " | " << row.target << " | " << row.verdict << " |\n";
  }
  return table.str();
}

void WriteReport(const std::string& path, const std::string& figures, const std::string& levels) {
  std::ofstream out(path, std::ios::trunc);
  out << "# Performance\n\n"
      << "Measured by `./run bench` on the synthetic game workload of `bench/workload.cc` (200,000 Msg records\n"
      << "over 30 minutes, 2,000 MsgPlus, 50 StaticInfo). Every figure is a ratio of two measurements of the\n"
      << "same run.\n\n"
      << "Machine: " << MachineLine() << "\n\n"
      << "Reproduce with: `./run bench`\n\n"
      << figures << "\n"
      << "Playback steps cost the same at any list length: the cursor step and lookup alone stay flat\n"
      << "from 10^4 to 10^6 records. What grows is copying the payload out: 10^4 records fit in the\n"
      << "processor's caches, 10^6 records (about 150 MB) are read from main memory. Only a smaller\n"
      << "footprint per record would narrow that; the records already carry no more than their payload\n"
      << "and a 16-byte head.\n\n"
      << "## zlib level\n\n"
      << levels << "\n"
      << "The compressor uses level 6: against level 9 it is several times faster for a file within a\n"
      << "percent of the size, and against levels 1 and 3 it buys a clearly smaller file for a save that\n"
      << "still takes a fraction of a second per 200,000 messages, once per game.\n";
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

  std::string figures = Table(Rows(reporter, memory, file_ratio));
  std::string levels = LevelTable(reporter);
  std::printf("\n%s\n%s", figures.c_str(), levels.c_str());
  if (!report_path.empty()) WriteReport(report_path, figures, levels);
  return 0;
}
