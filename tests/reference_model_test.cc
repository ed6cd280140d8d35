// Long random sequences of calls on the built library and on the reference
// model, comparing every result, every buffer and every trace line.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/literal_recorder.h"
#include "platform/test_hooks.h"
#include "recorder_api.h"
#include "replay_test_support.h"

namespace tavlin {
namespace {

// Each buffer is the largest payload plus 64 spare bytes, so a call that writes up to 64 bytes
// past the payload it should produce still writes inside the array, and Compare's memcmp over the
// whole buffer catches the difference.
constexpr size_t kBuffer = kMaxPayload + 64;

class ReferenceModelTest : public ::testing::Test {
 protected:
  // The library is loaded once into the static api_ for the whole suite; if loading fails, the
  // loader's error text is printed and the suite stops.
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(LoadRecorderApi(&api_, &error)) << error;
  }

  // Runs `steps` random calls on both and compares as it goes.
  void RunSequence(uint32_t seed, int steps) {
    // Every choice below comes from this one generator, so a failing run can be repeated exactly
    // from the seed printed with the trace comparison.
    std::mt19937 random(seed);
    api_.InitAll();
    api_.SeekToBegin(0);
    model_.InitAll();
    model_.SeekToBegin(0);
    model_.trace.clear();
    // The capture starts only after both sides were reset, and the model's trace was cleared just
    // before, so both traces hold only the random steps' lines.
    platform::DebugOutputCapture capture;
    // The loop stops at the first failure, because later steps would only compare states that have
    // already diverged.
    for (int step = 0; step < steps && !HasFailure(); ++step) Step(random, step);
    EXPECT_EQ(capture.Lines(), model_.trace) << "seed " << seed;
  }

 private:
  int32_t Pick(std::mt19937& random, int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random);
  }

  std::vector<uint8_t> Payload(std::mt19937& random) {
    // Of 100 rolls, 3 give a length 1 to 20 bytes over kMaxPayload (0, 1, 2), 5 give an empty
    // payload (3 to 7), 4 give exactly kMaxPayload (8 to 11), and the other 88 give 1 to 300
    // bytes.
    int32_t roll = Pick(random, 0, 99);
    uint32_t length = roll < 3 ? kMaxPayload + static_cast<uint32_t>(Pick(random, 1, 20))
                      : roll < 8 ? 0
                      : roll < 12 ? kMaxPayload
                                  : static_cast<uint32_t>(Pick(random, 1, 300));
    std::vector<uint8_t> payload(length);
    for (uint8_t& byte : payload) byte = static_cast<uint8_t>(random());
    return payload;
  }

  void Compare(const char* call, int library, int model) {
    // These are ASSERTs, so a mismatch only returns from Compare; RunSequence's HasFailure check
    // then ends the sequence.
    ASSERT_EQ(library, model) << call;
    ASSERT_EQ(std::memcmp(library_buffer_, model_buffer_, kBuffer), 0) << call << ": buffers differ";
  }

