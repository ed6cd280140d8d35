// The journal with the real components, in this process: what recovery
// reads back after random call sequences, after a flipped byte, a torn
// block or writes lost after the last sync, and what becomes of orphans.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "frame/host_recorder.h"
#include "journal/journal_format.h"
#include "journal/journal_recovery.h"
#include "journal/journal_service.h"
#include "journal/journal_writer.h"
#include "model/literal_recorder.h"
#include "platform/env.h"
#include "platform/test_hooks.h"
#include "replay/replay_writer.h"
#include "replay_test_support.h"
#include "test_services.h"
#include "util/utc_time.h"

namespace tavlin {
namespace {

// One list as (type, seq, payload) triples; stamps are left out where the
// model does not keep them.
struct Entry {
  uint32_t type, seq;
  std::string payload;
  bool operator==(const Entry& other) const {
    return type == other.type && seq == other.seq && payload == other.payload;
  }
};
using Lists = std::vector<std::vector<Entry>>;  // by kSectionOrder

void PrintTo(const Entry& entry, std::ostream* out) {
  *out << "{type " << entry.type << ", seq " << entry.seq << ", " << entry.payload.size() << " bytes}";
}

Lists ListsOf(HostRecorder& recorder) {
  Lists lists;
  for (RecordKind kind : kSectionOrder) {
    lists.emplace_back();
    const RecordList& list = recorder.list(kind);
    for (int32_t i = 0; i < list.count(); ++i) {
      const RecordHead& head = list.at(i);
      lists.back().push_back({head.type, head.seq, std::string(reinterpret_cast<const char*>(PayloadOf(head)),
                                                               PayloadSizeOf(head))});
    }
  }
  return lists;
}

Lists ListsOf(const LiteralRecorder& model) {
  Lists lists;
  for (RecordKind kind : kSectionOrder) {
    lists.emplace_back();
    for (const LiteralNode* node = model.list(kind).head(); node != nullptr; node = node->next) {
      lists.back().push_back(
          {node->head.type, node->head.seq, std::string(reinterpret_cast<const char*>(node->payload),
                                                        node->head.size - kRecordHeadSize)});
    }
  }
  return lists;
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bound_ = BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace_);
    ASSERT_NE(bound_.cipher, nullptr);
    ASSERT_NE(bound_.compressor, nullptr);
  }
  void TearDown() override { platform::SetFileFaultHook(nullptr); }

  JournalSettings Settings(const std::string& folder = "journal") {
    JournalSettings settings;
    settings.enabled = true;
    settings.interval_ms = 60000;  // blocks come when the test flushes
    settings.folder = dir_.File(folder);
    settings.host_name = "game";
    return settings;
  }

  // What recovery reads back from the journal file now.
  Lists Recovered(const Bytes& journal, JournalContents* contents = nullptr) {
    HostRecorder recorder(clock_, trace_, bound_);
    JournalContents read = ReadJournal(journal.data(), journal.size(), recorder.components(), recorder.recording());
    if (contents != nullptr) *contents = read;
    return ListsOf(recorder);
  }

  void AddMessages(HostRecorder& recorder, int first, int count) {
    for (int i = first; i < first + count; ++i) {
      std::string text = "message " + std::to_string(i) + std::string(static_cast<size_t>(i % 37), '.');
      recorder.AddMsg(text.data(), static_cast<uint32_t>(text.size()), static_cast<uint32_t>(i % 4));
      if (i % 7 == 0) recorder.AddMsgPlus(text.data(), static_cast<uint32_t>(text.size()));
    }
  }

  // A journal of `blocks` blocks; `states[k]` holds the lists after block k.
  Bytes JournalOfBlocks(int blocks, std::vector<Lists>* states) {
    HostRecorder recorder(clock_, trace_, bound_);
    JournalWriter writer(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(), Settings());
    recorder.AddStaticInfo("map", 3, 1);
    for (int block = 0; block < blocks; ++block) {
      AddMessages(recorder, block * 10, 10);
      if (block == 2) recorder.ClearKind(3);
      writer.Flush();
      states->push_back(ListsOf(recorder));
    }
    return ReadBytes(writer.CurrentPath());
  }

