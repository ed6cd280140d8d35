#include "recorder/record_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "recorder/released_records.h"

namespace tavlin {
namespace {

// Appends a record whose payload is its own seq as text.
void AppendWithSeq(RecordList& list, uint32_t seq) {
  std::string payload = "r" + std::to_string(seq);
  RecordHead head{seq * 10, 1, seq, static_cast<uint32_t>(kRecordHeadSize + payload.size())};
  ASSERT_TRUE(list.Append(head, payload.data()));
}

RecordList& ListOf(RecordList& list, int count) {
  for (int i = 0; i < count; ++i) AppendWithSeq(list, static_cast<uint32_t>(i));
  return list;
}

// The seq of a returned record, or -1 for null.
int64_t SeqOf(const RecordHead* record) { return record == nullptr ? -1 : static_cast<int64_t>(record->seq); }

TEST(RecordListTest, AppendKeepsHeadAndPayload) {
  RecordList list;
  AppendWithSeq(list, 0);
  const RecordHead* record = list.Find(0, false);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->stamp, 0u);
  EXPECT_EQ(record->size, kRecordHeadSize + 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(PayloadOf(*record)), PayloadSizeOf(*record)), "r0");
  EXPECT_EQ(list.tail(), record);
}

TEST(RecordListTest, NextWalksForwardThenStopsAtCount) {
  RecordList list;
  ListOf(list, 3);
  for (int64_t i = 0; i < 3; ++i) EXPECT_EQ(SeqOf(list.Next(true)), i);
  EXPECT_EQ(list.Next(true), nullptr);
  EXPECT_EQ(list.cursor(), 3);
}

TEST(RecordListTest, NextWithoutAdvanceRepeats) {
  RecordList list;
  ListOf(list, 3);
  EXPECT_EQ(SeqOf(list.Next(false)), 0);
  EXPECT_EQ(SeqOf(list.Next(false)), 0);
  EXPECT_EQ(list.cursor(), 0);
}

TEST(RecordListTest, EmptyList) {
  RecordList list;
  EXPECT_EQ(list.Next(true), nullptr);
  EXPECT_EQ(list.cursor(), 0);
  EXPECT_EQ(list.Last(true), nullptr);
  EXPECT_EQ(list.cursor(), -1) << "Last(advance) moves the cursor even without a record";
  EXPECT_EQ(list.tail(), nullptr);
}

TEST(RecordListTest, CursorBelowZeroRecoversThroughNext) {
  RecordList list;
  ListOf(list, 2);
  EXPECT_EQ(list.Last(true), nullptr);
  EXPECT_EQ(list.cursor(), -1);
  EXPECT_EQ(list.Next(true), nullptr) << "the lookup of -1 fails but the cursor moves";
  EXPECT_EQ(list.cursor(), 0);
  EXPECT_EQ(SeqOf(list.Next(true)), 0);
}

TEST(RecordListTest, LastReturnsWhatNextJustReturned) {
  RecordList list;
  ListOf(list, 4);
  list.Next(true);
  EXPECT_EQ(SeqOf(list.Next(true)), 1);
  EXPECT_EQ(SeqOf(list.Last(false)), 1);
  EXPECT_EQ(list.cursor(), 2);
  EXPECT_EQ(SeqOf(list.Last(true)), 1);
  EXPECT_EQ(list.cursor(), 1);
  EXPECT_EQ(SeqOf(list.Next(true)), 1);
}

TEST(RecordListTest, FindBoundsAndCursor) {
  RecordList list;
  ListOf(list, 3);
  struct Case {
    int32_t id;
    bool set_cursor;
    int64_t seq;
    int32_t cursor_after;
  };
  const Case cases[] = {
      {-1, true, -1, 0}, {3, true, -1, 0}, {2, false, 2, 0}, {2, true, 2, 2}, {0, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(SeqOf(list.Find(c.id, c.set_cursor)), c.seq);
    EXPECT_EQ(list.cursor(), c.cursor_after);
  }
  list.Find(1, true);
  EXPECT_EQ(SeqOf(list.Next(true)), 1) << "Find(k, set) then Next returns k again";
}

TEST(RecordListTest, ClearEmptiesAndResetsCursor) {
  RecordList list;
  ListOf(list, 3);
  list.Next(true);
  list.Clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.cursor(), 0);
  EXPECT_EQ(list.tail(), nullptr);
  EXPECT_EQ(list.Find(0, false), nullptr);
  AppendWithSeq(list, 0);
  EXPECT_EQ(SeqOf(list.Find(0, false)), 0);
}

