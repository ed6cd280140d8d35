#include "replay/replay_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_components.h"
#include "platform/env.h"
#include "replay_test_support.h"
#include "test_services.h"

namespace tavlin {
namespace {

class ReplayWriterTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetFileFaultHook(nullptr); }

  int32_t Count(RecordKind kind) { return recorder_.list(kind).count(); }

  FakeClock clock_{100};
  CapturedTrace trace_;
  FakeCipher cipher_;
  FakeCompressor compressor_;
  CReplayRecorder recorder_{clock_, trace_, FakeBinding(&cipher_, &compressor_)};
  ScratchDir dir_;
};

TEST_F(ReplayWriterTest, OneMsgRecordByteForByte) {
  recorder_.AddMsg("0123456789", 10, 0x21);
  std::string name = dir_.File("one");
  ASSERT_TRUE(SaveReplay(recorder_, name));

  Bytes expected = Header(0, 0, 1);
  expected[36] = 0;  // duration: the only record was stamped 0
  expected[37] = 0;
  Bytes record = Entry(0, 0x21, 0, "0123456789");
  ASSERT_EQ(record.size(), 42u);
  expected = Concat({expected, Section(record)});
  EXPECT_EQ(ReadBytes(name + ".tvr"), expected);
  EXPECT_EQ(trace_.lines, (std::vector<std::string>{"Save Replay!", name}));
  EXPECT_EQ(cipher_.last_key, "test key text");
}

TEST_F(ReplayWriterTest, SectionsInFixedOrderAndDurationFromTheLastMsg) {
  recorder_.AddStaticInfo("s", 1, 5);
  recorder_.AddMsg("m0", 2, 1);
  clock_.Advance(40);
  recorder_.AddMsg("m1", 2, 2);
  clock_.Advance(900);
  recorder_.AddMsgPlus("p0", 2);
  ASSERT_TRUE(SaveReplay(recorder_, dir_.File("order")));

  Bytes file = ReadBytes(dir_.File("order.tvr"));
  Bytes expected = Header(1, 1, 2);
  expected[36] = 40;  // the last Msg record, not the later MsgPlus one
  expected[37] = 0;
  expected = Concat({expected, Section(Entry(0, 5, 0, "s")), Section(Entry(940, 3, 0, "p0")),
                     Section(Concat({Entry(0, 1, 0, "m0"), Entry(40, 2, 1, "m1")}))});
  EXPECT_EQ(file, expected);
}

TEST_F(ReplayWriterTest, AbsentSectionsTakeNoBytes) {
  recorder_.AddMsgPlus("p", 1);
  ASSERT_TRUE(SaveReplay(recorder_, dir_.File("plus")));
  EXPECT_EQ(ReadBytes(dir_.File("plus.tvr")).size(), 60u + 16u + 33u);
}

TEST_F(ReplayWriterTest, SuccessEmptiesTheListsAndKeepsTheTimeBase) {
  recorder_.AddStaticInfo("s", 1, 5);
  recorder_.AddMsg("m", 1, 1);
  recorder_.list(RecordKind::kMsg).Next(true);
  ASSERT_TRUE(SaveReplay(recorder_, dir_.File("g")));
  for (RecordKind kind : {RecordKind::kMsg, RecordKind::kMsgPlus, RecordKind::kStaticInfo}) {
    EXPECT_EQ(recorder_.list(kind).count(), 0);
    EXPECT_EQ(recorder_.list(kind).cursor(), 0);
  }
  EXPECT_EQ(recorder_.sealed_length(), 33u) << "the last section's sealed size";
  EXPECT_FALSE(SaveReplay(recorder_, dir_.File("g2"))) << "nothing left to save";

  clock_.Advance(77);
  recorder_.AddMsg("n", 1, 1);
  EXPECT_EQ(recorder_.list(RecordKind::kMsg).at(0).stamp, 77u);
}

TEST_F(ReplayWriterTest, NameGetsTheSuffixEvenWhenItHasOne) {
  recorder_.AddMsg("m", 1, 1);
  ASSERT_TRUE(SaveReplay(recorder_, dir_.File("twice.tvr")));
  EXPECT_TRUE(FileExists(dir_.File("twice.tvr.tvr")));
}

TEST_F(ReplayWriterTest, ReplacesAnExistingFile) {
  WriteBytes(dir_.File("old.tvr"), Bytes(500, 'x'));
  recorder_.AddMsg("m", 1, 1);
  ASSERT_TRUE(SaveReplay(recorder_, dir_.File("old")));
  EXPECT_EQ(ReadBytes(dir_.File("old.tvr")).size(), 60u + 16u + 33u);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"old.tvr"});
}