  // Where each block starts, and the end of the file.
  static std::vector<size_t> BlockStarts(const Bytes& journal) {
    std::vector<size_t> starts;
    size_t offset = kJournalFileHeaderSize;
    while (offset < journal.size()) {
      starts.push_back(offset);
      offset += kBlockHeaderSize + LoadLE32(journal.data() + offset + 20);
    }
    starts.push_back(journal.size());
    return starts;
  }

  FakeClock clock_;
  SilentTrace trace_;
  BoundComponents bound_;
  ScratchDir dir_;
};

// Random calls on a recorder with a journal and on the reference model:
// whenever a journal exists, recovering it gives exactly the model's
// lists; saves, opens and clears of everything take it away.
TEST_F(JournalTest, RecoveryGivesTheModelsLists) {
  std::mt19937 random(20261213);
  HostRecorder recorder(clock_, trace_, bound_);
  JournalWriter writer(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(), Settings());
  LiteralRecorder model;
  uint8_t header[kReplayHeaderSize];
  int checks = 0;
  for (int step = 0; step < 1500 && !HasFailure(); ++step) {
    int roll = static_cast<int>(random() % 100);
    std::string payload(random() % 200, static_cast<char>('a' + random() % 26));
    uint32_t length = static_cast<uint32_t>(payload.size()), type = random() % 9;
    if (roll < 50) {
      recorder.AddMsg(payload.data(), length, type);
      model.AddMsg(payload.data(), length, type);
    } else if (roll < 62) {
      recorder.AddMsgPlus(payload.data(), length);
      model.AddMsgPlus(payload.data(), length);
    } else if (roll < 70) {
      recorder.AddStaticInfo(payload.data(), length, type);
      model.AddStaticInfo(payload.data(), length, type);
    } else if (roll < 78) {
      int32_t kind = static_cast<int32_t>(random() % 7) - 1;
      recorder.ClearKind(kind);
      model.ClearMessage(kind);
    } else if (roll < 84) {
      recorder.ClearRound();
      model.InitNewRound();
    } else if (roll < 88) {
      std::string name = dir_.File("save" + std::to_string(random() % 3));
      ASSERT_EQ(recorder.Save(name).ok(), model.SaveReplay(name) == 1);
    } else if (roll < 91) {
      std::string path = dir_.File("save" + std::to_string(random() % 3)) + kReplaySuffix;
      ASSERT_EQ(recorder.Load(path).ok(), model.OpenRepFile(path, header) == 1);
    } else {
      writer.Flush();
      std::string path = writer.CurrentPath();
      if (path.empty()) continue;
      ASSERT_EQ(Recovered(ReadBytes(path)), ListsOf(model)) << "step " << step;
      ++checks;
    }
  }
  EXPECT_GT(checks, 20);
  recorder.ClearAll();
  writer.Flush();
  EXPECT_EQ(writer.CurrentPath(), "") << "empty lists take the journal away";
}

// Every byte of a journal flipped in turn: a flip in block k gives the
// lists after block k - 1, never other records.
TEST_F(JournalTest, AFlippedByteGivesTheStateBeforeItsBlock) {
  std::vector<Lists> states;
  Bytes journal = JournalOfBlocks(5, &states);
  std::vector<size_t> starts = BlockStarts(journal);
  ASSERT_EQ(starts.size(), 6u);
  for (size_t at = 0; at < journal.size(); ++at) {
    Bytes flipped = journal;
    flipped[at] ^= 0x20;
    size_t block = 0;
    while (block + 1 < starts.size() && starts[block + 1] <= at) ++block;
    Lists expected = at < kJournalFileHeaderSize || block == 0 ? Lists(3) : states[block - 1];
    ASSERT_EQ(Recovered(flipped), expected) << "byte " << at << " of block " << block;
  }
}

