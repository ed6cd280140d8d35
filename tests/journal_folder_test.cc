// What a journal folder may hold, and what recovery must make of it: orphans
// sealed under another key, files left empty or torn by a crash, sparse and
// crafted files, another game's journals, links, two recoveries at once and
// a recovery ended at any step. Also the replay reader against a crafted
// section, and library threads whose body throws.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "allocation_faults.h"
#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "codec/sealing.h"
#include "frame/host_recorder.h"
#include "journal/journal_format.h"
#include "journal/journal_recovery.h"
#include "journal/journal_writer.h"
#include "platform/env.h"
#include "platform/test_hooks.h"
#include "replay_test_support.h"
#include "test_services.h"

namespace tavlin {
namespace {

using Outcome = RecoveredJournal::Outcome;
namespace fs = std::filesystem;

// No file may make recovery or a load hold more than this at once.
constexpr unsigned long long kMemoryBound = 16ull << 20;
constexpr uint64_t kTebibyte = 1ull << 40;

class JournalFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bound_ = BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace_);
    other_key_ = BindComponents(GetAppDirectory(), "another game's key", &trace_);
    ASSERT_NE(bound_.cipher, nullptr);
    ASSERT_NE(bound_.compressor, nullptr);
    folder_ = dir_.File("journal");
    fs::create_directories(folder_);
  }
  void TearDown() override {
    platform::SetFileFaultHook(nullptr);
    allocation_faults::LimitSize(0);
  }

  std::string InFolder(const std::string& name) const { return folder_ + platform::kPathSeparator + name; }
  std::string Recovered() const { return RecoveredFolderOf(folder_); }

  // A journal of `blocks` blocks of 10 messages each, as its writer left it.
  Bytes Journal(int blocks = 1) {
    HostRecorder recorder(clock_, trace_, bound_);
    JournalSettings settings;
    settings.enabled = true;
    settings.interval_ms = 60000;
    settings.folder = dir_.File("live");
    settings.host_name = "game";
    JournalWriter writer(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(), settings);
    for (int block = 0; block < blocks; ++block) {
      for (int i = 0; i < 10; ++i) {
        std::string text = "message " + std::to_string(block * 10 + i);
        recorder.AddMsg(text.data(), static_cast<uint32_t>(text.size()), 1);
      }
      writer.Flush();
    }
    Bytes bytes = ReadBytes(writer.CurrentPath());
    recorder.ClearAll();
    writer.Flush();
    return bytes;
  }

  static Bytes BlockHeaderOf(uint32_t sequence, uint32_t raw, uint32_t packed, uint32_t sealed) {
    Bytes bytes(kBlockHeaderSize);
    BlockHeader{sequence, 1700000000, raw, packed, sealed}.Encode(bytes.data());
    return bytes;
  }

  // A block whose seal holds, with a header stating `expansion` times its
  // packed size as its raw size.
  static Bytes SealedBlockStatingRaw(const BoundComponents& components, uint32_t expansion) {
    Bytes raw(kMaxBlockRawSize), packed, sealed;
    std::mt19937 random(7);
    for (uint8_t& byte : raw) byte = static_cast<uint8_t>(random());  // incompressible
    uint32_t packed_size = 0;
    EXPECT_TRUE(Seal(components, raw.data(), raw.size(), &packed, &sealed, kBlockHeaderSize, &packed_size).ok());
    BlockHeader{0, 1700000000, packed_size * expansion, packed_size,
                static_cast<uint32_t>(sealed.size() - kBlockHeaderSize)}
        .Encode(sealed.data());
    return sealed;
  }

  std::vector<RecoveredJournal> Recover(const BoundComponents& components, const std::string& host = "game") {
    RecoveryOptions options;
    options.host = host;
    return RecoverJournals(folder_, components, options);
  }

  std::vector<std::string> ReplaysMade() const {
    std::vector<std::string> names;
    platform::ListFiles(Recovered(), &names);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) {
                                 return name.size() < 4 || name.compare(name.size() - 4, 4, kReplaySuffix) != 0;
                               }),
                names.end());
    return names;
  }

  FakeClock clock_;
  SilentTrace trace_;
  BoundComponents bound_, other_key_;
  ScratchDir dir_;
  std::string folder_;

 public:
  std::unique_ptr<platform::WritableFile> held_;  // a journal its game still writes
};

