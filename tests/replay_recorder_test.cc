/*
 * Checks HostRecorder's record lists against a fake clock that starts at 5000 and a captured
 * trace. Covered are stamps counted from the first message (StaticInfo does not start the count),
 * per-list seq numbers and sizes, and refusal of null or oversized payloads. Also covered are
 * clearing by kind and by round, cursor rewinding, and tracing. Tests read records back through
 * Record and Count, which each go to the list of one RecordKind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/host_recorder.h"
#include "test_services.h"

namespace tavlin {
namespace {

class RecorderTest : public ::testing::Test {
 protected:
  // The clock starts at 5000, not 0, so a stamp of 0 shows the recorder subtracts the reading
  // taken at the first message rather than storing it raw.
  FakeClock clock_{5000};
  CapturedTrace trace_;
  HostRecorder recorder_{clock_, trace_};

  const RecordHead& Record(RecordKind kind, int32_t position) { return recorder_.list(kind).at(position); }
  int32_t Count(RecordKind kind) { return recorder_.list(kind).count(); }
};

// The first AddMsg fixes the base at 5000; the later readings of 10000 and 10250 become 5000 and
// 5250, whichever list the record lands in.
TEST_F(RecorderTest, StampsCountFromTheFirstMessage) {
  ASSERT_TRUE(recorder_.AddMsg("a", 1, 9));
  clock_.Advance(5000);
  ASSERT_TRUE(recorder_.AddMsgPlus("b", 1));
  clock_.Advance(250);
  ASSERT_TRUE(recorder_.AddMsg("c", 1, 9));
  EXPECT_EQ(Record(RecordKind::kMsg, 0).stamp, 0u);
  EXPECT_EQ(Record(RecordKind::kMsgPlus, 0).stamp, 5000u);
  EXPECT_EQ(Record(RecordKind::kMsg, 1).stamp, 5250u);
}

TEST_F(RecorderTest, HeadsCarryTypeSeqAndSize) {
  recorder_.AddMsg("abc", 3, 42);
  recorder_.AddMsg("", 0, 7);
  recorder_.AddMsgPlus("xy", 2);
  recorder_.AddStaticInfo("s0", 2, 11);
  recorder_.AddStaticInfo("s1", 2, 12);
  struct Case {
    RecordKind kind;
    int32_t position;
    RecordHead head;
  };
  // Each expected head is {stamp, type, seq, size}. Size is 16 plus the payload length (3 gives
  // 19, 0 gives 16), and seq counts within each list. The MsgPlus record carries type 3 though
  // none was passed, and the second StaticInfo record expects stamp 1, equal to its seq, with the
  // clock unmoved.
  const Case cases[] = {
      {RecordKind::kMsg, 0, {0, 42, 0, 19}},        {RecordKind::kMsg, 1, {0, 7, 1, 16}},
      {RecordKind::kMsgPlus, 0, {0, 3, 0, 18}},     {RecordKind::kStaticInfo, 0, {0, 11, 0, 18}},
      {RecordKind::kStaticInfo, 1, {1, 12, 1, 18}},
  };
  for (const Case& c : cases) {
    const RecordHead& head = Record(c.kind, c.position);
    SCOPED_TRACE(static_cast<int>(c.kind) * 10 + c.position);
    EXPECT_EQ(head.stamp, c.head.stamp);
    EXPECT_EQ(head.type, c.head.type);
    EXPECT_EQ(head.seq, c.head.seq);
    EXPECT_EQ(head.size, c.head.size);
  }
}

TEST_F(RecorderTest, StaticInfoLeavesTheTimeBaseAlone) {
  recorder_.AddStaticInfo("s", 1, 1);
  // The clock must not have been read by StaticInfo, so the 700 ticks that follow still come
  // before the base and the first Msg is stamped 0.
  EXPECT_EQ(clock_.readings, 0);
  clock_.Advance(700);
  recorder_.AddMsg("m", 1, 1);
  EXPECT_EQ(Record(RecordKind::kMsg, 0).stamp, 0u);
}

TEST_F(RecorderTest, RefusedPayloadsChangeNothing) {
  // One byte past kMaxPayload; each refusal, like a null payload, must add no record and leave the
  // clock unread.
  std::vector<uint8_t> too_long(kMaxPayload + 1, 0xAB);
  EXPECT_FALSE(recorder_.AddMsg(nullptr, 4, 1));
  EXPECT_FALSE(recorder_.AddMsgPlus(nullptr, 4));
  EXPECT_FALSE(recorder_.AddStaticInfo(nullptr, 4, 1));
  EXPECT_FALSE(recorder_.AddMsg(too_long.data(), static_cast<uint32_t>(too_long.size()), 1));
  EXPECT_FALSE(recorder_.AddMsgPlus(too_long.data(), static_cast<uint32_t>(too_long.size())));
  EXPECT_FALSE(recorder_.AddStaticInfo(too_long.data(), static_cast<uint32_t>(too_long.size()), 1));
  EXPECT_EQ(clock_.readings, 0) << "the time base must not start";
  EXPECT_EQ(Count(RecordKind::kMsg) + Count(RecordKind::kMsgPlus) + Count(RecordKind::kStaticInfo), 0);

  EXPECT_TRUE(recorder_.AddMsg(too_long.data(), kMaxPayload, 1)) << "exactly the maximum is fine";
}

TEST_F(RecorderTest, TimeBaseSurvivesClearing) {
  recorder_.AddMsg("a", 1, 1);
  clock_.Advance(3000);
  recorder_.ClearRound();
  recorder_.ClearAll();
  recorder_.AddMsg("b", 1, 1);
  // The base taken at 5000 survives both clears, so the record made at 8000 is stamped 3000 while
  // seq restarts at 0 in the emptied list.
  EXPECT_EQ(Record(RecordKind::kMsg, 0).seq, 0u);
  EXPECT_EQ(Record(RecordKind::kMsg, 0).stamp, 3000u);
}

TEST_F(RecorderTest, StampsWrapWithTheTickCounter) {
  clock_.Set(0xFFFFFF00u);
  recorder_.AddMsg("a", 1, 1);
  clock_.Advance(0x200);
  recorder_.AddMsg("b", 1, 1);
  // The clock passes 2^32 from 0xFFFFFF00 to 0x100; the unsigned 32-bit difference still comes out
  // as 0x200.
  EXPECT_EQ(Record(RecordKind::kMsg, 1).stamp, 0x200u);
}

TEST_F(RecorderTest, ClearKindTable) {
  struct Case {
    int32_t kind;
    bool msg_cleared, plus_cleared, static_cleared;
  };
  // Kinds 0 to 2 clear only Msg, 3 only MsgPlus, 4 only StaticInfo; 5 and negative values, down to
  // INT32_MIN, clear all three.
  const Case cases[] = {
      {0, true, false, false},  {1, true, false, false}, {2, true, false, false},
      {3, false, true, false},  {4, false, false, true}, {5, true, true, true},
      {-1, true, true, true},   {INT32_MIN, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    recorder_.ClearAll();
    recorder_.AddMsg("m", 1, 1);
    recorder_.AddMsgPlus("p", 1);
    recorder_.AddStaticInfo("s", 1, 1);
    recorder_.ClearKind(c.kind);
    EXPECT_EQ(Count(RecordKind::kMsg), c.msg_cleared ? 0 : 1);
    EXPECT_EQ(Count(RecordKind::kMsgPlus), c.plus_cleared ? 0 : 1);
    EXPECT_EQ(Count(RecordKind::kStaticInfo), c.static_cleared ? 0 : 1);
  }
}

TEST_F(RecorderTest, ClearRoundKeepsStaticInfoAndItsCursor) {
  recorder_.AddMsg("m", 1, 1);
  recorder_.AddMsgPlus("p", 1);
  recorder_.AddStaticInfo("s", 1, 1);
  // Moving this cursor to 1 lets the check below show ClearRound keeps StaticInfo's position as
  // well as its records.
  recorder_.list(RecordKind::kStaticInfo).Next(true);
  recorder_.ClearRound();
  EXPECT_EQ(Count(RecordKind::kMsg), 0);
  EXPECT_EQ(Count(RecordKind::kMsgPlus), 0);
  EXPECT_EQ(Count(RecordKind::kStaticInfo), 1);
  EXPECT_EQ(recorder_.list(RecordKind::kStaticInfo).cursor(), 1);
}

TEST_F(RecorderTest, RewindResetsEveryCursorAndKeepsRecords) {
  recorder_.AddMsg("m", 1, 1);
  recorder_.AddMsgPlus("p", 1);
  recorder_.AddStaticInfo("s", 1, 1);
  for (RecordKind kind : {RecordKind::kMsg, RecordKind::kMsgPlus, RecordKind::kStaticInfo}) {
    recorder_.list(kind).Next(true);
  }
  recorder_.Rewind();
  for (RecordKind kind : {RecordKind::kMsg, RecordKind::kMsgPlus, RecordKind::kStaticInfo}) {
    EXPECT_EQ(recorder_.list(kind).cursor(), 0);
    EXPECT_EQ(recorder_.list(kind).count(), 1);
  }
}

TEST_F(RecorderTest, TracesGoToTheSink) {
  // The text reaches the CapturedTrace sink unchanged, as exactly one line.
  recorder_.Trace("Add Msg");
  EXPECT_EQ(trace_.lines, std::vector<std::string>{"Add Msg"});
}

}  // namespace
}  // namespace tavlin
