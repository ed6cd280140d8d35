// The POSIX file layer's Sync reaches the disk: this binary stands in for
// the C library's fsync and counts the calls that the file layer makes. A
// write the system refuses is reported in the system's words.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "fake_components.h"
#include "frame/host_recorder.h"
#include "platform/env.h"
#include "replay/replay_writer.h"
#include "replay_test_support.h"
#include "test_services.h"

namespace {
std::atomic<int> g_fsync_calls{0};
}  // namespace

// Linked ahead of the C library, so the file layer's calls land here. The
// count is all the test needs; the data need not reach the disk.
extern "C" int fsync(int /*fd*/) {
  ++g_fsync_calls;
  return 0;
}

namespace tavlin {
namespace {

TEST(FileSyncTest, SyncCallsTheSystem) {
  ScratchDir dir;
  std::unique_ptr<platform::ReplacementFile> file = platform::CreateReplacement(dir.File("x.tvr"));
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Append("data", 4));
  int before = g_fsync_calls;
  EXPECT_TRUE(file->Sync());
  EXPECT_EQ(g_fsync_calls - before, 1);
}

// A recorder saving through stand-in components.
class FileSyncSaveTest : public ::testing::Test {
 protected:
  ScratchDir dir_;
  FakeClock clock_;
  CapturedTrace trace_;
  FakeCipher cipher_;
  FakeCompressor compressor_;
  HostRecorder recorder_{clock_, trace_, FakeBinding(&cipher_, &compressor_)};
};

TEST_F(FileSyncSaveTest, ASaveSyncsTheFileAndItsFolder) {
  recorder_.AddMsg("m", 1, 1);
  int before = g_fsync_calls;
  ASSERT_TRUE(recorder_.Save(dir_.File("game")).ok());
  EXPECT_EQ(g_fsync_calls - before, 3)
      << "the sections while the trailer is sealed, the whole new file before the rename, the folder after it";
}

// A write the system refuses (here, past the process's file-size limit),
// not one a fault hook makes up: the save fails with the system's own
// words and leaves no file.
TEST_F(FileSyncSaveTest, ARefusedWriteGivesTheSystemsWords) {
  std::string payload(1000, 'm');
  recorder_.AddMsg(payload.data(), static_cast<uint32_t>(payload.size()), 1);
  rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limit = before;
  limit.rlim_cur = 512;  // the header fits, the section does not
  void (*signal_before)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  Status saved = recorder_.Save(dir_.File("game"));
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, signal_before);
  EXPECT_EQ(saved.code(), Status::Code::kIOError);
  EXPECT_NE(saved.message().find(std::strerror(EFBIG)), std::string::npos) << saved.message();
  EXPECT_TRUE(dir_.Names().empty());
  EXPECT_EQ(recorder_.list(RecordKind::kMsg).count(), 1);
}

}  // namespace
}  // namespace tavlin
