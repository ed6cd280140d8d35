// A small game host: binds the recorder at run time, records a sample game
// through the exported functions, saves it, opens it again and plays every
// list back, checking each payload against what it recorded.
#include <cstdio>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "recorder_api.h"

namespace {

// Keeps what was recorded in each of the three lists, so playback can be compared against it.
struct SampleGame {
  std::vector<std::string> statics, moves, chats;
};

SampleGame MakeSampleGame() {
  SampleGame game;
  game.statics = {"map=harbor", "players=2", "seed=8812"};
  // 240 moves, plus a chat every 40 turns (turns 0, 40, …, 200), which gives 6 chats.
  for (int turn = 0; turn < 240; ++turn) {
    game.moves.push_back("turn " + std::to_string(turn) + ": unit " + std::to_string(turn % 9) + " to " +
                         std::to_string((turn * 7) % 64) + "," + std::to_string((turn * 3) % 48));
    if (turn % 40 == 0) game.chats.push_back("chat at turn " + std::to_string(turn));
  }
  return game;
}

// Counts the terminating NUL, so each played-back payload is a C string that can be compared
// directly.
uint32_t Length(const std::string& text) { return static_cast<uint32_t>(text.size() + 1); }

// Steps through one list with `next` and counts the payloads that differ
// from `expected`.
template <typename Next>
int PlayBack(const char* list, Next next, const std::vector<std::string>& expected) {
  char buffer[TAVLIN_MAX_PAYLOAD];
  size_t played = 0;
  int wrong = 0;
  // Reads records until `next` returns false.
  while (next(buffer, 1)) {
    // Each record past the expected count counts as one mismatch, and so does each record whose
    // text differs.
    if (played >= expected.size() || expected[played] != buffer) ++wrong;
    ++played;
  }
  // A list that comes back short adds one more mismatch.
  if (played != expected.size()) ++wrong;
  std::printf("  %-10s %3zu records played back, %s\n", list, played, wrong == 0 ? "all match" : "MISMATCH");
  return wrong;
}

const char kUsage[] =
    "usage: demo_host [NAME]\n\n"
    "Records a sample game through the recorder beside this program, saves it as\n"
    "NAME.tvr in the current folder (by default demo_game.tvr), opens it again\n"
    "and plays every list back, checking each payload. Exit status 0 when all\n"
    "match.\n";

}  // namespace

int main(int argc, char** argv) {
  // Any argument starting with '-' is taken as an option. Only --help and -h print usage to stdout
  // and exit 0; anything else prints it to stderr and exits 2.
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    std::fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
  }
  const char* name = argc > 1 ? argv[1] : "demo_game";
  tavlin::RecorderApi api;
  std::string error;
  if (!tavlin::LoadRecorderApi(&api, &error)) {
    std::fprintf(stderr, "demo_host: %s\n", error.c_str());
    return 1;
  }

  SampleGame game = MakeSampleGame();
  for (const std::string& text : game.statics) api.AddStaticInfo(text.c_str(), Length(text), 1);
  for (size_t i = 0; i < game.moves.size(); ++i) {
    // Play at a game's pace, in bursts, so the stamps spread over time.
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 30 < 20 ? 4 : 15));
    // The message type cycles from 1 to 4.
    api.AddMsg(game.moves[i].c_str(), Length(game.moves[i]), static_cast<uint32_t>(1 + i % 4));
    // i % 40 == 0 matches turn % 40 == 0 in MakeSampleGame, so i / 40 indexes chats 0 to 5.
    if (i % 40 == 0) api.AddMsgPlus(game.chats[i / 40].c_str(), Length(game.chats[i / 40]));
  }
  std::printf("recorded %zu StaticInfo, %zu Msg, %zu MsgPlus records\n", game.statics.size(), game.moves.size(),
              game.chats.size());

  if (!api.SaveReplay(name)) {
    std::fprintf(stderr, "demo_host: saving %s.tvr failed\n", name);
    return 1;
  }
  // SaveReplay takes the name without its extension and writes NAME.tvr.
  std::string path = std::string(name) + ".tvr";
  std::printf("saved %s\n", path.c_str());

  uint8_t header[TAVLIN_HEADER_SIZE];
  if (!api.OpenRepFile(path.c_str(), header)) {
    std::fprintf(stderr, "demo_host: opening %s failed\n", path.c_str());
    return 1;
  }
  uint32_t duration = 0;
  // Copies a 32-bit value at byte 36 of the header in host byte order; memcpy avoids an unaligned
  // read.
  std::memcpy(&duration, header + 36, sizeof(duration));
  // %.12s prints at most the first 12 header bytes, which need not be NUL-terminated.
  std::printf("opened %s (%.12s, %u ms of play)\n", path.c_str(), reinterpret_cast<const char*>(header), duration);

  int wrong = PlayBack("StaticInfo", api.GetNextStaticInfo, game.statics) +
              PlayBack("Msg", api.GetNextMsg, game.moves) + PlayBack("MsgPlus", api.GetNextMsgPlus, game.chats);
  char buffer[TAVLIN_MAX_PAYLOAD];
  uint32_t type = 0;
  // Prints message #100 but does not count it toward the result.
  if (api.GetMsgByID(100, buffer, &type, 0)) std::printf("Msg #100 (type %u): %s\n", type, buffer);
  std::printf(wrong == 0 ? "replay OK\n" : "replay FAILED\n");
  return wrong == 0 ? 0 : 1;
}
