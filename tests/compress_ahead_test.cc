// Sections compressed during the game come out byte for byte as the
// compressor writes them at the save: for lists of every shape, across the
// chunk cuts, after clears and opens, and when no thread may start.
#include "replay/compress_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "allocation_faults.h"
#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "frame/host_recorder.h"
#include "journal/journal_writer.h"
#include "platform/env.h"
#include "platform/test_hooks.h"
#include "replay/replay_writer.h"
#include "replay_test_support.h"
#include "test_services.h"

namespace tavlin {
namespace {

constexpr uint32_t kChunk = 256u << 10;  // the compressor's chunk length
constexpr uint32_t kEntryOverhead = 32;  // frame and head

// Game-like payload bytes: small counters with some noise.
std::string Payload(uint32_t seed, uint32_t length) {
  std::string payload(length, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (uint32_t i = 0; i < length; ++i) {
    state = state * 1103515245u + 12345u;
    payload[i] = static_cast<char>(i % 5 == 0 ? state >> 24 : (seed + i / 8) % 11);
  }
  return payload;
}

// Payload lengths of a list: `count` records of `length`, or of varied
// lengths up to a full payload when `length` is kVaried.
constexpr uint32_t kVaried = UINT32_MAX;
struct Records {
  RecordKind kind;
  uint32_t count;
  uint32_t length;
};

class CompressAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The compressor cuts long sections only with more than one thread.
    platform::WriteSetting("TAVLIN_COMPRESS_THREADS", "2");
    StartAfresh();
    ASSERT_NE(recorder_->components().compressor, nullptr);
    ASSERT_TRUE(CompressAhead::Possible(recorder_->components()));
    ASSERT_EQ(recorder_->components().chunk_compressor->ChunkLength(), kChunk);
  }
  // A new recorder (a new time base) compressing ahead.
  void StartAfresh() {
    ahead_.reset();
    recorder_.reset(new HostRecorder(clock_, trace_, BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace_)));
    ahead_.reset(new CompressAhead(recorder_->recording(), recorder_->components()));
  }
  void TearDown() override {
    ahead_.reset();
    platform::SetThreadFaultHook(nullptr);
    platform::WriteSetting("TAVLIN_COMPRESS_THREADS", "");
  }

  void Record(HostRecorder& recorder, const std::vector<Records>& runs) {
    for (const Records& run : runs) {
      for (uint32_t i = 0; i < run.count; ++i) {
        uint32_t length = run.length == kVaried ? (i % 20 == 0 ? 200 + next_seed_ % 1081 : next_seed_ % 136)
                                                : run.length;
        std::string payload = Payload(next_seed_++, length);
        clock_.Advance(i % 3);
        bool added = run.kind == RecordKind::kMsg       ? recorder.AddMsg(payload.data(), length, i % 9)
                     : run.kind == RecordKind::kMsgPlus ? recorder.AddMsgPlus(payload.data(), length)
                                                        : recorder.AddStaticInfo(payload.data(), length, 4);
        ASSERT_TRUE(added);
      }
    }
  }

  // What the compressor writes for the list's entries at a save.
  Bytes Whole(RecordKind kind) {
    const RecordList& list = recorder_->list(kind);
    uint64_t raw_size = EntriesSize(list);
    Bytes raw = EncodeEntries(list, raw_size);
    Bytes packed(CompressCapacity(raw_size));
    uint32_t length = static_cast<uint32_t>(packed.size());
    recorder_->components().compressor->Compress(packed.data(), &length, raw.data(), static_cast<uint32_t>(raw.size()));
    EXPECT_GT(length, 0u);
    packed.resize(length);
    return packed;
  }

  // The same from what was compressed ahead; fails the test when it cannot.
  Bytes Ahead(RecordKind kind) {
    uint64_t raw_size = EntriesSize(recorder_->list(kind));
    Bytes packed;
    EXPECT_TRUE(ahead_->Section(kind, raw_size, CompressCapacity(raw_size), &packed));
    return packed;
  }