// A journal cut anywhere, as a power loss in the middle of a write leaves
// it: the lists of the last whole block.
TEST_F(JournalTest, ATornBlockGivesTheLastWholeOne) {
  std::vector<Lists> states;
  Bytes journal = JournalOfBlocks(4, &states);
  std::vector<size_t> starts = BlockStarts(journal);
  for (size_t cut = kJournalFileHeaderSize; cut < journal.size(); ++cut) {
    size_t whole = 0;
    while (whole + 1 < starts.size() && starts[whole + 1] <= cut) ++whole;
    JournalContents contents;
    Lists recovered = Recovered(Bytes(journal.begin(), journal.begin() + static_cast<long>(cut)), &contents);
    ASSERT_EQ(recovered, whole == 0 ? Lists(3) : states[whole - 1]) << "cut at " << cut;
    ASSERT_EQ(contents.good_blocks, whole);
    if (cut != starts[whole]) {
      ASSERT_STREQ(contents.dropped_reason, "torn");
    }
  }
}

// Writes after the last sync are lost (the platform's write fails from
// then on): recovery gives the lists of the last synced block, and the
// recording goes on in memory without the journal.
TEST_F(JournalTest, WritesLostAfterTheLastSync) {
  for (int synced_blocks : {0, 1, 3}) {
    SCOPED_TRACE(synced_blocks);
    HostRecorder recorder(clock_, trace_, bound_);
    JournalWriter writer(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(), Settings());
    std::atomic<int> syncs{0};
    // The file header's sync, then one per block.
    platform::SetFileFaultHook([&](platform::FileOperation operation) {
      if (operation == platform::FileOperation::kSync) ++syncs;
      return operation == platform::FileOperation::kWrite && syncs > synced_blocks;
    });
    Lists last_synced(3);
    for (int block = 0; block < 5; ++block) {
      AddMessages(recorder, block * 10, 10);
      writer.Flush();
      if (block < synced_blocks) last_synced = ListsOf(recorder);
    }
    platform::SetFileFaultHook(nullptr);
    EXPECT_FALSE(writer.Journaling());
    EXPECT_EQ(recorder.list(RecordKind::kMsg).count(), 50) << "the recording goes on";
    EXPECT_EQ(Recovered(ReadBytes(writer.CurrentPath())), last_synced);
  }
}

// An interval's changes beyond a block's worth go in further blocks, none
// longer than the compressor's chunk: an input longer than that it spreads
// over every processor, and the writer keeps to its own thread, off the
// game's. Recovery reads them all.
TEST_F(JournalTest, BlocksStayWithinOneCompressorChunk) {
  ASSERT_NE(bound_.chunk_compressor, nullptr);
  ASSERT_TRUE(platform::WriteSetting("TAVLIN_COMPRESS_THREADS", "2"));
  uint32_t chunk = bound_.chunk_compressor->ChunkLength();
  HostRecorder recorder(clock_, trace_, bound_);
  JournalWriter writer(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(), Settings());
  std::string payload(kMaxPayload, 'x');
  for (int i = 0; i < 1200; ++i) {  // 1.5 MB in one interval
    payload[i % kMaxPayload] = static_cast<char>(i);
    ASSERT_TRUE(recorder.AddMsg(payload.data(), kMaxPayload, 1));
  }
  writer.Flush();
  platform::WriteSetting("TAVLIN_COMPRESS_THREADS", "");
  ASSERT_GT(chunk, 0u);
  Bytes journal = ReadBytes(writer.CurrentPath());
  std::vector<size_t> starts = BlockStarts(journal);
  EXPECT_GT(starts.size(), 6u);
  for (size_t i = 0; i + 1 < starts.size(); ++i) EXPECT_LE(LoadLE32(journal.data() + starts[i] + 12), chunk);
  EXPECT_EQ(Recovered(journal), ListsOf(recorder));
}

