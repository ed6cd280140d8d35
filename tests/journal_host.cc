// A game host for the crash tests: records a paced game through the
// exported functions, with a journal when the settings ask for one, until
// it is killed. After every call it prints "<calls made> <ms since start>",
// so the test knows how far it got. The calls follow from their number
// alone; tests/tools/journal_kill_test.py plays the same sequence.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "recorder_api.h"

namespace {

void MakeCall(tavlin::RecorderApi& api, int i) {
  std::string text;
  if (i < 3) {
    text = "s" + std::to_string(i);
    api.AddStaticInfo(text.c_str(), static_cast<uint32_t>(text.size()), 7);
  } else if (i % 97 == 0) {
    api.InitNewRound();
  } else if (i % 251 == 0) {
    api.ClearMessage(3);
  } else if (i % 10 == 0) {
    text = "p" + std::to_string(i);
    api.AddMsgPlus(text.c_str(), static_cast<uint32_t>(text.size()));
  } else {
    text = "m" + std::to_string(i);
    api.AddMsg(text.c_str(), static_cast<uint32_t>(text.size()), static_cast<uint32_t>(i % 5));
  }
}

}  // namespace

int main(int argc, char** argv) {
  int calls = argc > 1 ? std::atoi(argv[1]) : 1000000;
  int pause_ms = argc > 2 ? std::atoi(argv[2]) : 2;
  tavlin::RecorderApi api;
  std::string error;
  if (!tavlin::LoadRecorderApi(&api, &error)) {
    std::fprintf(stderr, "journal_host: %s\n", error.c_str());
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    MakeCall(api, i);
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d %lld\n", i + 1, ms);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  }
  return 0;
}
