// Every file operation and every allocation of a save and of an open made
// to fail in turn, with the real components. A failed save leaves the
// recording and an older file intact and no stray file; a failed open
// gives 0 without touching the host's buffer; neither leaks.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "allocation_faults.h"
#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "frame/host_recorder.h"
#include "platform/env.h"
#include "platform/test_hooks.h"
#include "replay/replay_writer.h"
#include "replay_test_support.h"
#include "test_services.h"

namespace tavlin {
namespace {

namespace faults = allocation_faults;
using platform::FileOperation;

// The payloads of one list, in order.
using Payloads = std::vector<std::string>;

// Copies the payload of each record in list order. The length comes from PayloadSizeOf, so bytes
// after an embedded NUL are kept.
Payloads PayloadsOf(HostRecorder& recorder, RecordKind kind) {
  Payloads payloads;
  RecordList& list = recorder.list(kind);
  for (int32_t i = 0; i < list.count(); ++i) {
    payloads.emplace_back(reinterpret_cast<const char*>(PayloadOf(list.at(i))), PayloadSizeOf(list.at(i)));
  }
  return payloads;
}

class FaultInjectionTest : public ::testing::Test {
 protected:
  void SetUp() override { bound_ = BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace_); }
  // Clears both kinds of fault, so a fault left armed by a failed assertion cannot reach the next
  // test.
  void TearDown() override {
    faults::Disarm();
    platform::SetFileFaultHook(nullptr);
  }

  // Records 40 Msg records with types cycling 0, 1, 2, five MsgPlus records (i = 0, 8, 16, 24, 32)
  // and four StaticInfo records (i = 0, 13, 26, 39). Each text grows by 7 'x': i = 3 gives
  // "message 3" plus 21 'x', 30 bytes in all.
  void RecordGame(HostRecorder& recorder) {
    for (int i = 0; i < 40; ++i) {
      std::string text = "message " + std::to_string(i) + std::string(static_cast<size_t>(i * 7), 'x');
      recorder.AddMsg(text.data(), static_cast<uint32_t>(text.size()), static_cast<uint32_t>(i % 3));
      if (i % 8 == 0) recorder.AddMsgPlus(text.data(), static_cast<uint32_t>(text.size()));
      if (i % 13 == 0) recorder.AddStaticInfo(text.data(), static_cast<uint32_t>(text.size()), 1);
    }
  }

  // Fails the n-th file operation of `kind` (n from 1) while `run` runs;
  // returns how many such operations it saw.
  template <typename Run>
  int WithFileFault(FileOperation kind, int n, Run run) {
    int seen = 0;
    // The hook fails an operation when it returns true. It counts only operations of `kind`. It
    // captures locals by reference, so it is removed before this function returns.
    platform::SetFileFaultHook([&](FileOperation operation) { return operation == kind && ++seen == n; });
    run();
    platform::SetFileFaultHook(nullptr);
    return seen;
  }

  FakeClock clock_;
  SilentTrace trace_;
  BoundComponents bound_;
  ScratchDir dir_;
};

// A save that fails must leave everything as it was.
class FailedSaveCheck {
 public:
  FailedSaveCheck(HostRecorder& recorder, const ScratchDir& dir) : recorder_(recorder), dir_(dir) {
    for (RecordKind kind : {RecordKind::kMsg, RecordKind::kMsgPlus, RecordKind::kStaticInfo}) {
      before_[kind] = PayloadsOf(recorder, kind);
    }
    // Takes the bytes of the older file, which each test writes just before building the check.
    old_file_ = ReadBytes(dir.File("game.tvr"));
  }
  void Verify() {
    for (auto& entry : before_) EXPECT_EQ(PayloadsOf(recorder_, entry.first), entry.second);
    EXPECT_EQ(ReadBytes(dir_.File("game.tvr")), old_file_);
    // Only the older file may remain in the folder, so no temporary or partial file is left
    // behind.
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"game.tvr"});
  }
  // For a save that did without what failed (a helper thread): the file
  // holds the game, as `reader` opens it.
  void VerifySaved(HostRecorder& reader) {
    ASSERT_TRUE(reader.Load(dir_.File("game.tvr")).ok());
    for (auto& entry : before_) EXPECT_EQ(PayloadsOf(reader, entry.first), entry.second);
  }

 private:
  HostRecorder& recorder_;
  const ScratchDir& dir_;
  std::map<RecordKind, Payloads> before_;
  Bytes old_file_;
};

TEST_F(FaultInjectionTest, SaveFailsCleanlyAtEveryFileOperation) {
  for (FileOperation kind :
       {FileOperation::kCreate, FileOperation::kWrite, FileOperation::kSync, FileOperation::kReplace}) {
    // n keeps rising until the save performs fewer operations of this kind than n. Each round uses
    // a fresh recorder and a fresh older file.
    for (int n = 1;; ++n) {
      // The trace value is the operation kind's number times 1000, plus n.
      SCOPED_TRACE(static_cast<int>(kind) * 1000 + n);
      HostRecorder recorder(clock_, trace_, bound_);
      RecordGame(recorder);
      WriteBytes(dir_.File("game.tvr"), Bytes{'o', 'l', 'd'});
      FailedSaveCheck check(recorder, dir_);
      bool saved = true;
      int seen = WithFileFault(kind, n, [&] { saved = recorder.Save(dir_.File("game")).ok(); });
      // The fault never fired, so the save must succeed, and the loop for this kind ends.
      if (seen < n) {
        EXPECT_TRUE(saved) << "no such operation: the save goes through";
        break;
      }
      EXPECT_FALSE(saved);
      check.Verify();
    }
  }
}

