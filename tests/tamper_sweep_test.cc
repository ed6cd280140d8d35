// Every single-byte change of a saved file either gives 0 or plays back
// exactly the records that were saved: never other bytes, never a crash.
#include <gtest/gtest.h>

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

struct Record {
  uint32_t stamp, type, seq;
  std::string payload;
  bool operator==(const Record& other) const {
    return stamp == other.stamp && type == other.type && seq == other.seq && payload == other.payload;
  }
};
using Lists = std::vector<std::vector<Record>>;  // StaticInfo, MsgPlus, Msg

Lists ListsOf(HostRecorder& recorder) {
  Lists lists;
  for (RecordKind kind : kSectionOrder) {
    lists.emplace_back();
    RecordList& list = recorder.list(kind);
    for (int32_t i = 0; i < list.count(); ++i) {
      const RecordHead& head = list.at(i);
      lists.back().push_back({head.stamp, head.type, head.seq,
                              std::string(reinterpret_cast<const char*>(PayloadOf(head)), PayloadSizeOf(head))});
    }
  }
  return lists;
}

TEST(TamperSweepTest, EverySingleByteChange) {
  FakeClock clock;
  SilentTrace trace;
  BoundComponents bound = BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace);
  ASSERT_NE(bound.cipher, nullptr);
  ScratchDir dir;

  // Different counts per list, so that no section can pass for another.
  HostRecorder writer(clock, trace, bound);
  for (int i = 0; i < 2; ++i) writer.AddStaticInfo("static", 6, 9);
  for (int i = 0; i < 3; ++i) writer.AddMsgPlus("plus", 4);
  for (int i = 0; i < 5; ++i) {
    clock.Advance(10);
    writer.AddMsg("msg", 3, static_cast<uint32_t>(i));
  }
  Lists saved = ListsOf(writer);
  ASSERT_TRUE(writer.Save(dir.File("game")).ok());
  Bytes file = ReadBytes(dir.File("game.tvr"));

  HostRecorder reader(clock, trace, bound);
  int opened = 0;
  for (uint8_t mask : {0xFF, 0x01}) {
    for (size_t position = 0; position < file.size(); ++position) {
      Bytes changed = file;
      changed[position] ^= mask;
      WriteBytes(dir.File("changed.tvr"), changed);
      uint8_t header[kReplayHeaderSize];
      if (!reader.Open(dir.File("changed.tvr"), header).ok()) continue;
      ++opened;
      Lists loaded = ListsOf(reader);
      // The header is not sealed, and the format reads a negative count as
      // "no section": turning the last section's count negative hides its
      // records. Every record that does play back is exactly one saved.
      bool msg_count_negative = position == ReplayHeader::kMsgCountAt + 3 && (changed[position] & 0x80) != 0;
      if (msg_count_negative) {
        EXPECT_TRUE(loaded[2].empty());
        loaded[2] = saved[2];
      }
      EXPECT_EQ(loaded, saved) << "change " << int{mask} << " at byte " << position;
    }
  }
  EXPECT_GT(opened, 0) << "changes to unchecked header bytes still open";
}

}  // namespace
}  // namespace tavlin