// A writer that falls more than 64 MiB behind stops the journal for this
// recording rather than grow without bound; a folder that cannot be made
// stops it too. Neither changes what the recorder does.
TEST_F(JournalTest, StopsRatherThanGrowOrFail) {
  HostRecorder recorder(clock_, trace_, bound_);
  {
    JournalWriter writer(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(),
                         Settings());  // its writer sleeps a minute before the first block
    std::string payload(kMaxPayload, 'x');
    for (int i = 0; i < 60000; ++i) ASSERT_TRUE(recorder.AddMsg(payload.data(), kMaxPayload, 1));
    EXPECT_FALSE(writer.Journaling());
    recorder.ClearAll();
    writer.Flush();
    recorder.AddMsg("again", 5, 1);
    EXPECT_TRUE(writer.Journaling()) << "a new recording starts a new journal";
  }
  recorder.ClearAll();
  WriteBytes(dir_.File("blocked"), Bytes{'x'});  // a file where the folder would be
  JournalWriter writer(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(), Settings("blocked"));
  ASSERT_TRUE(recorder.AddMsg("m", 1, 1));
  writer.Flush();
  EXPECT_EQ(writer.CurrentPath(), "");
  ASSERT_TRUE(recorder.AddMsg("n", 1, 1));
  EXPECT_FALSE(writer.Journaling());
  EXPECT_EQ(recorder.list(RecordKind::kMsg).count(), 2);
}

// Orphans become replays named after the game and their last block; a
// journal still held by its writer, an empty one and a file that is no
// journal are dealt with as they must be.
TEST_F(JournalTest, RecoveringAFolder) {
  HostRecorder recorder(clock_, trace_, bound_);
  JournalWriter writer(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(), Settings());
  AddMessages(recorder, 0, 30);
  writer.Flush();
  std::string live = writer.CurrentPath();
  Bytes journal = ReadBytes(live);
  std::string folder = dir_.File("journal");
  const char separator = platform::kPathSeparator;
  WriteBytes(folder + separator + "crashed-100-1.tvj", journal);
  WriteBytes(folder + separator + "crashed-200-1.tvj", journal);
  WriteBytes(folder + separator + "empty-300-1.tvj", Bytes(journal.begin(), journal.begin() + kJournalFileHeaderSize));
  WriteBytes(folder + separator + "notes-400-1.tvj", Bytes{'n', 'o'});

  std::string out = dir_.File("recovered");
  RecoveryOptions options;
  options.out_folder = out;
  options.dry_run = true;
  std::vector<RecoveredJournal> listed = RecoverJournals(folder, bound_, options);
  ASSERT_EQ(listed.size(), 5u);
  options.dry_run = false;
  std::vector<RecoveredJournal> results = RecoverJournals(folder, bound_, options);
  ASSERT_EQ(results.size(), 5u);
  std::map<std::string, RecoveredJournal> by_name;
  for (const RecoveredJournal& result : results) by_name[result.journal] = result;

  std::string stamp = FormatUtcStamp(LoadLE32(journal.data() + kJournalFileHeaderSize + 8));
  EXPECT_EQ(by_name["crashed-100-1.tvj"].outcome, RecoveredJournal::Outcome::kRecovered);
  JournalFileHeader header;
  ASSERT_TRUE(JournalFileHeader::Decode(journal.data(), &header));
  char id[17];
  std::snprintf(id, sizeof(id), "%016llx", static_cast<unsigned long long>(header.journalId));
  // Copies of one journal are one game: one replay, named by the journal's id.
  EXPECT_EQ(by_name["crashed-100-1.tvj"].replay, out + separator + "crashed-" + stamp + "-" + id + ".tvr");
  EXPECT_EQ(by_name["crashed-200-1.tvj"].replay, by_name["crashed-100-1.tvj"].replay);
  EXPECT_EQ(by_name["crashed-200-1.tvj"].counts[2], 30);
  EXPECT_EQ(by_name["empty-300-1.tvj"].outcome, RecoveredJournal::Outcome::kEmpty);
  EXPECT_EQ(by_name["notes-400-1.tvj"].outcome, RecoveredJournal::Outcome::kNotJournal);
  EXPECT_EQ(by_name[platform::FileNameOf(live)].outcome, RecoveredJournal::Outcome::kLive);

  std::vector<std::string> left;
  platform::ListFiles(folder, &left);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{platform::FileNameOf(live), "notes-400-1.tvj"}));

  HostRecorder opened(clock_, trace_, bound_);
  LoadReport report;
  ASSERT_TRUE(opened.Load(by_name["crashed-100-1.tvj"].replay, &report).ok());
  EXPECT_EQ(ListsOf(opened), ListsOf(recorder));
  EXPECT_EQ(report.integrity, IntegrityState::kIntact) << "recovered replays carry the trailer";
}

