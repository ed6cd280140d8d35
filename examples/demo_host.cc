// A small game host: binds the recorder at run time, records a few
// messages of each kind and plays them back.
#include <cstdio>
#include <cstring>
#include <string>

#include "recorder_api.h"

namespace {

void PrintPayload(const char* list, const unsigned char* payload) {
  std::printf("  %-10s %s\n", list, reinterpret_cast<const char*>(payload));
}

}  // namespace

int main() {
  tavlin::RecorderApi api;
  std::string error;
  if (!tavlin::LoadRecorderApi(&api, &error)) {
    std::fprintf(stderr, "demo_host: %s\n", error.c_str());
    return 1;
  }

  const char* statics[] = {"map=harbor", "players=2"};
  const char* moves[] = {"move 3 4", "attack 7", "move 5 1", "build tower"};
  const char* chats[] = {"gl hf", "gg"};
  for (const char* text : statics) api.AddStaticInfo(text, std::strlen(text) + 1, 1);
  for (const char* text : moves) api.AddMsg(text, std::strlen(text) + 1, 7);
  for (const char* text : chats) api.AddMsgPlus(text, std::strlen(text) + 1);
  std::printf("recorded %zu static, %zu msg, %zu msgplus records\n", sizeof(statics) / sizeof(*statics),
              sizeof(moves) / sizeof(*moves), sizeof(chats) / sizeof(*chats));

  unsigned char buffer[TAVLIN_MAX_PAYLOAD];
  std::printf("playback:\n");
  api.SeekToBegin(0);
  while (api.GetNextStaticInfo(buffer, 1)) PrintPayload("StaticInfo", buffer);
  while (api.GetNextMsg(buffer, 1)) PrintPayload("Msg", buffer);
  while (api.GetNextMsgPlus(buffer, 1)) PrintPayload("MsgPlus", buffer);

  uint32_t type = 0;
  if (api.GetMsgByID(2, buffer, &type, 0)) std::printf("Msg #2 (type %u): %s\n", type, buffer);
  api.InitAll();
  std::printf("after InitAll: next Msg %s\n", api.GetNextMsg(buffer, 1) ? "present" : "none");
  return 0;
}