struct FileRow {
  const char* what;
  std::function<void(JournalFolderTest&, const std::string& path)> make;
  Outcome outcome;
  bool kept;    // the file is still there afterwards
  int replays;  // replays made
};

// One file in the folder, recovered at a game's start: what becomes of it,
// with memory bounded whatever it states.
TEST_F(JournalFolderTest, EachFileIsRecoveredKeptOrRemovedAsItMust) {
  Bytes journal = Journal(2);
  Bytes header(journal.begin(), journal.begin() + kJournalFileHeaderSize);
  Bytes first_block(journal.begin(), journal.begin() + kJournalFileHeaderSize + kBlockHeaderSize +
                                         LoadLE32(journal.data() + kJournalFileHeaderSize + 20));
  auto write = [](const Bytes& bytes) {
    return [bytes](JournalFolderTest&, const std::string& path) { WriteBytes(path, bytes); };
  };
  auto sparse = [](const Bytes& bytes) {
    return [bytes](JournalFolderTest&, const std::string& path) {
      WriteBytes(path, bytes);
      // A hole up to the last byte: no disk space used.
      std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
      file.seekp(static_cast<std::streamoff>(kTebibyte - 1));
      file.put('\0');
      ASSERT_TRUE(file.good());
    };
  };
  const std::vector<FileRow> rows = {
      {"a whole journal", write(journal), Outcome::kRecovered, false, 1},
      {"zero bytes (crash before the header)", write({}), Outcome::kEmpty, false, 0},
      {"a torn header", write(Bytes(header.begin(), header.begin() + 10)), Outcome::kEmpty, false, 0},
      {"a header alone", write(header), Outcome::kEmpty, false, 0},
      {"a torn first block", write(Bytes(journal.begin(), journal.begin() + kJournalFileHeaderSize + 30)),
       Outcome::kEmpty, false, 0},
      {"a short file that is no journal", write({'n', 'o'}), Outcome::kNotJournal, true, 0},
      {"1 TiB of holes", sparse({}), Outcome::kNotJournal, true, 0},
      {"a journal followed by 1 TiB of holes", sparse(first_block), Outcome::kRecovered, false, 1},
      {"a crafted 4 MiB block of expansion 1032",
       write(Concat({header, BlockHeaderOf(0, 4000000u * 1032, 4000000, 4000000), Bytes(4000000, 0x5A)})),
       Outcome::kSealedElsewhere, true, 0},
      {"a block sealed under the key stating a raw size of 1032 times its packed one",
       write(Concat({header, SealedBlockStatingRaw(bound_, 1032)})), Outcome::kSealedElsewhere, true, 0},
      {"a block stating a sealed size near 4 GiB in 1 TiB of holes",
       sparse(Concat({header, BlockHeaderOf(0, 100, 100, 0xFFFFFFE8u)})), Outcome::kSealedElsewhere, true, 0},
      // On a 32-bit target the next offset would wrap onto this block.
      {"a sealed size of 2^32 - 24 after a good block",
       write(Concat({first_block, BlockHeaderOf(1, 100, 100, 0xFFFFFFE8u), Bytes(64, 0)})), Outcome::kRecovered, false,
       1},
      {"held by a running game",
       [](JournalFolderTest& test, const std::string& path) { test.held_ = platform::CreateLockedFile(path); },
       Outcome::kLive, true, 0},
      {"a journal that cannot be opened (not held: failed, never taken for live)",
       [journal](JournalFolderTest&, const std::string& path) {
         WriteBytes(path, journal);
         platform::SetFileFaultHook([](platform::FileOperation operation) {
           return operation == platform::FileOperation::kOpen;
         });
       },
       Outcome::kFailed, true, 0},
  };
  for (const FileRow& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    std::string path = InFolder("game-4242-1.tvj");
    row.make(*this, path);
    allocation_faults::ResetLargest();
    allocation_faults::LimitSize(kMemoryBound);
    std::vector<RecoveredJournal> results = Recover(bound_);
    platform::SetFileFaultHook(nullptr);
    allocation_faults::LimitSize(0);
    EXPECT_LE(allocation_faults::Largest(), kMemoryBound);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, row.outcome) << results[0].why;
    EXPECT_EQ(platform::PathExists(path), row.kept);
    EXPECT_EQ(ReplaysMade().size(), static_cast<size_t>(row.replays));
    held_.reset();
  }
}

