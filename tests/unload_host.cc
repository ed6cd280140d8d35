// Loads the recorder with the journal on, records with the writer busy, and
// then either unloads it (FreeLibrary, dlclose) or leaves it to process
// exit. Neither may hang or crash, and either way the journal stays for
// recovery: the game was neither saved nor discarded. Run by
// tests/tools/unload_test.py, which checks the journal folder afterwards.
//   unload_host unload   unload while recording, load again, save a game
//   unload_host exit     return from main with the records unsaved
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "recorder_api.h"

namespace {

bool Record(tavlin::RecorderApi& api, int messages) {
  char payload[200];
  std::memset(payload, 'x', sizeof(payload));
  for (int i = 0; i < messages; ++i) {
    if (api.AddMsg(payload, sizeof(payload), 1) != 1) return false;
    if (i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int Fail(const char* what) {
  std::fprintf(stderr, "unload_host: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  tavlin::RecorderApi api;
  std::string error;
  if (!tavlin::LoadRecorderApi(&api, &error)) return Fail(error.c_str());
  if (!Record(api, 20000)) return Fail("AddMsg failed");
  // Long enough for the writer to be at work on the first blocks.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  if (!Record(api, 20000)) return Fail("AddMsg failed");
  if (mode == "exit") return 0;
  if (mode != "unload") return Fail("usage: unload_host unload|exit");

  tavlin::UnloadRecorderApi(&api);
  if (!tavlin::LoadRecorderApi(&api, &error)) return Fail(error.c_str());
  if (!Record(api, 100)) return Fail("AddMsg failed after a reload");
  if (api.SaveReplay("unload_host_game") != 1) return Fail("SaveReplay failed after a reload");
  tavlin::UnloadRecorderApi(&api);
  std::printf("unloaded, reloaded and saved\n");
  return 0;
}