TEST_F(FaultInjectionTest, SaveFailsCleanlyAtEveryAllocation) {
  long failures = 0;
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    HostRecorder recorder(clock_, trace_, bound_);
    RecordGame(recorder);
    WriteBytes(dir_.File("game.tvr"), Bytes{'o', 'l', 'd'});
    FailedSaveCheck check(recorder, dir_);
    std::string name = dir_.File("game");
    // The count of live allocations before the save, compared after a failure to show nothing
    // leaked.
    long live = faults::Live();
    faults::FailNth(n);
    bool saved = recorder.Save(name).ok();
    long made = faults::Count();
    faults::Disarm();
    // Fewer allocations than n means the fault never fired, which ends the loop.
    if (made < n) {
      EXPECT_TRUE(saved);
      break;
    }
    // The save could do without the failed allocation. It must still have written the whole game.
    if (saved) {
      HostRecorder reader(clock_, trace_, bound_);
      check.VerifySaved(reader);
      continue;
    }
    ++failures;
    EXPECT_FALSE(saved);
    EXPECT_EQ(faults::Live(), live) << "a failed save leaks nothing";
    check.Verify();
    // Stops after the first round that failed, instead of reporting the same fault for every later
    // n.
    if (HasFailure()) break;
  }
  // Requires more than three rounds where the save failed, so the loop really went through the
  // save's allocations.
  EXPECT_GT(failures, 3);
}

class FailedOpenTest : public FaultInjectionTest {
 protected:
  // Writes the file that every open in these tests reads, and keeps its payloads per kind.
  void SetUp() override {
    FaultInjectionTest::SetUp();
    HostRecorder writer(clock_, trace_, bound_);
    RecordGame(writer);
    for (RecordKind kind : {RecordKind::kMsg, RecordKind::kMsgPlus, RecordKind::kStaticInfo}) {
      saved_[kind] = PayloadsOf(writer, kind);
    }
    ASSERT_TRUE(writer.Save(dir_.File("game")).ok());
  }

  // After a failed open each list holds the file's records or none.
  void ExpectLoadedOrEmpty(HostRecorder& recorder) {
    // A list that is empty passes. A list that is not empty must match the saved payloads exactly.
    for (auto& entry : saved_) {
      Payloads now = PayloadsOf(recorder, entry.first);
      if (!now.empty()) {
        EXPECT_EQ(now, entry.second);
      }
    }
  }

  std::map<RecordKind, Payloads> saved_;
};

TEST_F(FailedOpenTest, OpenFailsCleanlyAtEveryFileOperation) {
  for (FileOperation kind : {FileOperation::kOpen, FileOperation::kSize, FileOperation::kRead}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(static_cast<int>(kind) * 1000 + n);
      HostRecorder recorder(clock_, trace_, bound_);
      uint8_t header[kReplayHeaderSize];
      // 0xEE marks the host's buffer, so a failed open can be shown to have left its first byte
      // alone.
      std::memset(header, 0xEE, sizeof(header));
      bool opened = true;
      int seen = WithFileFault(kind, n, [&] { opened = recorder.Open(dir_.File("game.tvr"), header).ok(); });
      if (seen < n) {
        EXPECT_TRUE(opened);
        break;
      }
      EXPECT_FALSE(opened);
      EXPECT_EQ(header[0], 0xEE);
      ExpectLoadedOrEmpty(recorder);
    }
  }
}

TEST_F(FailedOpenTest, OpenFailsCleanlyAtEveryAllocation) {
  HostRecorder recorder(clock_, trace_, bound_);
  long failures = 0;
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    // One recorder is reused, so it is cleared before each open.
    recorder.ClearAll();
    std::string path = dir_.File("game.tvr");
    uint8_t header[kReplayHeaderSize];
    std::memset(header, 0xEE, sizeof(header));
    long live = faults::Live();
    faults::FailNth(n);
    bool opened = recorder.Open(path, header).ok();
    long made = faults::Count();
    faults::Disarm();
    if (made < n) {
      EXPECT_TRUE(opened);
      break;
    }
    ++failures;
    EXPECT_FALSE(opened);
    EXPECT_EQ(header[0], 0xEE);
    ExpectLoadedOrEmpty(recorder);
    // Clears whatever a partial open loaded before counting live allocations, so only leaked
    // memory makes the counts differ.
    recorder.ClearAll();
    EXPECT_EQ(faults::Live(), live) << "a failed open leaks nothing";
    if (HasFailure()) break;
  }
  EXPECT_GT(failures, 3);
}

}  // namespace
}  // namespace tavlin