// A journal sealed under another game's key is kept and named, never
// taken for empty; the right key recovers it later.
TEST_F(JournalFolderTest, AJournalUnderAnotherKeyWaitsForItsKey) {
  WriteBytes(InFolder("game-7-1.tvj"), Journal());
  std::vector<RecoveredJournal> results = Recover(other_key_);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, Outcome::kSealedElsewhere);
  EXPECT_TRUE(platform::PathExists(InFolder("game-7-1.tvj")));

  results = Recover(bound_);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, Outcome::kRecovered);
  EXPECT_EQ(results[0].counts[2], 10);
}

// A game's start takes only its own journals (its executable's name in
// any case on Windows, whose names ignore case); the tool takes them all.
TEST_F(JournalFolderTest, AGameTakesOnlyItsOwnJournals) {
  Bytes journal = Journal();
  WriteBytes(InFolder("game-1-1.tvj"), journal);
  WriteBytes(InFolder("GAME-2-1.tvj"), journal);
  WriteBytes(InFolder("gamefour-1-1.tvj"), journal);
  WriteBytes(InFolder("game_x-1-1.tvj"), journal);
  std::vector<RecoveredJournal> results = Recover(bound_);
  std::vector<std::string> taken;
  for (const RecoveredJournal& result : results) taken.push_back(result.journal);
  std::sort(taken.begin(), taken.end());
  if (platform::kNamesIgnoreCase) {
    EXPECT_EQ(taken, (std::vector<std::string>{"GAME-2-1.tvj", "game-1-1.tvj"}));
  } else {
    EXPECT_EQ(taken, std::vector<std::string>{"game-1-1.tvj"});
  }
  EXPECT_EQ(Recover(bound_, "").size(), platform::kNamesIgnoreCase ? 2u : 3u);
}

// A journal whose records would take more than a start may hold fails
// before they are read in, is set aside so that no start retries it, and
// waits for the tool, which takes it under its own bound.
TEST_F(JournalFolderTest, AJournalPastTheStartsBudgetWaitsForTheTool) {
  WriteBytes(InFolder("game-6-1.tvj"), Journal(3));
  RecoveryOptions start;
  start.host = "game";
  start.set_aside_failures = true;
  start.max_record_bytes = 400;  // more than one block's 10 records, fewer than three's
  std::vector<RecoveredJournal> results = RecoverJournals(folder_, bound_, start);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, Outcome::kFailed);
  EXPECT_TRUE(results[0].contents.over_budget);
  EXPECT_GE(results[0].contents.good_blocks, 1u);
  EXPECT_LT(results[0].contents.good_blocks, 3u);
  EXPECT_EQ(results[0].set_aside, "game-6-1.failed.tvj");
  EXPECT_TRUE(platform::PathExists(InFolder("game-6-1.failed.tvj")));
  EXPECT_TRUE(RecoverJournals(folder_, bound_, start).empty());  // the next start skips it

  results = Recover(bound_, "");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, Outcome::kRecovered) << results[0].why;
  EXPECT_EQ(results[0].counts[2], 30);
  ASSERT_EQ(ReplaysMade().size(), 1u);
  EXPECT_EQ(ReplaysMade()[0].compare(0, 5, "game-"), 0);
}