  void ExpectSameStreams(RecordKind kind) {
    Bytes ahead = Ahead(kind);
    Bytes whole = Whole(kind);
    ASSERT_FALSE(ahead.empty());
    EXPECT_EQ(ahead.size(), whole.size());
    EXPECT_TRUE(ahead == whole);
  }

  FakeClock clock_;
  SilentTrace trace_;
  std::unique_ptr<HostRecorder> recorder_;
  std::unique_ptr<CompressAhead> ahead_;
  uint32_t next_seed_ = 1;
};

// Entries of 256 bytes put the cuts between two records; varied ones put
// records across them; a last chunk of one entry, of a whole chunk, and
// several lists at once.
TEST_F(CompressAheadTest, SameStreamForEveryListShape) {
  const uint32_t per_chunk = kChunk / 256;
  struct Shape {
    const char* name;
    std::vector<Records> runs;
    bool wait_for_thread;
  } shapes[] = {
      {"varied, records across every cut", {{RecordKind::kMsg, 40000, kVaried}}, true},
      {"varied, saved while the thread works", {{RecordKind::kMsg, 40000, kVaried}}, false},
      {"cuts between records, two whole chunks", {{RecordKind::kMsg, 2 * per_chunk, 224}}, true},
      {"cuts between records, one entry more", {{RecordKind::kMsg, 3 * per_chunk, 224}, {RecordKind::kMsg, 1, 0}},
       true},
      {"full payloads", {{RecordKind::kMsg, 3000, kMaxPayload}}, true},
      {"all three lists",
       {{RecordKind::kStaticInfo, 900, kMaxPayload}, {RecordKind::kMsgPlus, 30000, 40}, {RecordKind::kMsg, 20000, kVaried}},
       true},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    Record(*recorder_, shape.runs);
    if (shape.wait_for_thread) ahead_->WaitIdle();
    for (RecordKind kind : kSectionOrder) {
      if (EntriesSize(recorder_->list(kind)) > kChunk) ExpectSameStreams(kind);
    }
    recorder_->ClearAll();
  }
  EXPECT_GT(ahead_->chunks_ahead(), 10u);
}

// A section of one chunk or less is the compressor's whole to make.
TEST_F(CompressAheadTest, OneChunkOrLessIsLeftToTheCompressor) {
  Record(*recorder_, {{RecordKind::kMsg, kChunk / 256, 224}});
  Bytes packed;
  EXPECT_FALSE(ahead_->Section(RecordKind::kMsg, kChunk, CompressCapacity(kChunk), &packed));
  Record(*recorder_, {{RecordKind::kMsg, 1, 0}});
  ExpectSameStreams(RecordKind::kMsg);
}