// Names taken by an earlier process of the same id, or left by a crash
// before a journal's first block (empty, or a torn header), are passed
// over: the journal takes the next free name and runs.
TEST_F(JournalTest, TakesTheNextFreeName) {
  std::string folder = dir_.File("journal");
  std::string stem = folder + platform::kPathSeparator + "game-" + std::to_string(platform::ProcessId()) + "-";
  platform::CreateDirectories(folder);
  WriteBytes(stem + "1.tvj", Bytes{});
  WriteBytes(stem + "2.tvj", Bytes{'T', 'V'});
  HostRecorder recorder(clock_, trace_, bound_);
  JournalWriter writer(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(), Settings());
  AddMessages(recorder, 0, 10);
  writer.Flush();
  EXPECT_TRUE(writer.Journaling());
  EXPECT_EQ(writer.CurrentPath(), stem + "3.tvj");
  EXPECT_EQ(Recovered(ReadBytes(writer.CurrentPath())), ListsOf(recorder));
}

// With diagnostics on, a journal that cannot start or stops says so once,
// with its reason; a recording that goes on without it says nothing more.
TEST_F(JournalTest, SaysOnceWhyItIsOff) {
  struct Row {
    const char* name;
    const char* folder;
    platform::FileOperation failing;
    const char* reason;
  };
  const Row rows[] = {
      {"folder is a file", "blocked", platform::FileOperation::kOpen, "cannot create the folder"},
      {"cannot create", "journal", platform::FileOperation::kCreate, "cannot create a journal"},
      {"write error", "journal", platform::FileOperation::kWrite, "cannot write"},
  };
  WriteBytes(dir_.File("blocked"), Bytes{'x'});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CapturedTrace trace;
    HostRecorder recorder(clock_, trace, bound_);
    recorder.set_diagnostics(true);
    JournalWriter writer(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(),
                         Settings(row.folder));
    platform::FileOperation failing = row.failing;
    platform::SetFileFaultHook([failing](platform::FileOperation operation) { return operation == failing; });
    for (int round = 0; round < 3; ++round) {
      AddMessages(recorder, round * 10, 10);
      writer.Flush();
    }
    platform::SetFileFaultHook(nullptr);
    EXPECT_FALSE(writer.Journaling());
    ASSERT_EQ(trace.lines.size(), 1u);
    EXPECT_EQ(trace.lines[0].rfind(std::string("Journal off: ") + row.reason, 0), 0u) << trace.lines[0];
  }
}

// A writer held up (here: inside its file system) while the game goes on
// stops the journal at the backlog bound, and says so once.
TEST_F(JournalTest, SaysOnceWhenTheBacklogStopsIt) {
  CapturedTrace trace;
  HostRecorder recorder(clock_, trace, bound_);
  recorder.set_diagnostics(true);
  JournalWriter writer(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(), Settings());
  std::mutex gate;
  std::unique_lock<std::mutex> closed(gate);
  std::promise<void> reached;
  std::atomic<bool> held{false};
  platform::SetFileFaultHook([&](platform::FileOperation operation) {
    if (operation == platform::FileOperation::kCreate && !held.exchange(true)) {
      reached.set_value();
      std::lock_guard<std::mutex> wait(gate);
    }
    return false;
  });
  ASSERT_TRUE(recorder.AddMsg("first", 5, 1));
  std::thread flusher([&writer] { writer.Flush(); });
  reached.get_future().wait();  // the writer is inside its first file creation
  std::string payload(kMaxPayload, 'x');
  for (int i = 0; i < 60000 && writer.Journaling(); ++i) ASSERT_TRUE(recorder.AddMsg(payload.data(), kMaxPayload, 1));
  recorder.AddMsg(payload.data(), kMaxPayload, 1);
  EXPECT_FALSE(writer.Journaling());
  closed.unlock();
  flusher.join();
  platform::SetFileFaultHook(nullptr);
  ASSERT_EQ(trace.lines.size(), 1u);
  EXPECT_EQ(trace.lines[0], "Journal off: its writer fell more than 64 MiB behind");
}