// Pids repeat (containers): a journal of the same name and last block time
// as one recovered before is another game, and gets a replay of its own.
TEST_F(JournalFolderTest, AJournalOfAReusedNameGetsItsOwnReplay) {
  WriteBytes(InFolder("game-1-1.tvj"), Journal());
  ASSERT_EQ(Recover(bound_).at(0).outcome, Outcome::kRecovered);
  WriteBytes(InFolder("game-1-1.tvj"), Journal(2));
  std::vector<RecoveredJournal> results = Recover(bound_);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, Outcome::kRecovered);
  EXPECT_EQ(ReplaysMade().size(), 2u);
}

// Two recoveries at once: the second runs while the first is about to
// write its replay. The journal is still held, so exactly one replay.
TEST_F(JournalFolderTest, TwoRecoveriesAtOnceMakeOneReplay) {
  WriteBytes(InFolder("game-9-1.tvj"), Journal());
  std::vector<RecoveredJournal> second;
  bool ran = false;
  platform::SetFileFaultHook([&](platform::FileOperation operation) {
    if (operation == platform::FileOperation::kCreate && !ran) {
      ran = true;
      second = Recover(bound_);
    }
    return false;
  });
  std::vector<RecoveredJournal> first = Recover(bound_);
  platform::SetFileFaultHook(nullptr);
  ASSERT_TRUE(ran);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].outcome, Outcome::kRecovered);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].outcome, Outcome::kLive);
  EXPECT_EQ(ReplaysMade().size(), 1u);
}

// A recovery that ends at any step (every file operation failing in turn,
// as a crash there would leave things) and a rerun: one replay per game,
// and no journal left.
TEST_F(JournalFolderTest, ARerunAfterAnEndAtAnyStepGivesOneReplay) {
  using Op = platform::FileOperation;
  Bytes journal = Journal(3), other = Journal(3);
  for (Op failing : {Op::kOpen, Op::kSize, Op::kRead, Op::kCreate, Op::kWrite, Op::kSync, Op::kReplace, Op::kRemove}) {
    SCOPED_TRACE(static_cast<int>(failing));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    WriteBytes(InFolder("game-11-1.tvj"), journal);
    WriteBytes(InFolder("game-12-1.tvj"), other);
    platform::SetFileFaultHook([failing](Op operation) { return operation == failing; });
    Recover(bound_);
    platform::SetFileFaultHook(nullptr);
    std::vector<RecoveredJournal> rerun = Recover(bound_);
    for (const RecoveredJournal& result : rerun) EXPECT_EQ(result.outcome, Outcome::kRecovered) << result.why;
    EXPECT_EQ(ReplaysMade().size(), 2u);
    EXPECT_FALSE(platform::PathExists(InFolder("game-11-1.tvj")));
    EXPECT_FALSE(platform::PathExists(InFolder("game-12-1.tvj")));
  }
}

// The library unloads in the middle of a journal, or once it was read
// whole: recovery stops between blocks, or before writing the replay, and
// leaves the journal for the next start.
TEST_F(JournalFolderTest, RecoveryStopsBetweenBlocksAndBeforeTheReplay) {
  // A block's header and its body are a read each, after the file's header.
  for (int blocks : {4, 1}) {
    SCOPED_TRACE(blocks);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    WriteBytes(InFolder("game-5-1.tvj"), Journal(blocks));
    std::atomic<bool> stop{false};
    int reads = 0;
    platform::SetFileFaultHook([&](platform::FileOperation operation) {
      if (operation == platform::FileOperation::kRead && ++reads == 3) stop = true;  // the first block's body
      return false;
    });
    RecoveryOptions options;
    options.stop = &stop;
    EXPECT_TRUE(RecoverJournals(folder_, bound_, options).empty());
    platform::SetFileFaultHook(nullptr);
    EXPECT_TRUE(platform::PathExists(InFolder("game-5-1.tvj")));
    EXPECT_TRUE(ReplaysMade().empty());
  }
}