// What was compressed before a clear or an open never reaches the stream.
TEST_F(CompressAheadTest, ClearsAndOpensDiscardWhatWasDoneAhead) {
  ScratchDir dir;
  std::string saved = dir.File("game");
  {
    HostRecorder other(clock_, trace_, BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace_));
    Record(other, {{RecordKind::kStaticInfo, 3, 10}, {RecordKind::kMsg, 30000, kVaried}});
    ASSERT_TRUE(other.Save(saved).ok());
  }
  struct Step {
    const char* name;
    void (*change)(HostRecorder&, const std::string&);
  } steps[] = {
      {"clear of the list", [](HostRecorder& r, const std::string&) { r.recording().ClearList(RecordKind::kMsg); }},
      {"clear of a round", [](HostRecorder& r, const std::string&) { r.ClearRound(); }},
      {"clear of everything", [](HostRecorder& r, const std::string&) { r.ClearKind(9); }},
      {"open", [](HostRecorder& r, const std::string& file) { ASSERT_TRUE(r.Load(file + ".tvr").ok()); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Record(*recorder_, {{RecordKind::kMsg, 30000, kVaried}});
    ahead_->WaitIdle();
    step.change(*recorder_, saved);
    Record(*recorder_, {{RecordKind::kMsg, 25000, kVaried}});
    ahead_->WaitIdle();
    ExpectSameStreams(RecordKind::kMsg);
    recorder_->ClearAll();
  }
}

// Holds the compressing thread at its first chunk, before it reads the
// records, until Release().
class FirstChunkHold {
 public:
  explicit FirstChunkHold(CompressAhead& ahead) {
    ahead.set_chunk_gate([this] {
      if (!first_.exchange(false)) return;
      held_.set_value();
      released_.wait();
    });
  }
  void WaitUntilHeld() { held_.get_future().wait(); }
  void Release() { release_.set_value(); }

 private:
  std::promise<void> held_;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<bool> first_{true};
};

// A clear while the thread is about to read a chunk's records leaves it
// their memory (a fault here shows as a use after free under
// AddressSanitizer), and nothing it made of them reaches a later save.
TEST_F(CompressAheadTest, ClearWhileTheThreadReadsRecordsKeepsThemForIt) {
  FirstChunkHold hold(*ahead_);
  Record(*recorder_, {{RecordKind::kMsg, 2 * kChunk / 256 + 7, 224}});
  hold.WaitUntilHeld();
  recorder_->ClearAll();
  // New records, likely where the old ones stood had they been freed.
  Record(*recorder_, {{RecordKind::kMsg, 3 * kChunk / 256 + 7, 224}});
  hold.Release();
  ahead_->WaitIdle();
  ExpectSameStreams(RecordKind::kMsg);
}

// An exit() run on a library thread (a crash handler there) cannot wait
// for the compressing thread, and the recording ends under it: the records
// the thread is gathering must outlive it (a fault here shows as a use
// after free under AddressSanitizer). The library's static destructors do
// what the library thread below does.
TEST_F(CompressAheadTest, ExitOnALibraryThreadLeavesTheThreadItsRecords) {
  // Deleting it ends the thread, however long it would stay.
  ahead_->set_linger(std::chrono::hours(1));
  FirstChunkHold hold(*ahead_);
  Record(*recorder_, {{RecordKind::kMsg, kChunk / 256 + 7, 224}});
  hold.WaitUntilHeld();
  CompressAhead* left = ahead_.get();
  std::promise<void> exited;
  ASSERT_TRUE(platform::StartLibraryThread([&] {
    CompressAhead::Dispose(std::move(ahead_));
    recorder_.reset();
    exited.set_value();
  }));
  exited.get_future().wait();
  hold.Release();
  left->WaitIdle();
  EXPECT_EQ(left->chunks_ahead(), 1u);
  delete left;  // what the process would never get to
}

// With the journal on too, a clear while the thread gathers leaves each a
// share of the list's memory: the thread's through the last record, the
// journal's writer's through the last record it was told of, which is all
// its 64 MiB rule counts. Once the thread is done, a writer that has not
// come for its share (stalled, or never started as here) keeps only that.
TEST_F(CompressAheadTest, ClearWithTheJournalOnLeavesTheWriterOnlyWhatItCounts) {
  ScratchDir dir;
  ahead_.reset();
  recorder_.reset(new HostRecorder(clock_, trace_, BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace_)));
  JournalSettings settings;
  settings.enabled = true;
  settings.folder = dir.File("journal");
  settings.host_name = "game";
  JournalWriter writer(recorder_->recording(), recorder_->components(), [](const std::string&) {}, settings);
  ahead_.reset(new CompressAhead(recorder_->recording(), recorder_->components()));
  // The journal's writer, the first thread asked for, cannot start: the
  // journal stops after its first record, which stays in its stream.
  std::atomic<int> starts(0);
  platform::SetThreadFaultHook([&] { return starts++ == 0; });
  Record(*recorder_, {{RecordKind::kMsg, 1, 224}});
  EXPECT_FALSE(writer.Journaling());

  FirstChunkHold hold(*ahead_);
  Record(*recorder_, {{RecordKind::kMsg, 12 * kChunk / 256, 224}});  // 48 blocks of 64 KiB
  hold.WaitUntilHeld();
  long before = allocation_faults::Live();
  recorder_->ClearKind(0);
  hold.Release();
  ahead_->WaitIdle();
  EXPECT_GT(before - allocation_faults::Live(), 40) << "the writer keeps the blocks it did not count";
  ahead_->Stop();  // the writer goes first; it frees its share then
}