// Lists loaded from a file keep the file's sequence numbers; lookups must
// still return the first record in list order whose seq matches.
TEST(RecordListTest, FindWithForeignSequenceNumbers) {
  RecordList list;
  for (uint32_t seq : {5u, 1u, 1u, 0u}) AppendWithSeq(list, seq);
  EXPECT_EQ(list.Find(1, false), &list.at(1));
  EXPECT_EQ(list.Find(0, false), &list.at(3));
  EXPECT_EQ(list.Find(2, false), nullptr) << "no record carries seq 2";
  EXPECT_EQ(list.Find(5, false), nullptr) << "5 is not below count";
  EXPECT_EQ(list.Next(true), &list.at(3)) << "cursor 0 looks up seq 0";
  EXPECT_EQ(list.Next(true), &list.at(1));
  EXPECT_EQ(list.Next(true), nullptr);
  EXPECT_EQ(list.cursor(), 3) << "the cursor moves even when no record carries its seq";
}

// Once one seq differs from its position every lookup walks, even after
// later seqs line up with their positions again.
TEST(RecordListTest, FindKeepsWalkingOnceASeqWasOutOfPlace) {
  RecordList list;
  for (uint32_t seq : {1u, 1u, 2u}) AppendWithSeq(list, seq);
  EXPECT_EQ(list.Find(1, false), &list.at(0)) << "the first record carrying seq 1";
  EXPECT_EQ(list.Find(2, false), &list.at(2));
  EXPECT_EQ(list.Find(0, false), nullptr);
}

TEST(RecordListTest, LargeListKeepsEveryPayload) {
  RecordList list;
  ListOf(list, 100000);
  EXPECT_EQ(list.count(), 100000);
  const RecordHead* record = list.Find(76543, false);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(PayloadOf(*record)), PayloadSizeOf(*record)), "r76543");
}

// A cleared list's memory stays readable through every share, whatever
// order the shares are dropped in: the journal and compressing ahead each
// keep one, through different records.
TEST(ReleasedRecordsTest, SharesKeepTheirPrefixesUntilTheLastIsDropped) {
  for (bool first_dropped_first : {true, false}) {
    SCOPED_TRACE(first_dropped_first ? "shorter share dropped first" : "longer share dropped first");
    RecordList list;
    ListOf(list, 20000);  // records of 23 or 24 bytes: several 64 KiB blocks
    const RecordHead* early = &list.at(100);
    const RecordHead* late = &list.at(15000);
    const RecordHead* last = &list.at(19999);
    std::unique_ptr<ReleasedRecords::Share> shares[2];
    {
      ReleasedRecords released(list.Clear());
      EXPECT_EQ(released.BlocksThrough(early), 1u);
      size_t through_late = released.BlocksThrough(late);
      EXPECT_GT(through_late, 2u);
      EXPECT_GT(released.BlocksThrough(last), through_late);
      EXPECT_EQ(released.BlocksThrough(nullptr), released.BlocksThrough(last));
      shares[0] = released.KeepThrough(early);
      shares[1] = released.KeepThrough(late);
      // Asked again once the blocks moved into a share.
      EXPECT_EQ(released.BlocksThrough(late), through_late);
    }
    EXPECT_EQ(early->seq, 100u);
    EXPECT_EQ(late->seq, 15000u);
    shares[first_dropped_first ? 0 : 1].reset();
    EXPECT_EQ(early->seq, 100u);
    // The longer share alone keeps the records after the shorter's.
    if (first_dropped_first) EXPECT_EQ(late->seq, 15000u);
  }
}

}  // namespace
}  // namespace tavlin