// Holds the writer inside its first file creation, which comes once it
// has read every change made so far; what comes after waits unread.
class HeldWriter {
 public:
  explicit HeldWriter(JournalWriter& writer) : closed_(gate_) {
    platform::SetFileFaultHook([this](platform::FileOperation operation) {
      if (operation == platform::FileOperation::kCreate && !held_.exchange(true)) {
        reached_.set_value();
        std::lock_guard<std::mutex> wait(gate_);
      }
      return false;
    });
    flusher_ = std::thread([&writer] { writer.Flush(); });
    reached_.get_future().wait();
  }
  ~HeldWriter() { Release(); }
  void Release() {
    if (!flusher_.joinable()) return;
    closed_.unlock();
    flusher_.join();
    platform::SetFileFaultHook(nullptr);
  }

 private:
  std::mutex gate_;
  std::unique_lock<std::mutex> closed_;
  std::promise<void> reached_;
  std::atomic<bool> held_{false};
  std::thread flusher_;
};

// The writer reads the records where the lists store them: a list cleared
// and filled again before the writer got to its records keeps their memory
// for the writer (ASan: nothing read after it is freed, nothing leaks).
TEST_F(JournalTest, AListClearedBeforeTheWriterReadItIsJournaledAsItWas) {
  HostRecorder recorder(clock_, trace_, bound_);
  JournalWriter writer(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(), Settings());
  recorder.AddStaticInfo("map", 3, 1);
  HeldWriter held(writer);
  AddMessages(recorder, 0, 3000);
  recorder.ClearKind(0);
  AddMessages(recorder, 5000, 3000);  // in the memory just let go of, unless the writer keeps it
  recorder.ClearKind(3);
  held.Release();
  writer.Flush();
  EXPECT_EQ(Recovered(ReadBytes(writer.CurrentPath())), ListsOf(recorder));
}

// Rounds cleared while the writer is stalled hand it a block each, however
// few records the round held: the 64 MiB rule counts that memory, so the
// journal stops instead of keeping a block per round for as long as the
// disk hangs (the game goes on in memory).
TEST_F(JournalTest, ClearsWhileTheWriterIsStalledStopTheJournalAtItsBound) {
  HostRecorder recorder(clock_, trace_, bound_);
  JournalWriter writer(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(), Settings());
  recorder.AddStaticInfo("map", 3, 1);
  HeldWriter held(writer);
  const int bound_in_blocks = static_cast<int>((JournalWriter::kMaxBacklog >> 16) + (1 << 4));  // + the MiB between looks
  int rounds = 0;
  for (; rounds < 3 * bound_in_blocks && writer.Journaling(); ++rounds) {
    recorder.AddMsg("m", 1, 1);
    recorder.ClearKind(0);
  }
  EXPECT_FALSE(writer.Journaling()) << "still journaling after " << rounds << " rounds of a 64 KiB block each";
  EXPECT_LE(rounds, bound_in_blocks + 1);
  EXPECT_EQ(recorder.list(RecordKind::kStaticInfo).count(), 1) << "the recording goes on";
  held.Release();
}

// A recording that ends while its writer has not read it (an exit() that
// cannot stop the writer) leaves the writer the records' memory. The
// writer is left as the library leaves it then.
TEST_F(JournalTest, ARecordingDestroyedBeforeTheWriterReadItIsJournaledAsItWas) {
  auto recorder = std::make_unique<HostRecorder>(clock_, trace_, bound_);
  static JournalWriter* left;
  JournalSettings settings = Settings();
  settings.interval_ms = 50;  // its thread ends soon after, not a minute later
  left = new JournalWriter(recorder->recording(), bound_, [](const std::string&) {}, settings);
  recorder->AddStaticInfo("map", 3, 1);
  HeldWriter held(*left);
  AddMessages(*recorder, 0, 3000);
  Lists lists = ListsOf(*recorder);
  recorder.reset();
  held.Release();
  left->Flush();
  EXPECT_EQ(Recovered(ReadBytes(left->CurrentPath())), lists);
  platform::WaitForLibraryThreads();  // the writer's thread ends once idle
}