// No thread: the save compresses every chunk itself. A thread that stays
// away longer than the memory bound allows makes the list give up until it
// is cleared; the save then compresses it whole.
TEST_F(CompressAheadTest, ThreadRefusedMeansTheSaveDoesTheWork) {
  int refused = 0;
  platform::SetThreadFaultHook([&] {
    ++refused;
    return true;
  });
  Record(*recorder_, {{RecordKind::kMsg, 3 * kChunk / 256 + 7, 224}});
  ahead_->WaitIdle();
  EXPECT_GT(refused, 0);
  ExpectSameStreams(RecordKind::kMsg);
  EXPECT_EQ(ahead_->chunks_ahead(), 0u);
  EXPECT_EQ(ahead_->chunks_at_save(), 3u);

  recorder_->ClearAll();
  Record(*recorder_, {{RecordKind::kMsg, (CompressAhead::kMaxWaiting + 2) * kChunk / 256, 224}});
  uint64_t raw_size = EntriesSize(recorder_->list(RecordKind::kMsg));
  Bytes packed;
  EXPECT_FALSE(ahead_->Section(RecordKind::kMsg, raw_size, CompressCapacity(raw_size), &packed));

  recorder_->ClearAll();
  Record(*recorder_, {{RecordKind::kMsg, 2 * kChunk / 256 + 1, 224}});
  ExpectSameStreams(RecordKind::kMsg);
}

// A compressor that no longer cuts (its thread setting changed) writes one
// stream, which the chunks cannot give.
TEST_F(CompressAheadTest, CompressorThatStoppedCuttingIsLeftToItself) {
  Record(*recorder_, {{RecordKind::kMsg, 3 * kChunk / 256, 224}});
  platform::WriteSetting("TAVLIN_COMPRESS_THREADS", "1");
  EXPECT_FALSE(CompressAhead::Possible(recorder_->components()));
  uint64_t raw_size = EntriesSize(recorder_->list(RecordKind::kMsg));
  Bytes packed;
  EXPECT_FALSE(ahead_->Section(RecordKind::kMsg, raw_size, CompressCapacity(raw_size), &packed));
}

// The files of one game saved with and without compressing ahead hold the
// same compressed sections; only the cipher's nonces differ. With the
// thread refused, the save itself compresses the chunks it took.
TEST_F(CompressAheadTest, SavedFileHoldsTheSameSections) {
  for (bool refuse_thread : {false, true}) {
    SCOPED_TRACE(refuse_thread ? "thread refused" : "thread allowed");
    if (refuse_thread) platform::SetThreadFaultHook([] { return true; });
    StartAfresh();
    ScratchDir dir;
    HostRecorder plain(clock_, trace_, BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace_));
    std::vector<Records> game = {{RecordKind::kStaticInfo, 50, 100}, {RecordKind::kMsgPlus, 2000, 60},
                                 {RecordKind::kMsg, 45000, kVaried}};
    uint32_t seed = next_seed_;
    Record(*recorder_, game);
    next_seed_ = seed;
    Record(plain, game);
    ahead_->WaitIdle();
    ASSERT_TRUE(recorder_->Save(dir.File("ahead"), AheadOf(ahead_.get())).ok());
    ASSERT_TRUE(plain.Save(dir.File("plain")).ok());
    EXPECT_EQ(ahead_->chunks_at_save() > 0, refuse_thread);

    Bytes files[] = {ReadBytes(dir.File("ahead.tvr")), ReadBytes(dir.File("plain.tvr"))};
    ASSERT_EQ(files[0].size(), files[1].size());
    ICipher& cipher = *recorder_->components().cipher;
    size_t at[] = {kReplayHeaderSize, kReplayHeaderSize};
    for (int section = 0; section < 3; ++section) {
      Bytes packed[2];
      for (int i = 0; i < 2; ++i) {
        ASSERT_LE(at[i] + kSectionHeaderSize, files[i].size());
        SectionHeader header = SectionHeader::Decode(files[i].data() + at[i]);
        at[i] += kSectionHeaderSize;
        packed[i].resize(header.packedSize);
        uint32_t length = header.packedSize;
        cipher.Decrypt(files[i].data() + at[i], header.sealedSize, "lanternfieldsoup", packed[i].data(), &length);
        EXPECT_EQ(length, header.packedSize);
        at[i] += header.sealedSize;
      }
      EXPECT_TRUE(packed[0] == packed[1]) << "section " << section;
    }
  }
}