  void Step(std::mt19937& random, int step) {
    // Both buffers get the same byte before every call, so bytes a call leaves alone still match
    // on both sides, and nothing left from an earlier step can hide a difference; step 300, for
    // example, fills both with 300 & 0xFF = 0x2C.
    std::memset(library_buffer_, step & 0xFF, kBuffer);
    std::memset(model_buffer_, step & 0xFF, kBuffer);
    int32_t advance = Pick(random, 0, 3) == 0 ? 0 : 1;
    // The ids run from -2 to 40, so negative ids and ids past the end of a list are asked for as
    // well as real ones.
    int32_t id = Pick(random, -2, 40);
    switch (Pick(random, 0, 21)) {
      case 0: case 1: case 2: case 3: {
        std::vector<uint8_t> payload = Payload(random);
        // About one AddMsg call in 51 passes a null pointer together with the payload's length,
        // which may be nonzero.
        const void* bytes = Pick(random, 0, 50) == 0 ? nullptr : payload.data();
        uint32_t type = static_cast<uint32_t>(Pick(random, 0, 9));
        uint32_t length = static_cast<uint32_t>(payload.size());
        return Compare("AddMsg", api_.AddMsg(bytes, length, type), model_.AddMsg(bytes, length, type));
      }
      case 4: case 5: {
        std::vector<uint8_t> payload = Payload(random);
        uint32_t length = static_cast<uint32_t>(payload.size());
        return Compare("AddMsgPlus", api_.AddMsgPlus(payload.data(), length), model_.AddMsgPlus(payload.data(), length));
      }
      case 6: {
        std::vector<uint8_t> payload = Payload(random);
        uint32_t length = static_cast<uint32_t>(payload.size());
        return Compare("AddStaticInfo", api_.AddStaticInfo(payload.data(), length, 5),
                       model_.AddStaticInfo(payload.data(), length, 5));
      }
      case 7: {
        // Only one visit to this case in six clears anything; the kind runs from -2 to 6, which
        // covers values on both sides of the valid kinds.
        if (Pick(random, 0, 5) != 0) return;  // clearing is rarer than recording
        int32_t kind = Pick(random, -2, 6);
        return Compare("ClearMessage", api_.ClearMessage(kind), model_.ClearMessage(kind));
      }
      case 8:
        if (Pick(random, 0, 9) == 0) {
          api_.InitNewRound();
          model_.InitNewRound();
        }
        return;
      case 9: return Compare("SeekToBegin", api_.SeekToBegin(7), model_.SeekToBegin(7));
      case 10: case 11:
        return Compare("GetNextMsg", api_.GetNextMsg(library_buffer_, advance),
                       model_.GetNextMsg(model_buffer_, advance));
      case 12:
        return Compare("GetLastMsg", api_.GetLastMsg(library_buffer_, advance),
                       model_.GetLastMsg(model_buffer_, advance));
      case 13: {
        // Both type outputs start at 99, so the comparison below also checks whether each side
        // wrote the type at all.
        uint32_t library_type = 99, model_type = 99;
        Compare("GetMsgByID", api_.GetMsgByID(id, library_buffer_, &library_type, advance),
                model_.GetMsgByID(id, model_buffer_, &model_type, advance));
        return Compare("GetMsgByID type", static_cast<int>(library_type), static_cast<int>(model_type));
      }
      case 14:
        return Compare("GetNextMsgPlus", api_.GetNextMsgPlus(library_buffer_, advance),
                       model_.GetNextMsgPlus(model_buffer_, advance));
      case 15:
        return Compare("GetLastMsgPlus", api_.GetLastMsgPlus(library_buffer_, advance),
                       model_.GetLastMsgPlus(model_buffer_, advance));
      case 16:
        return Compare("GetMsgPlusByID", api_.GetMsgPlusByID(id, library_buffer_, advance),
                       model_.GetMsgPlusByID(id, model_buffer_, advance));
      case 17: case 18:
        return Compare("GetNextStaticInfo", api_.GetNextStaticInfo(library_buffer_, advance),
                       model_.GetNextStaticInfo(model_buffer_, advance));
      case 19: {
        if (Pick(random, 0, 4) != 0) return;
        // Saves only use the names game0 to game2, while opens use game0.tvr to game3.tvr, so no
        // save in the sequence ever writes the game3 name.
        std::string name = dir_.File("game" + std::to_string(Pick(random, 0, 2)));
        return Compare("SaveReplay", api_.SaveReplay(name.c_str()), model_.SaveReplay(name));
      }
      default: {
        if (Pick(random, 0, 3) != 0) return;
        std::string path = dir_.File("game" + std::to_string(Pick(random, 0, 3)) + ".tvr");
        uint8_t library_header[60], model_header[60];
        int library = api_.OpenRepFile(path.c_str(), library_header);
        Compare("OpenRepFile", library, model_.OpenRepFile(path, model_header));
        // The headers are compared only when the library's open returned 1, and then only their
        // first 36 of 60 bytes.
        if (library == 1) {
          ASSERT_EQ(std::memcmp(library_header, model_header, 36), 0) << "header of " << path;
        }
      }
    }
  }

  // The API is static because it is loaded once in SetUpTestSuite and shared by every test in the
  // suite, while the model, the scratch folder and the buffers belong to each fixture.
  static RecorderApi api_;
  LiteralRecorder model_;
  ScratchDir dir_;
  uint8_t library_buffer_[kBuffer];
  uint8_t model_buffer_[kBuffer];
};

RecorderApi ReferenceModelTest::api_;

TEST_F(ReferenceModelTest, RandomSequencesAgree) {
  // Four seeds of 6000 steps each; after the first seed that fails, the remaining seeds are
  // skipped.
  for (uint32_t seed : {1u, 2u, 3u, 20261213u}) {
    RunSequence(seed, 6000);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace tavlin
