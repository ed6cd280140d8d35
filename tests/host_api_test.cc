// A host's view: the built library loaded by name, driven through the
// sixteen exported functions only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "platform/env.h"
#include "platform/test_hooks.h"
#include "recorder_api.h"
#include "replay_test_support.h"

namespace tavlin {
namespace {

using Lines = std::vector<std::string>;

// Loads the library once for the whole suite and keeps the debug lines that load printed. Each
// test then starts from emptied lists, rewound cursors and a buffer filled with 0xEE, so any byte
// a call writes shows up.
class HostApiTest : public ::testing::Test {
 protected:
  // A failed assertion here ends only this function and not the tests. So loaded_ carries the
  // result to SetUp, and the capture is scoped to the load alone.
  static void SetUpTestSuite() {
    std::string error;
    platform::DebugOutputCapture capture;
    loaded_ = LoadRecorderApi(&api_, &error);
    load_lines_ = capture.Lines();
    ASSERT_TRUE(loaded_) << error;
  }

  void SetUp() override {
    // Checked again for each test, so that after a failed load every test stops before it calls
    // through an api_ that was never filled in.
    ASSERT_TRUE(loaded_);
    // InitAll empties every list and SeekToBegin rewinds the cursors, so records left by an
    // earlier test never show up in the next one.
    api_.InitAll();
    api_.SeekToBegin(0);
    // 0xEE is the sentinel that BufferUntouched looks for. No payload in these tests has a byte of
    // that value.
    std::memset(buffer_, 0xEE, sizeof(buffer_));
  }

  // Records text payloads (with their terminator) into the Msg list.
  void RecordMsgs(std::initializer_list<const char*> texts, uint32_t type = 7) {
    // The length counts the terminator, so "m0" is stored as 3 bytes. Text depends on that, and
    // GetMsgByID later reads back this default type 7.
    for (const char* text : texts) ASSERT_EQ(api_.AddMsg(text, std::strlen(text) + 1, type), 1);
  }

  // Reads up to the first NUL, so it gives the right answer only for payloads that were stored
  // with their terminator.
  std::string Text() const { return reinterpret_cast<const char*>(buffer_); }
  bool BufferUntouched() const {
    for (unsigned char byte : buffer_) {
      if (byte != 0xEE) return false;
    }
    return true;
  }