// A save that waits for the chunk the thread holds, while compressing the
// ones the thread has not begun itself.
TEST_F(CompressAheadTest, SaveWaitsForTheChunkTheThreadHolds) {
  std::promise<void> held;
  std::atomic<bool> first(true);
  // Lets the chunk go only once the save has compressed its own, which it
  // does before it waits.
  ahead_->set_chunk_gate([&] {
    if (!first.exchange(false)) return;
    held.set_value();
    while (ahead_->chunks_at_save() == 0) std::this_thread::yield();
  });
  Record(*recorder_, {{RecordKind::kMsg, 3 * kChunk / 256 + 7, 224}});
  held.get_future().wait();
  ExpectSameStreams(RecordKind::kMsg);
  EXPECT_EQ(ahead_->chunks_at_save(), 2u);
  ahead_->WaitIdle();
  EXPECT_EQ(ahead_->chunks_ahead(), 1u);
}

// Counts the compressor's calls at work at once.
class OverlapCountingCompressor final : public ICompressor {
 public:
  explicit OverlapCountingCompressor(ICompressor* inner) : inner_(inner) {}
  const char* Name() override { return inner_->Name(); }
  uint32_t Version() override { return inner_->Version(); }
  int Compress(uint8_t* destination, uint32_t* length, const uint8_t* source, uint32_t source_length) override {
    int now = ++at_work_;
    for (int most = most_; now > most && !most_.compare_exchange_weak(most, now);) {
    }
    int result = inner_->Compress(destination, length, source, source_length);
    --at_work_;
    return result;
  }
  int Uncompress(uint8_t* destination, uint32_t* length, const uint8_t* source, uint32_t source_length) override {
    return inner_->Uncompress(destination, length, source, source_length);
  }
  int most() const { return most_; }

 private:
  ICompressor* inner_;
  std::atomic<int> at_work_{0};
  std::atomic<int> most_{0};
};

// Lists that gave up are compressed whole at the save, each over every
// processor and with a staged copy of its entries: one after another,
// never side by side as the lists compressed ahead are.
TEST_F(CompressAheadTest, ListsCompressedWholeAtTheSaveGoOneAfterAnother) {
  BoundComponents components = BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace_);
  OverlapCountingCompressor counting(components.compressor);
  components.compressor = &counting;
  ahead_.reset();
  recorder_.reset(new HostRecorder(clock_, trace_, components));
  ahead_.reset(new CompressAhead(recorder_->recording(), recorder_->components()));
  // No thread while recording: more chunks wait than the bound allows.
  std::atomic<bool> refuse(true);
  platform::SetThreadFaultHook([&] { return refuse.load(); });
  const uint32_t beyond = (CompressAhead::kMaxWaiting + 2) * kChunk / 256;
  Record(*recorder_, {{RecordKind::kMsg, beyond, 224}, {RecordKind::kMsgPlus, beyond, 224}});
  refuse = false;
  ScratchDir dir;
  ASSERT_TRUE(recorder_->Save(dir.File("game"), AheadOf(ahead_.get())).ok());
  EXPECT_EQ(counting.most(), 1);
}

// The thread stays for the next chunk instead of ending with each, so only
// the first chunk starts it. A lone chunk handed to it then wakes nothing:
// the thread finds it by looking. Stopping ends it at once, however long
// it would have stayed.
TEST_F(CompressAheadTest, ThreadStaysForTheNextChunkUntilStopped) {
  ahead_->set_linger(std::chrono::hours(1));
  std::atomic<int> starts(0);
  platform::SetThreadFaultHook([&] {
    ++starts;
    return false;
  });
  Record(*recorder_, {{RecordKind::kMsg, 3 * kChunk / 256 + 7, 224}});
  ahead_->WaitIdle();
  Record(*recorder_, {{RecordKind::kMsg, kChunk / 256, 224}});
  ahead_->WaitIdle();
  EXPECT_EQ(ahead_->chunks_ahead(), 4u);
  Record(*recorder_, {{RecordKind::kMsg, 2 * kChunk / 256, 224}});
  ahead_->WaitIdle();
  EXPECT_EQ(starts.load(), 1);
  EXPECT_EQ(ahead_->chunks_ahead(), 6u);
  ahead_.reset();
  platform::WaitForLibraryThreads();
}