#if !defined(_WIN32)
// Between one recovery's open of a journal and its lock, another recovers
// and removes it, and a new game's journal takes the name: the first
// recovery takes neither the removed file nor the new one.
TEST_F(JournalFolderTest, AJournalRemovedBetweenOpenAndLockIsGone) {
  WriteBytes(InFolder("game-8-1.tvj"), Journal());
  Bytes next = Journal(2);
  std::vector<RecoveredJournal> second;
  bool ran = false;
  platform::SetFileFaultHook([&](platform::FileOperation operation) {
    if (operation == platform::FileOperation::kLock && !ran) {
      ran = true;
      second = Recover(bound_);
      WriteBytes(InFolder("game-8-1.tvj"), next);
    }
    return false;
  });
  std::vector<RecoveredJournal> first = Recover(bound_);
  platform::SetFileFaultHook(nullptr);
  ASSERT_TRUE(ran);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].outcome, Outcome::kRecovered);
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(ReadBytes(InFolder("game-8-1.tvj")), next);
  EXPECT_EQ(ReplaysMade().size(), 1u);
}

// Replays of a user's games are the user's alone, and a `recovered` entry
// that is a link is never followed out of the folder.
TEST_F(JournalFolderTest, RecoveredReplaysStayPrivateAndInside) {
  WriteBytes(InFolder("game-3-1.tvj"), Journal());
  ASSERT_EQ(Recover(bound_).at(0).outcome, Outcome::kRecovered);
  fs::perms others = fs::perms::group_all | fs::perms::others_all;
  EXPECT_EQ(fs::status(Recovered()).permissions() & others, fs::perms::none);
  ASSERT_EQ(ReplaysMade().size(), 1u);
  EXPECT_EQ(fs::status(Recovered() + "/" + ReplaysMade()[0]).permissions() & others, fs::perms::none);

  fs::remove_all(Recovered());
  std::string elsewhere = dir_.File("elsewhere");
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, Recovered());
  WriteBytes(InFolder("game-3-1.tvj"), Journal());
  EXPECT_EQ(Recover(bound_).at(0).outcome, Outcome::kFailed);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(platform::PathExists(InFolder("game-3-1.tvj")));
}
#endif

// A crafted section whose seal is wrong costs no memory for the raw size
// it states: the seal is checked first.
TEST_F(JournalFolderTest, TheReaderChecksTheSealBeforeAllocating) {
  const uint32_t sealed = 4000000;
  std::string path = dir_.File("crafted.tvr");
  WriteBytes(path, Concat({Header(0, 0, 1 << 30), Section(Bytes(sealed, 0x5A), sealed * 1032, sealed, sealed)}));
  HostRecorder recorder(clock_, trace_, bound_);
  recorder.set_open_gate_length(1);
  LoadReport report;
  allocation_faults::ResetLargest();
  allocation_faults::LimitSize(kMemoryBound);
  EXPECT_FALSE(recorder.Load(path, &report).ok());
  allocation_faults::LimitSize(0);
  EXPECT_EQ(report.outcome, LoadOutcome::kDecryptFailed);
  EXPECT_LE(allocation_faults::Largest(), kMemoryBound);
}

// An exception from a library thread's body ends that body, never the
// host's process: the body's locals are unwound.
TEST(LibraryThreadTest, AThrowingBodyEndsOnlyItself) {
  std::mutex mutex;
  std::condition_variable unwound;
  bool done = false;
  struct Signal {
    std::mutex& mutex;
    std::condition_variable& unwound;
    bool& done;
    ~Signal() {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      unwound.notify_all();
    }
  };
  ASSERT_TRUE(platform::StartLibraryThread([&] {
    Signal signal{mutex, unwound, done};
    throw std::runtime_error("from the body");
  }));
  std::unique_lock<std::mutex> lock(mutex);
  unwound.wait(lock, [&] { return done; });
  lock.unlock();
  platform::WaitForLibraryThreads();
}

// Work that throws on the helper threads and the caller's alike reaches
// the caller, after every thread is joined.
TEST(LibraryThreadTest, WorkThatThrowsReachesTheCaller) {
  std::atomic<int> started{0};
  EXPECT_THROW(platform::RunInParallel(64, 4,
                                       [&](size_t) {
                                         ++started;
                                         throw std::runtime_error("from the work");
                                       }),
               std::runtime_error);
  EXPECT_LE(started.load(), 4);
}

}  // namespace
}  // namespace tavlin