  static RecorderApi api_;
  static bool loaded_;
  static Lines load_lines_;
  // Sized past the largest payload, so that a copy of maximum length still stays inside the array.
  unsigned char buffer_[TAVLIN_MAX_PAYLOAD + 16];
};

// The static members need definitions outside the class. loaded_ starts false, so SetUp refuses to
// run until a load has succeeded.
RecorderApi HostApiTest::api_;
bool HostApiTest::loaded_ = false;
Lines HostApiTest::load_lines_;

TEST_F(HostApiTest, LoadTracesTheCompressorPath) {
  // Loading prints exactly one line: the compressor library's path, joined to the application
  // directory.
  EXPECT_EQ(load_lines_, Lines{GetAppDirectory() + kCompressorLibraryPath});
}

TEST_F(HostApiTest, RecordsAndPlaysBackEachList) {
  RecordMsgs({"m0", "m1"});
  ASSERT_EQ(api_.AddMsgPlus("p0", 3), 1);
  ASSERT_EQ(api_.AddStaticInfo("s0", 3, 2), 1);

  // Each list has its own cursor. The two advancing reads walk through m0 and m1, the third finds
  // nothing and returns 0, and the MsgPlus and StaticInfo cursors have not moved.
  ASSERT_EQ(api_.GetNextMsg(buffer_, 1), 1);
  EXPECT_EQ(Text(), "m0");
  ASSERT_EQ(api_.GetNextMsg(buffer_, 1), 1);
  EXPECT_EQ(Text(), "m1");
  EXPECT_EQ(api_.GetNextMsg(buffer_, 1), 0);
  ASSERT_EQ(api_.GetNextMsgPlus(buffer_, 1), 1);
  EXPECT_EQ(Text(), "p0");
  ASSERT_EQ(api_.GetNextStaticInfo(buffer_, 1), 1);
  EXPECT_EQ(Text(), "s0");
  ASSERT_EQ(api_.GetLastMsgPlus(buffer_, 1), 1);
  EXPECT_EQ(Text(), "p0");
}

TEST_F(HostApiTest, CursorMovesLikeAHost) {
  RecordMsgs({"m0", "m1", "m2"});
  // Trace: two reads with advance 0 both return m0. The next two reads return m0 and then m1,
  // which leaves the cursor on m2. GetLast repeats m1. ByID(2) with setCursor puts the cursor on
  // m2, so GetNext returns m2 a second time.
  EXPECT_EQ(api_.GetNextMsg(buffer_, 0), 1);
  EXPECT_EQ(api_.GetNextMsg(buffer_, 0), 1);
  EXPECT_EQ(Text(), "m0") << "without advance the same record comes back";
  api_.GetNextMsg(buffer_, 1);
  api_.GetNextMsg(buffer_, 1);
  ASSERT_EQ(api_.GetLastMsg(buffer_, 1), 1);
  EXPECT_EQ(Text(), "m1") << "GetLast returns what GetNext just returned";

  uint32_t type = 0;
  ASSERT_EQ(api_.GetMsgByID(2, buffer_, &type, 1), 1);
  EXPECT_EQ(type, 7u);
  ASSERT_EQ(api_.GetNextMsg(buffer_, 1), 1);
  EXPECT_EQ(Text(), "m2") << "ByID with setCursor, then Next: the same record twice";

  // Any argument is accepted: 12345 still returns 1 and rewinds the cursor to the first record.
  EXPECT_EQ(api_.SeekToBegin(12345), 1);
  ASSERT_EQ(api_.GetNextMsg(buffer_, 1), 1);
  EXPECT_EQ(Text(), "m0");
}

TEST_F(HostApiTest, MissingRecordsLeaveBuffersAlone) {
  // The type starts at 99, so the test can see whether GetMsgByID wrote it on a miss.
  uint32_t type = 99;
  EXPECT_EQ(api_.GetNextMsg(buffer_, 1), 0);
  EXPECT_EQ(api_.GetLastMsg(buffer_, 1), 0);
  EXPECT_EQ(api_.GetNextMsgPlus(buffer_, 1), 0);
  EXPECT_EQ(api_.GetLastMsgPlus(buffer_, 1), 0);
  EXPECT_EQ(api_.GetNextStaticInfo(buffer_, 1), 0);
  EXPECT_EQ(api_.GetMsgByID(0, buffer_, &type, 1), 0);
  EXPECT_EQ(api_.GetMsgPlusByID(0, buffer_, 1), 0);
  EXPECT_TRUE(BufferUntouched());
  EXPECT_EQ(type, 99u);
}

TEST_F(HostApiTest, EmptyPayloadIsARecordWithNothingCopied) {
  // A payload of length 0 counts as a record, so GetNext reports 1 while copying no bytes.
  ASSERT_EQ(api_.AddMsg("", 0, 1), 1);
  EXPECT_EQ(api_.GetNextMsg(buffer_, 1), 1);
  EXPECT_TRUE(BufferUntouched());
}

TEST_F(HostApiTest, MsgPlusByIdLooksInTheMsgPlusList) {
  RecordMsgs({"m0"});
  ASSERT_EQ(api_.AddMsgPlus("p0", 3), 1);
  ASSERT_EQ(api_.AddMsgPlus("p1", 3), 1);
  // The ID is an index into the MsgPlus list alone: 1 is the second MsgPlus record, even though a
  // Msg record was added first.
  ASSERT_EQ(api_.GetMsgPlusByID(1, buffer_, 1), 1);
  EXPECT_EQ(Text(), "p1");
  ASSERT_EQ(api_.GetNextMsgPlus(buffer_, 1), 1);
  EXPECT_EQ(Text(), "p1") << "setCursor moves the MsgPlus cursor";
  ASSERT_EQ(api_.GetNextMsg(buffer_, 1), 1);
  EXPECT_EQ(Text(), "m0") << "the Msg cursor stays put";
}

TEST_F(HostApiTest, RefusesNullAndOversizedPayloads) {
  // One byte over the limit. The sum below shows that none of the three refused calls added a
  // record.
  std::vector<unsigned char> too_long(TAVLIN_MAX_PAYLOAD + 1, 'x');
  uint32_t length = static_cast<uint32_t>(too_long.size());
  EXPECT_EQ(api_.AddMsg(nullptr, 1, 1), 0);
  EXPECT_EQ(api_.AddMsgPlus(nullptr, 1), 0);
  EXPECT_EQ(api_.AddStaticInfo(nullptr, 1, 1), 0);
  EXPECT_EQ(api_.AddMsg(too_long.data(), length, 1), 0);
  EXPECT_EQ(api_.AddMsgPlus(too_long.data(), length), 0);
  EXPECT_EQ(api_.AddStaticInfo(too_long.data(), length, 1), 0);
  EXPECT_EQ(api_.GetNextMsg(buffer_, 1) + api_.GetNextMsgPlus(buffer_, 1) + api_.GetNextStaticInfo(buffer_, 1), 0);
  EXPECT_EQ(api_.SaveReplay(nullptr), 0);
  EXPECT_EQ(api_.OpenRepFile(nullptr, buffer_), 0);
}

// A null buffer or type pointer is refused before anything moves: the
// cursors stay where they were.
TEST_F(HostApiTest, NullBuffersAndTypePointers) {
  // All three lists hold records. A getter that advanced before it refused the null pointer would
  // therefore show up in the reads at the end.
  RecordMsgs({"m0", "m1"});
  api_.AddMsgPlus("p0", 3);
  api_.AddStaticInfo("s0", 3, 1);
  uint32_t type = 99;
  for (int32_t advance : {0, 1}) {
    EXPECT_EQ(api_.GetNextMsg(nullptr, advance), 0);
    EXPECT_EQ(api_.GetLastMsg(nullptr, advance), 0);
    EXPECT_EQ(api_.GetNextMsgPlus(nullptr, advance), 0);
    EXPECT_EQ(api_.GetLastMsgPlus(nullptr, advance), 0);
    EXPECT_EQ(api_.GetNextStaticInfo(nullptr, advance), 0);
    EXPECT_EQ(api_.GetMsgByID(1, nullptr, &type, advance), 0);
    EXPECT_EQ(api_.GetMsgByID(1, buffer_, nullptr, advance), 0);
    EXPECT_EQ(api_.GetMsgPlusByID(0, nullptr, advance), 0);
  }
  EXPECT_TRUE(BufferUntouched());
  EXPECT_EQ(type, 99u);
  ASSERT_EQ(api_.GetNextMsg(buffer_, 1), 1);
  EXPECT_EQ(Text(), "m0") << "no cursor moved";
  ASSERT_EQ(api_.GetNextMsgPlus(buffer_, 1), 1);
  EXPECT_EQ(Text(), "p0");
  ASSERT_EQ(api_.GetNextStaticInfo(buffer_, 1), 1);
  EXPECT_EQ(Text(), "s0");
}

TEST_F(HostApiTest, ClearingFunctions) {
  // Every kind returns 1, whether negative, in range or far out of range.
  for (int32_t kind : {-5, 0, 1, 2, 3, 4, 5, 1000}) EXPECT_EQ(api_.ClearMessage(kind), 1) << kind;
  RecordMsgs({"m0"});
  api_.AddMsgPlus("p0", 3);
  api_.AddStaticInfo("s0", 3, 1);
  // Empties Msg and MsgPlus but keeps StaticInfo. InitAll then empties StaticInfo too.
  api_.InitNewRound();
  EXPECT_EQ(api_.GetNextMsg(buffer_, 1), 0);
  EXPECT_EQ(api_.GetNextMsgPlus(buffer_, 1), 0);
  EXPECT_EQ(api_.GetNextStaticInfo(buffer_, 1), 1) << "a new round keeps StaticInfo";
  EXPECT_EQ(api_.InitAll(), 1);
  EXPECT_EQ(api_.GetNextStaticInfo(buffer_, 0), 0);
}

TEST_F(HostApiTest, SavesAndOpensAGame) {
  ScratchDir dir;
  std::string name = dir.File("game");
  std::string path = name + ".tvr";
  api_.AddStaticInfo("s0", 3, 4);
  RecordMsgs({"m0", "m1"});
  api_.AddMsgPlus("p0", 3);
  {
    platform::DebugOutputCapture capture;
    // The name is passed without a suffix, and the file appears as name plus ".tvr". The trace
    // prints a fixed line and then the name.
    ASSERT_EQ(api_.SaveReplay(name.c_str()), 1);
    EXPECT_EQ(capture.Lines(), (Lines{"Save Replay!", name}));
  }
  EXPECT_EQ(api_.GetNextStaticInfo(buffer_, 1) + api_.GetNextMsg(buffer_, 1), 0) << "saving empties the lists";
  EXPECT_EQ(api_.SaveReplay(name.c_str()), 0) << "nothing left to save";

  uint8_t header[TAVLIN_HEADER_SIZE];
  {
    platform::DebugOutputCapture capture;
    // Opening prints the path, the two component loads and two confirmations, in that order. It
    // then fills the header and reloads all three lists.
    ASSERT_EQ(api_.OpenRepFile(path.c_str(), header), 1);
    EXPECT_EQ(capture.Lines(),
              (Lines{path, "Encrypt DLL Load OK", "Zip Module Load OK", "File Opened Ok!", "Open Ok!"}));
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header)), "TavlinReplay");
  ReplayHeader decoded = ReplayHeader::Decode(header);
  // The counts decoded from the header match what was recorded: 1 StaticInfo, 1 MsgPlus and 2 Msg.
  EXPECT_EQ(decoded.staticInfoCount, 1);
  EXPECT_EQ(decoded.msgPlusCount, 1);
  EXPECT_EQ(decoded.msgCount, 2);