// An allocation failing anywhere while records are noted (the first
// chunk's note, a hand-over, a run) makes the list give up and be
// compressed whole at the save; what is compressed ahead is never a stream
// with records missing or out of place.
TEST_F(CompressAheadTest, AllocationFailureWhileRecordingLosesNothing) {
  platform::SetThreadFaultHook([] { return true; });  // no thread: every allocation is this one's
  std::vector<std::string> payloads;
  for (uint32_t i = 0; i < 2 * kChunk / 256 + 7; ++i) payloads.push_back(Payload(i + 1, 224));
  bool reached_end = false;
  for (long n = 1; !reached_end; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    StartAfresh();
    allocation_faults::FailNth(n);
    for (const std::string& payload : payloads) recorder_->AddMsg(payload.data(), 224, 1);
    reached_end = allocation_faults::Count() < n;
    allocation_faults::Disarm();
    Record(*recorder_, {{RecordKind::kMsg, kChunk / 256, kVaried}});
    uint64_t raw_size = EntriesSize(recorder_->list(RecordKind::kMsg));
    Bytes packed;
    if (ahead_->Section(RecordKind::kMsg, raw_size, CompressCapacity(raw_size), &packed)) {
      EXPECT_TRUE(packed == Whole(RecordKind::kMsg));
    }
  }
}

// An allocation failing anywhere in a save's use of the chunks leaves the
// list to be saved whole, with everything recorded before and after.
TEST_F(CompressAheadTest, AllocationFailureInSaveLosesNothing) {
  platform::SetThreadFaultHook([] { return true; });  // the save takes every chunk
  ScratchDir dir;
  bool reached_end = false;
  for (long n = 1; !reached_end; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    StartAfresh();
    Record(*recorder_, {{RecordKind::kMsg, 3 * kChunk / 256 + 7, 224}});
    uint64_t raw_size = EntriesSize(recorder_->list(RecordKind::kMsg));
    Bytes packed;
    allocation_faults::FailNth(n);
    try {
      ahead_->Section(RecordKind::kMsg, raw_size, CompressCapacity(raw_size), &packed);
      reached_end = allocation_faults::Count() < n;
    } catch (const std::bad_alloc&) {
    }
    allocation_faults::Disarm();
    Record(*recorder_, {{RecordKind::kMsg, 300, kVaried}});
    uint64_t recorded_size = EntriesSize(recorder_->list(RecordKind::kMsg));
    Bytes recorded = EncodeEntries(recorder_->list(RecordKind::kMsg), recorded_size);
    ASSERT_TRUE(recorder_->Save(dir.File("game"), AheadOf(ahead_.get())).ok());
    HostRecorder opened(clock_, trace_, BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace_));
    ASSERT_TRUE(opened.Load(dir.File("game.tvr")).ok());
    ASSERT_EQ(EntriesSize(opened.list(RecordKind::kMsg)), recorded_size);
    EXPECT_TRUE(EncodeEntries(opened.list(RecordKind::kMsg), recorded_size) == recorded);
  }
}

// Without a chunk interface it only passes the changes on.
TEST_F(CompressAheadTest, CompressorWithoutChunksIsLeftToItself) {
  BoundComponents bound = BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace_);
  bound.chunk_compressor = nullptr;
  HostRecorder recorder(clock_, trace_, std::move(bound));
  CompressAhead ahead(recorder.recording(), recorder.components());
  Record(recorder, {{RecordKind::kMsg, 2 * kChunk / 256, 224}});
  uint64_t raw_size = EntriesSize(recorder.list(RecordKind::kMsg));
  Bytes packed;
  EXPECT_FALSE(ahead.Section(RecordKind::kMsg, raw_size, CompressCapacity(raw_size), &packed));
}

}  // namespace
}  // namespace tavlin
