// Saving and opening with the real components, bound from the staged
// layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "frame/host_recorder.h"
#include "replay/replay_writer.h"
#include "replay_test_support.h"
#include "test_services.h"

namespace tavlin {
namespace {

// The expected side of one record: its list, full payload, and the type the reader should report,
// which for MsgPlus is kMsgPlusType instead of the generated one.
struct Recorded {
  RecordKind kind;
  std::string payload;
  uint32_t type;
};

class ReplayRoundTripTest : public ::testing::Test {
 protected:
  // Binds the real components found through the app directory under a key text; a different text
  // gives components that must refuse files sealed under the default one. The trace is static and
  // shared by every binding.
  static BoundComponents Real(const std::string& key = "lanternfieldsoup") {
    static CapturedTrace trace;
    return BindComponents(GetAppDirectory(), key, &trace);
  }

  // A game of a few hundred records of varied sizes, full payloads
  // included.
  std::vector<Recorded> RecordGame(HostRecorder& recorder) {
    std::vector<Recorded> game;
    for (int i = 0; i < 400; ++i) {
      // Every 50th record (8 in all) is StaticInfo, the other multiples of 7 (56) are MsgPlus, and
      // the remaining 336 are Msg.
      RecordKind kind = i % 50 == 0 ? RecordKind::kStaticInfo : i % 7 == 0 ? RecordKind::kMsgPlus : RecordKind::kMsg;
      // Sizes cycle through (i * 37) % 200, so record 0 is empty, while record 13 is full size.
      size_t size = i == 13 ? kMaxPayload : static_cast<size_t>((i * 37) % 200);
      std::string payload(size, '\0');
      for (size_t j = 0; j < size; ++j) payload[j] = static_cast<char>((i + j * j) & 0xFF);
      uint32_t type = static_cast<uint32_t>(i % 11);
      // Advancing by i % 5 adds nothing on every fifth record, so neighbouring records can share a
      // stamp.
      clock_.Advance(static_cast<uint32_t>(i % 5));
      const uint32_t length = static_cast<uint32_t>(size);
      bool added = kind == RecordKind::kMsg       ? recorder.AddMsg(payload.data(), length, type)
                   : kind == RecordKind::kMsgPlus ? recorder.AddMsgPlus(payload.data(), length)
                                                  : recorder.AddStaticInfo(payload.data(), length, type);
      EXPECT_TRUE(added);
      game.push_back({kind, payload, kind == RecordKind::kMsgPlus ? kMsgPlusType : type});
    }
    return game;
  }

  FakeClock clock_;
  CapturedTrace trace_;
  ScratchDir dir_;
};

TEST_F(ReplayRoundTripTest, SavedGameOpensExactly) {
  HostRecorder writer(clock_, trace_, Real());
  ASSERT_NE(writer.components().cipher, nullptr);
  std::vector<Recorded> game = RecordGame(writer);
  std::vector<RecordHead> msg_heads;
  // Msg heads are copied before saving, because a successful save empties the recorder's lists.
  for (int32_t i = 0; i < writer.list(RecordKind::kMsg).count(); ++i) msg_heads.push_back(writer.list(RecordKind::kMsg).at(i));
  ASSERT_TRUE(writer.Save(dir_.File("game")).ok());

  HostRecorder reader(clock_, trace_, Real());
  uint8_t header[kReplayHeaderSize];
  ASSERT_TRUE(reader.Open(dir_.File("game.tvr"), header).ok());
  ReplayHeader decoded = ReplayHeader::Decode(header);
  EXPECT_EQ(decoded.headerSize, 60u);
  EXPECT_EQ(decoded.msgCount, static_cast<int32_t>(msg_heads.size()));
  EXPECT_EQ(decoded.duration, msg_heads.back().stamp);
  EXPECT_EQ(decoded.savedAt, clock_.unix_time);

  int32_t next[3] = {0, 0, 0};
  // Walks the game in recording order with one read position per kind, so each list is checked in
  // the order its records were added.
  for (const Recorded& record : game) {
    const RecordHead& head = reader.list(record.kind).at(next[static_cast<int>(record.kind)]++);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(PayloadOf(head)), PayloadSizeOf(head)), record.payload);
    EXPECT_EQ(head.type, record.type);
  }
  for (size_t i = 0; i < msg_heads.size(); ++i) {
    const RecordHead& head = reader.list(RecordKind::kMsg).at(static_cast<int32_t>(i));
    EXPECT_EQ(head.stamp, msg_heads[i].stamp);
    EXPECT_EQ(head.seq, i);
  }
}

TEST_F(ReplayRoundTripTest, AlteredOrForeignFilesAreRefused) {
  HostRecorder writer(clock_, trace_, Real());
  RecordGame(writer);
  ASSERT_TRUE(writer.Save(dir_.File("game")).ok());
  Bytes file = ReadBytes(dir_.File("game.tvr"));

  HostRecorder reader(clock_, trace_, Real());
  uint8_t header[kReplayHeaderSize];
  size_t sections_end = file.size() - TrailerSize(file);
  // The first and last bytes of the sections, one between, and one in the
  // trailer's sealed digest block.
  for (size_t position : {size_t{60 + 16 + 3}, sections_end / 2, sections_end - 1, file.size() - 30}) {
    // Each copy flips one bit: 60 + 16 + 3 lies three bytes past the 60-byte header and the
    // 16-byte section head, and file.size() - 30 is six bytes before the 24-byte footer.
    Bytes altered = file;
    altered[position] ^= 0x10;
    WriteBytes(dir_.File("altered.tvr"), altered);
    EXPECT_FALSE(reader.Open(dir_.File("altered.tvr"), header).ok()) << "flip at " << position;
  }
  HostRecorder other_key(clock_, trace_, Real("another key text"));
  EXPECT_FALSE(other_key.Open(dir_.File("game.tvr"), header).ok()) << "sealed under another key text";
  // The same reader still opens the untouched file, so the refusals above came from the altered
  // bytes and the foreign key.
  EXPECT_TRUE(reader.Open(dir_.File("game.tvr"), header).ok());
}

TEST_F(ReplayRoundTripTest, IncompressibleSectionsStillSave) {
  HostRecorder writer(clock_, trace_, Real());
  // A linear congruential generator fills each of the 50 full-size payloads with the top byte of
  // every step, giving noise for the sections.
  uint32_t state = 99;
  std::string noise(kMaxPayload, '\0');
  for (int i = 0; i < 50; ++i) {
    for (char& c : noise) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    ASSERT_TRUE(writer.AddMsg(noise.data(), kMaxPayload, 1));
  }
  ASSERT_TRUE(writer.Save(dir_.File("noise")).ok());
  HostRecorder reader(clock_, trace_, Real());
  uint8_t header[kReplayHeaderSize];
  ASSERT_TRUE(reader.Open(dir_.File("noise.tvr"), header).ok());
  // Only the last payload is compared, against the buffer as it stood after the final fill.
  EXPECT_EQ(std::memcmp(PayloadOf(reader.list(RecordKind::kMsg).at(49)), noise.data(), kMaxPayload), 0);
}

}  // namespace
}  // namespace tavlin