  for (const char* expected : {"m0", "m1"}) {
    ASSERT_EQ(api_.GetNextMsg(buffer_, 1), 1);
    EXPECT_EQ(Text(), expected);
  }
  ASSERT_EQ(api_.GetNextMsgPlus(buffer_, 1), 1);
  EXPECT_EQ(Text(), "p0");
  ASSERT_EQ(api_.GetNextStaticInfo(buffer_, 1), 1);
  EXPECT_EQ(Text(), "s0");
}

TEST_F(HostApiTest, OpenRefusalsLeaveTheHeaderBuffer) {
  ScratchDir dir;
  uint8_t header[TAVLIN_HEADER_SIZE];
  std::memset(header, 0xEE, sizeof(header));
  // When the file is missing the header keeps its 0xEE. A null header pointer is refused as well.
  EXPECT_EQ(api_.OpenRepFile(dir.File("missing.tvr").c_str(), header), 0);
  EXPECT_EQ(header[0], 0xEE);
  EXPECT_EQ(api_.OpenRepFile(dir.File("missing.tvr").c_str(), nullptr), 0);
}

TEST_F(HostApiTest, TraceLines) {
  // Each row is a call and the exact debug lines it prints. An empty list means the call prints
  // nothing.
  struct Case {
    const char* call;
    void (*run)(RecorderApi&);
    Lines lines;
  };
  static const char payload[] = "x";
  // A refused AddMsg(null) still prints its line. InitAll prints its own line followed by
  // ClearMessage's.
  const Case cases[] = {
      {"AddMsg", [](RecorderApi& a) { a.AddMsg(payload, 1, 1); }, {"Add Msg"}},
      {"AddMsg(null)", [](RecorderApi& a) { a.AddMsg(nullptr, 1, 1); }, {"Add Msg"}},
      {"AddMsgPlus", [](RecorderApi& a) { a.AddMsgPlus(payload, 1); }, {}},
      {"AddStaticInfo", [](RecorderApi& a) { a.AddStaticInfo(payload, 1, 1); }, {"Add Static Info"}},
      {"ClearMessage", [](RecorderApi& a) { a.ClearMessage(3); }, {"Call ClearMessage Oout!!"}},
      {"InitAll", [](RecorderApi& a) { a.InitAll(); }, {"Call InitAll Out", "Call ClearMessage Oout!!"}},
      {"InitNewRound", [](RecorderApi& a) { a.InitNewRound(); }, {"Call InitNewRoundn Now!"}},
      {"SeekToBegin", [](RecorderApi& a) { a.SeekToBegin(0); }, {}},
      {"GetNextMsg", [](RecorderApi& a) { unsigned char b[TAVLIN_MAX_PAYLOAD]; a.GetNextMsg(b, 1); }, {}},
  };
  for (const Case& c : cases) {
    // A new capture for each row, so that lines from one call never count toward the next row.
    platform::DebugOutputCapture capture;
    c.run(api_);
    EXPECT_EQ(capture.Lines(), c.lines) << c.call;
  }
}

}  // namespace
}  // namespace tavlin
