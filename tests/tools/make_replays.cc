// Saves the small replay file that the tvr tests look into, through the
// recorder library as a host would: small.tvr in the current folder.
#include <cstdio>
#include <string>

#include "recorder_api.h"

int main() {
  tavlin::RecorderApi api;
  std::string error;
  if (!tavlin::LoadRecorderApi(&api, &error)) {
    std::fprintf(stderr, "make_replays: %s\n", error.c_str());
    return 1;
  }
  const unsigned char counter[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  api.AddStaticInfo("map=delta", 9, 7);
  api.AddMsg("\x01\x02\x03", 3, 1);
  api.AddMsgPlus("chat", 4);
  api.AddMsg("hello", 5, 2);
  api.AddMsg(counter, sizeof(counter), 1);
  if (!api.SaveReplay("small")) {
    std::fprintf(stderr, "make_replays: saving small.tvr failed\n");
    return 1;
  }
  return 0;
}
