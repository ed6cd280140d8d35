// What a trace line per call costs a host: times AddMsg through the loaded
// library, as a game calls it, and prints one Markdown table row. The trace
// setting is read once per process, so each setting is its own run:
//   trace_cost LABEL        e.g. under Wine, with TAVLIN_TRACE unset and off
#include <chrono>
#include <cstdio>
#include <string>

#include "recorder_api.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: trace_cost LABEL\n");
    return 2;
  }
  tavlin::RecorderApi api;
  std::string error;
  if (!tavlin::LoadRecorderApi(&api, &error)) {
    std::fprintf(stderr, "trace_cost: %s\n", error.c_str());
    return 1;
  }
  constexpr int kRounds = 5;
  constexpr int kCallsPerRound = 20000;
  const char payload[38] = "turn 12: unit 3 to 20,36 (a move)";
  double best_ns = 0;
  // The fastest round: the cost of the call, not of whatever else the
  // machine did meanwhile.
  for (int round = 0; round < kRounds; ++round) {
    api.InitAll();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCallsPerRound; ++i) api.AddMsg(payload, sizeof(payload), 1);
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                kCallsPerRound;
    if (round == 0 || ns < best_ns) best_ns = ns;
  }
  api.InitAll();
  if (best_ns >= 1000) {
    std::printf("| %s | %.1f us |\n", argv[1], best_ns / 1000);
  } else {
    std::printf("| %s | %.0f ns |\n", argv[1], best_ns);
  }
  return 0;
}