// Every way a save can fail leaves the recording, the cursors, the sealed
// length and an older file as they were, with no stray file.
class SaveFailureTest : public ReplayWriterTest {
 protected:
  void RecordGame() {
    WriteBytes(dir_.File("game.tvr"), Bytes{'o', 'l', 'd'});
    recorder_.AddStaticInfo("s", 1, 5);
    recorder_.AddMsg("m0", 2, 1);
    recorder_.AddMsg("m1", 2, 1);
    recorder_.AddMsgPlus("p", 1);
    recorder_.list(RecordKind::kMsg).Next(true);
    sealed_length_ = recorder_.sealed_length();
  }

  void ExpectNothingChanged() {
    EXPECT_EQ(Count(RecordKind::kStaticInfo), 1);
    EXPECT_EQ(Count(RecordKind::kMsg), 2);
    EXPECT_EQ(Count(RecordKind::kMsgPlus), 1);
    EXPECT_EQ(recorder_.list(RecordKind::kMsg).cursor(), 1);
    EXPECT_EQ(recorder_.sealed_length(), sealed_length_);
    EXPECT_EQ(ReadBytes(dir_.File("game.tvr")), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"game.tvr"});
  }

  void RecordAndFail() {
    RecordGame();
    EXPECT_FALSE(SaveReplay(recorder_, dir_.File("game")));
    ExpectNothingChanged();
  }

  uint32_t sealed_length_ = 0;
};

TEST_F(SaveFailureTest, FileOperationsFailingInTurn) {
  struct Case {
    platform::FileOperation operation;
    int nth;  // 1 for the first such operation of the save
  };
  const Case cases[] = {
      {platform::FileOperation::kCreate, 1}, {platform::FileOperation::kWrite, 1},
      {platform::FileOperation::kWrite, 2},  {platform::FileOperation::kWrite, 4},
      {platform::FileOperation::kWrite, 7},  {platform::FileOperation::kSync, 1},
      {platform::FileOperation::kClose, 1},  {platform::FileOperation::kReplace, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.operation) * 100 + c.nth);
    int seen = 0;
    platform::SetFileFaultHook([&](platform::FileOperation operation) {
      return operation == c.operation && ++seen == c.nth;
    });
    RecordAndFail();
    EXPECT_EQ(seen, c.nth) << "the fault was reached";
    platform::SetFileFaultHook(nullptr);
    recorder_.ClearAll();
  }
}

TEST_F(SaveFailureTest, ComponentsDeliveringBadLengths) {
  struct Case {
    const char* what;
    FakeLength compress, encrypt;
  };
  const Case cases[] = {
      {"compress leaves 0", FakeLength::kZero, FakeLength::kExact},
      {"compress past capacity", FakeLength::kOverCapacity, FakeLength::kExact},
      {"encrypt leaves 0", FakeLength::kExact, FakeLength::kZero},
      {"encrypt past capacity", FakeLength::kExact, FakeLength::kOverCapacity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    compressor_.compress = c.compress;
    cipher_.encrypt = c.encrypt;
    RecordAndFail();
    recorder_.ClearAll();
  }
}

TEST_F(SaveFailureTest, TargetHeldByAReader) {
  RecordGame();
  std::unique_ptr<platform::ReadableFile> reader = platform::OpenExclusiveForRead(dir_.File("game.tvr"));
  ASSERT_TRUE(reader);
  EXPECT_FALSE(SaveReplay(recorder_, dir_.File("game")));
  reader.reset();
  ExpectNothingChanged();
}

TEST_F(ReplayWriterTest, RefusalsBeforeAnyFile) {
  recorder_.AddStaticInfo("s", 1, 5);
  EXPECT_FALSE(SaveReplay(recorder_, dir_.File("static"))) << "StaticInfo alone is not a game";
  EXPECT_EQ(Count(RecordKind::kStaticInfo), 1);

  FakeClock clock;
  CapturedTrace trace;
  for (bool with_cipher : {false, true}) {
    BoundComponents partial = FakeBindingWithout(with_cipher ? kNoCompressor : kNoCipher, &cipher_, &compressor_);
    CReplayRecorder unbound(clock, trace, partial);
    unbound.AddMsg("m", 1, 1);
    EXPECT_FALSE(SaveReplay(unbound, dir_.File("unbound")));
    EXPECT_EQ(unbound.list(RecordKind::kMsg).count(), 1);
  }
  EXPECT_TRUE(dir_.Names().empty());
}

}  // namespace
}  // namespace tavlin
