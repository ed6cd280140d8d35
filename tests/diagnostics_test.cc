// With TAVLIN_DIAGNOSTICS=1 (set by CTest) the library adds one line per
// failure to its debug output, after the trace lines: why a save failed,
// why an open failed (in the words tvr verify uses), and records skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "platform/env.h"
#include "recorder_api.h"
#include "platform/test_hooks.h"
#include "replay/load_report.h"
#include "replay_test_support.h"
#include "test_services.h"

namespace tavlin {
namespace {

using Lines = std::vector<std::string>;

class DiagnosticsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(LoadRecorderApi(&api_, &error)) << error;
  }
  void SetUp() override { api_.InitAll(); }

  // The lines a call emits.
  template <typename Call>
  Lines LinesOf(Call call) {
    platform::DebugOutputCapture capture;
    call();
    return capture.Lines();
  }

  // A replay file whose Msg section holds `entries`, sealed by the real
  // components under the default key text.
  void WriteReplay(const std::string& path, int32_t msg_count, const Bytes& entries) {
    SilentTrace trace;
    BoundComponents bound = BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace);
    Bytes packed(CompressCapacity(entries.size()));
    uint32_t packed_size = static_cast<uint32_t>(packed.size());
    bound.compressor->Compress(packed.data(), &packed_size, entries.data(), static_cast<uint32_t>(entries.size()));
    Bytes sealed(bound.cipher->GetOutputLength(packed_size));
    uint32_t sealed_size = static_cast<uint32_t>(sealed.size());
    bound.cipher->Encrypt(packed.data(), packed_size, bound.key.c_str(), sealed.data(), &sealed_size);
    Bytes section;
    for (uint32_t field : {static_cast<uint32_t>(entries.size()), packed_size, sealed_size, 0u}) Put32(section, field);
    section.insert(section.end(), sealed.begin(), sealed.end());
    WriteBytes(path, Concat({Header(0, 0, msg_count), section}));
  }

  static RecorderApi api_;
  ScratchDir dir_;
  uint8_t header_[TAVLIN_HEADER_SIZE];
};

RecorderApi DiagnosticsTest::api_;

TEST_F(DiagnosticsTest, SaveFailuresSayWhichStepAndWhy) {
  std::string name = dir_.File("empty");
  EXPECT_EQ(LinesOf([&] { api_.SaveReplay(name.c_str()); }),
            (Lines{"Save Replay!", name, "SaveReplay failed: " + name + ": there is no Msg or MsgPlus record to save"}));

  api_.AddMsg("m", 1, 1);
  std::string nowhere = dir_.File("no such folder") + platform::kPathSeparator + "game";
  Lines lines = LinesOf([&] { api_.SaveReplay(nowhere.c_str()); });
  ASSERT_EQ(lines.size(), 3u);
  std::string expected = "SaveReplay failed: " + nowhere + ": cannot create a new file for " + nowhere + ".tvr: ";
  EXPECT_EQ(lines[2].rfind(expected, 0), 0u) << lines[2];
  EXPECT_GT(lines[2].size(), expected.size()) << "the system's words follow";
}

TEST_F(DiagnosticsTest, OpenFailuresSayWhatTvrVerifySays) {
  std::string missing = dir_.File("missing.tvr");
  Lines lines = LinesOf([&] { api_.OpenRepFile(missing.c_str(), header_); });
  ASSERT_FALSE(lines.empty());
  LoadReport cannot_open;
  cannot_open.outcome = LoadOutcome::kCannotOpen;
  EXPECT_EQ(lines.back(), "OpenRepFile failed: " + missing + ": " + FailureText(cannot_open));

  std::string damaged = dir_.File("damaged.tvr");
  WriteReplay(damaged, 1, Entry(0, 1, 0, "m0"));
  Bytes bytes = ReadBytes(damaged);
  bytes[bytes.size() - 1] ^= 1;  // the seal's tag
  WriteBytes(damaged, bytes);
  lines = LinesOf([&] { api_.OpenRepFile(damaged.c_str(), header_); });
  EXPECT_EQ(lines.back(), "OpenRepFile failed: " + damaged +
                              ": section Msg: decryption failed (damaged, altered, or sealed under another key)");
}

// A saved file whose header was changed afterwards: refused with nothing
// to play back, and the line says why.
TEST_F(DiagnosticsTest, FilesFailingTheWholeFileCheckAreRefused) {
  api_.AddMsgPlus("p0", 2);
  api_.AddMsg("m0", 2, 1);
  std::string base = dir_.File("game");
  ASSERT_EQ(api_.SaveReplay(base.c_str()), 1);
  std::string path = base + ".tvr";
  ASSERT_EQ(api_.OpenRepFile(path.c_str(), header_), 1);
  Bytes bytes = ReadBytes(path);
  bytes[32] = 0;  // no Msg record: the list hidden, the file otherwise whole
  WriteBytes(path, bytes);
  api_.AddMsg("left over", 9, 1);
  Lines lines = LinesOf([&] { EXPECT_EQ(api_.OpenRepFile(path.c_str(), header_), 0); });
  EXPECT_EQ(lines.back(), "OpenRepFile failed: " + path + ": whole-file check failed: header altered since it was saved");
  char buffer[TAVLIN_MAX_PAYLOAD];
  EXPECT_EQ(api_.GetNextMsg(buffer, 1), 0) << "nothing of the file, nor what was there before";
  EXPECT_EQ(api_.GetNextMsgPlus(buffer, 1), 0);
}

TEST_F(DiagnosticsTest, SkippedRecordsAreNamedAfterASuccessfulOpen) {
  std::string path = dir_.File("skips.tvr");
  Bytes short_record = Entry(0, 1, 1, "");
  short_record[0] = 10;  // a frame of 10 bytes: no whole record head
  short_record.resize(16 + 10);
  WriteReplay(path, 2, Concat({Entry(0, 1, 0, "m0"), short_record}));
  Lines lines = LinesOf([&] { ASSERT_EQ(api_.OpenRepFile(path.c_str(), header_), 1); });
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Open Ok!");
  EXPECT_EQ(lines.back(), "OpenRepFile: " + path + ": 1 record skipped: Msg entry 1 (length 10) shorter than a record head");
}

// Run by CTest with TAVLIN_TRACE=off: the diagnostic lines come alone,
// without a trace line per call (standard error on Linux, the debug
// output on Windows, where the trace is otherwise on by default).
TEST_F(DiagnosticsTest, WithoutTraceOnlyDiagnosticsAreSent) {
  std::string trace;
  if (!platform::ReadSetting("TAVLIN_TRACE", &trace)) GTEST_SKIP() << "needs TAVLIN_TRACE set to say no";
  EXPECT_EQ(LinesOf([&] { api_.AddMsg("m", 1, 1); }), Lines{});
  api_.InitAll();
  std::string name = dir_.File("empty");
  EXPECT_EQ(LinesOf([&] { api_.SaveReplay(name.c_str()); }),
            (Lines{"SaveReplay failed: " + name + ": there is no Msg or MsgPlus record to save"}));
}

}  // namespace
}  // namespace tavlin