// A writer whose barrier the system refuses cannot tell whether a change
// came as it ended: it stays for another round instead of ending.
TEST_F(JournalTest, AWriterWhoseBarrierIsRefusedStaysForAnotherRound) {
#if defined(_WIN32)
  GTEST_SKIP() << "WaitForLibraryThreads returns at once on Windows: the writer's end cannot be awaited";
#endif
  HostRecorder recorder(clock_, trace_, bound_);
  std::atomic<int> asked(0);
  platform::SetBarrierFaultHook([&] { return asked++ == 0; });
  {
    JournalSettings settings = Settings();
    settings.interval_ms = 50;  // idle rounds come soon
    JournalWriter writer(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(), settings);
    recorder.AddStaticInfo("map", 3, 1);
    writer.Flush();
    platform::WaitForLibraryThreads();  // the writer's thread ends once idle
    EXPECT_GE(asked.load(), 2) << "the writer ended on a refused barrier";
    recorder.ClearAll();
  }
  platform::SetBarrierFaultHook(nullptr);
}

// Records published to a writer that could not start are freed with the
// journal (ASan: nothing leaks).
TEST_F(JournalTest, AWriterThatNeverRanFreesWhatItWasHanded) {
  HostRecorder recorder(clock_, trace_, bound_);
  {
    JournalWriter writer(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(), Settings());
    platform::SetThreadFaultHook([] { return true; });
    recorder.AddStaticInfo("map", 3, 1);  // published; no writer to read it
    AddMessages(recorder, 0, 3000);
    recorder.ClearKind(4);
    platform::SetThreadFaultHook(nullptr);
    EXPECT_FALSE(writer.Journaling());
  }
  recorder.ClearAll();
}

// A saved game whose journal's name cannot be taken away leaves a file
// that holds no block: no start brings that game back.
TEST_F(JournalTest, AJournalThatCannotBeRemovedIsEmptied) {
  CapturedTrace trace;
  HostRecorder recorder(clock_, trace, bound_);
  recorder.set_diagnostics(true);
  JournalWriter writer(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(), Settings());
  AddMessages(recorder, 0, 10);
  writer.Flush();
  std::string path = writer.CurrentPath();
  platform::SetFileFaultHook([](platform::FileOperation operation) {
    return operation == platform::FileOperation::kRemove;
  });
  recorder.ClearKind(-1);
  platform::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadBytes(path), Bytes{});
  ASSERT_EQ(trace.lines.size(), 1u);
  EXPECT_EQ(trace.lines[0].rfind("Journal: cannot remove " + path, 0), 0u) << trace.lines[0];
}

// A journal asked for that cannot start says why, once, at load.
TEST_F(JournalTest, SaysWhyItCannotStart) {
  struct Row {
    const char* name;
    bool components;
    const char* folder;
    bool folder_setting;
    const char* reason;
  };
  const Row rows[] = {
      {"no components", false, "journal", false, "Journal off: no cipher bound to seal it with"},
      {"no folder", true, "", false, "Journal off: no journal folder"},
      {"folder setting unresolved", true, "", true, "Journal off: TAVLIN_JOURNAL_DIR cannot be made absolute"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CapturedTrace trace;
    HostRecorder recorder(clock_, trace, row.components ? bound_ : BoundComponents{});
    recorder.set_diagnostics(true);
    JournalSettings settings = Settings();
    if (row.folder[0] == '\0') settings.folder.clear();
    settings.folder_setting = row.folder_setting;
    JournalService service(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(), settings);
    recorder.AddMsg("m", 1, 1);
    ASSERT_EQ(trace.lines.size(), 1u);
    EXPECT_EQ(trace.lines[0].rfind(row.reason, 0), 0u) << trace.lines[0];
  }
}

}  // namespace
}  // namespace tavlin
