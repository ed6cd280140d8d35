// Loads the recorder with the journal on, records with the writer busy, and
// then either unloads it (FreeLibrary, dlclose) or leaves it to process
// exit. Neither may hang or crash, and either way the journal stays for
// recovery: the game was neither saved nor discarded. Run by
// tests/tools/unload_test.py, which checks the journal folder afterwards.
//   unload_host unload   unload while recording, load again, save a game
//   unload_host exit     return from main with the records unsaved
//   unload_host recover  unload while the library's threads still run, so
//                        that the last of them unloads it; once it is gone,
//                        load it again: it recovers the game from the
//                        journal, which the unload must have let go of
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "recorder_api.h"

namespace {

bool RecorderLoaded() {
#if defined(_WIN32)
  return GetModuleHandleA(tavlin::kRecorderLibraryName) != nullptr;
#else
  void* library = dlopen(tavlin::kRecorderLibraryName, RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) dlclose(library);
  return library != nullptr;
#endif
}

// Waits, within a bound that only ends a failing run, until `done`.
template <typename Condition>
bool WaitFor(Condition done) {
  for (int round = 0; round < 1200; ++round) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// Whether a name in `folder` ends in `suffix`; false for a folder that
// cannot be read.
bool HoldsNameEndingIn(const std::filesystem::path& folder, const std::string& suffix) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return true;
    }
  }
  return false;
}

// The replay in place and the journal gone, as the test finds them. Not
// sooner: a replay still being written (a temporary file beside it), or in
// place before its journal is removed, would be left half done by the
// process exit that follows, which on Windows ends the recovering thread
// wherever it stands.
bool GameRecovered() {
  const char* setting = std::getenv("TAVLIN_JOURNAL_DIR");
  std::filesystem::path folder(setting ? setting : "");
  return HoldsNameEndingIn(folder / "recovered", ".tvr") && !HoldsNameEndingIn(folder, ".tvj");
}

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
  if (mode == "recover") {
    tavlin::UnloadRecorderApi(&api);
    if (!WaitFor([] { return !RecorderLoaded(); })) return Fail("the library stayed loaded");
    if (!tavlin::LoadRecorderApi(&api, &error)) return Fail(error.c_str());
    if (!WaitFor(GameRecovered)) return Fail("the journal was not recovered after the unload");
    std::printf("unloaded by its own thread, reloaded and recovered\n");
    return 0;
  }
  if (mode != "unload") return Fail("usage: unload_host unload|exit|recover");

  tavlin::UnloadRecorderApi(&api);
  if (!tavlin::LoadRecorderApi(&api, &error)) return Fail(error.c_str());
  if (!Record(api, 100)) return Fail("AddMsg failed after a reload");
  if (api.SaveReplay("unload_host_game") != 1) return Fail("SaveReplay failed after a reload");
  tavlin::UnloadRecorderApi(&api);
  std::printf("unloaded, reloaded and saved\n");
  return 0;
}
