// Hosts call from several threads at once: a network thread adds while the
// game thread plays back, clears, saves and opens. Every call must see the
// recorder whole. Run under ThreadSanitizer on Linux and under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "replay_test_support.h"
#include "recorder_api.h"

namespace tavlin {
namespace {

// A payload that tells whether it arrived whole: its number, then bytes
// that follow from the number.
uint32_t MakePayload(uint32_t number, unsigned char* out) {
  // number % 61 runs from 0 to 60, so lengths run from 4 to 64 bytes. For example, number 100005
  // leaves 26, which gives a 30-byte payload.
  uint32_t length = 4 + number % 61;
  std::memcpy(out, &number, 4);
  // Each byte after the number depends on both the number and its index, truncated to a byte. A
  // buffer that mixes two payloads therefore fails the comparison in PayloadWhole.
  for (uint32_t i = 4; i < length; ++i) out[i] = static_cast<unsigned char>(number * 7 + i);
  return length;
}

// Reads the number from the first four bytes and rebuilds the payload that number makes. It
// compares only as many bytes as that number's length, so whatever follows in the buffer is
// ignored.
bool PayloadWhole(const unsigned char* bytes) {
  uint32_t number;
  std::memcpy(&number, bytes, 4);
  unsigned char expected[TAVLIN_MAX_PAYLOAD];
  uint32_t length = MakePayload(number, expected);
  return std::memcmp(bytes, expected, length) == 0;
}

class ThreadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(LoadRecorderApi(&api_, &error)) << error;
  }

  static RecorderApi api_;
};

RecorderApi ThreadTest::api_;

TEST_F(ThreadTest, EveryExportFromManyThreadsAtOnce) {
  ScratchDir dir;
  // These counters are atomic because every thread increments them.
  std::atomic<int> torn{0};
  std::atomic<int> bad_results{0};
  // A result other than 0 or 1 counts as bad. Only a result of 1 has its buffer checked for a
  // whole payload.
  auto check = [&](int result, const unsigned char* buffer) {
    if (result != 0 && result != 1) ++bad_results;
    if (result == 1 && !PayloadWhole(buffer)) ++torn;
  };

  std::vector<std::thread> threads;
  // The two adders use numbers adder * 100000 + i with i below 3000, so their payload numbers
  // never overlap.
  for (uint32_t adder = 0; adder < 2; ++adder) {
    threads.emplace_back([&, adder] {
      unsigned char payload[TAVLIN_MAX_PAYLOAD];
      for (uint32_t i = 0; i < 3000; ++i) {
        uint32_t length = MakePayload(adder * 100000 + i, payload);
        if (api_.AddMsg(payload, length, i % 5) != 1) ++bad_results;
        if (i % 3 == 0 && api_.AddMsgPlus(payload, length) != 1) ++bad_results;
        if (i % 50 == 0 && api_.AddStaticInfo(payload, length, 1) != 1) ++bad_results;
      }
    });
  }
  // This reader calls every playback export while the other threads add, clear and save. The
  // argument patterns vary from round to round.
  threads.emplace_back([&] {
    unsigned char buffer[TAVLIN_MAX_PAYLOAD];
    uint32_t type = 0;
    for (int i = 0; i < 4000; ++i) {
      check(api_.GetNextMsg(buffer, i % 2), buffer);
      check(api_.GetLastMsg(buffer, i % 3 == 0), buffer);
      check(api_.GetMsgByID(i % 40, buffer, &type, i % 2), buffer);
      check(api_.GetNextMsgPlus(buffer, 1), buffer);
      check(api_.GetLastMsgPlus(buffer, 0), buffer);
      check(api_.GetMsgPlusByID(i % 10, buffer, 1), buffer);
      check(api_.GetNextStaticInfo(buffer, 1), buffer);
      if (i % 100 == 0) api_.SeekToBegin(0);
    }
  });
  // This thread clears lists and reinitialises the whole recorder while the adders and the reader
  // run.
  threads.emplace_back([&] {
    for (int i = 0; i < 300; ++i) {
      if (i % 3 == 0) api_.InitNewRound();
      if (api_.ClearMessage(i % 6) != 1) ++bad_results;
      if (i % 50 == 0 && api_.InitAll() != 1) ++bad_results;
      std::this_thread::yield();
    }
  });
  // Three names rotate among the saves. A file is opened only after its save returned 1, and each
  // such open must also return 1.
  threads.emplace_back([&] {
    unsigned char header[TAVLIN_HEADER_SIZE];
    for (int i = 0; i < 20; ++i) {
      std::string name = dir.File("game" + std::to_string(i % 3));
      if (api_.SaveReplay(name.c_str()) == 1) {
        int opened = api_.OpenRepFile((name + ".tvr").c_str(), header);
        if (opened != 1) ++bad_results;
      }
      std::this_thread::yield();
    }
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(bad_results.load(), 0);

  // Afterwards the recorder is as sound as ever.
  api_.InitAll();
  // One buffer is reused for all ten adds. Each MakePayload call overwrites it before AddMsg takes
  // it.
  unsigned char payload[TAVLIN_MAX_PAYLOAD];
  for (uint32_t i = 0; i < 10; ++i) api_.AddMsg(payload, MakePayload(i, payload), 1);
  // The test requires that after InitAll the ten reads return the payload numbers 0 through 9, in
  // the order they were added.
  for (uint32_t i = 0; i < 10; ++i) {
    unsigned char buffer[TAVLIN_MAX_PAYLOAD];
    ASSERT_EQ(api_.GetNextMsg(buffer, 1), 1);
    uint32_t number;
    std::memcpy(&number, buffer, 4);
    EXPECT_EQ(number, i);
  }
}

}  // namespace
}  // namespace tavlin
