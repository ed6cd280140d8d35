// A game host for the journal's life tests (tests/tools/lifecycle_test.py):
// records with the journal on (its folder somewhere under the working
// folder), waits until the journal holds a block on disk, then ends the game or the
// process in the way its argument names. "done" on standard output means
// the step was taken; the host then waits to be killed where the row says.
//   exit           return from main with the records unsaved
//   handler_exit   a crash handler ending in exit()
//   abort          abort()
//   save_kill      SaveReplay, then wait to be killed
//   clear_kill     InitAll, then wait to be killed
//   chdir_save     change the working folder, save, return from main
//   fork           (POSIX) a child of fork() saves, clears and exits
//   fork_early     (POSIX) the same, forked before the first block
//   fork_clear     (POSIX) a child of fork() empties every list, records
//                  its own game and saves it
//   writer_exit    (Linux) a crash handler ending in exit() runs on the
//                  journal's writer thread, before its first block
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <dirent.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "recorder_api.h"

namespace {

namespace fs = std::filesystem;

tavlin::RecorderApi g_api;

void Record(int first, int count) {
  g_api.AddStaticInfo("map", 4, 1);
  for (int i = first; i < first + count; ++i) {
    std::string text = "move " + std::to_string(i);
    g_api.AddMsg(text.c_str(), static_cast<uint32_t>(text.size() + 1), 1);
  }
}

// Waits, however long it takes, until a journal under `folder` holds more
// than its 32-byte header.
void WaitForBlock(const fs::path& folder) {
  for (;;) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (it->path().extension() == ".tvj" && fs::file_size(it->path(), error) > 32 && !error) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Done() {
  std::printf("done\n");
  std::fflush(stdout);
}

[[noreturn]] void WaitToBeKilled() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

extern "C" void ExitFromHandler(int) { std::exit(3); }

int Fail(const char* what) {
  std::fprintf(stderr, "lifecycle_host: %s\n", what);
  return 1;
}

#if !defined(_WIN32)
// The library's thread called `name`, once it runs under that name.
int ThreadNamed(const std::string& name) {
  for (;;) {
    if (DIR* tasks = opendir("/proc/self/task")) {
      while (dirent* entry = readdir(tasks)) {
        std::FILE* comm = std::fopen(("/proc/self/task/" + std::string(entry->d_name) + "/comm").c_str(), "r");
        char text[32] = {};
        if (comm == nullptr) continue;
        bool found = std::fgets(text, sizeof(text), comm) != nullptr && text == name + "\n";
        std::fclose(comm);
        if (found) {
          int id = std::atoi(entry->d_name);
          closedir(tasks);
          return id;
        }
      }
      closedir(tasks);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The child uses the library as any forked helper might, then exits
// through exit(), which runs the library's destructors.
int ForkAndWait(bool clear_first = false) {
  pid_t child = fork();
  if (child < 0) return Fail("fork failed");
  if (child == 0) {
    if (clear_first) {
      for (int32_t list : {3, 0, 4}) g_api.ClearMessage(list);
    }
    Record(1000, 10);
    g_api.SaveReplay("child_game");
    g_api.InitAll();
    std::exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Fail("the child did not exit cleanly");
  }
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  fs::path folder = fs::current_path();
  std::string error;
  if (!tavlin::LoadRecorderApi(&g_api, &error)) return Fail(error.c_str());
#if !defined(_WIN32)
  if (mode == "fork_early") {
    Record(0, 100);  // the writer thread runs, waiting for its interval
    if (ForkAndWait() != 0) return 1;
    WaitForBlock(folder);
    Done();
    WaitToBeKilled();
  }
#endif
#if defined(__linux__)
  if (mode == "writer_exit") {
    Record(0, 100);  // the writer thread waits for its (long) interval
    std::signal(SIGSEGV, ExitFromHandler);
    int writer = ThreadNamed("tavlin-journal");
    Done();
    syscall(SYS_tgkill, getpid(), writer, SIGSEGV);
    WaitToBeKilled();
  }
#endif
  Record(0, 100);
  if (mode == "fork_clear") {
    // Megabytes: more than a compressed chunk of the list.
    std::string filler(1000, 'P');
    for (int i = 0; i < 4000; ++i) g_api.AddMsg(filler.c_str(), static_cast<uint32_t>(filler.size()), 1);
  }
  WaitForBlock(folder);
  if (mode == "exit") {
    Done();
    return 0;
  }
  if (mode == "handler_exit") {
    std::signal(SIGSEGV, ExitFromHandler);
    Done();
    std::raise(SIGSEGV);
    return Fail("the handler did not end the process");
  }
  if (mode == "abort") {
    Done();
    std::abort();
  }
  if (mode == "save_kill" || mode == "clear_kill") {
    if (mode == "save_kill" ? g_api.SaveReplay("saved_game") != 1 : g_api.InitAll() != 1) {
      return Fail("the game could not be ended");
    }
    Done();
    WaitToBeKilled();
  }
  if (mode == "chdir_save") {
    fs::create_directory("elsewhere");
    fs::current_path("elsewhere");
    if (g_api.SaveReplay("saved_game") != 1) return Fail("SaveReplay failed");
    Done();
    return 0;
  }
#if !defined(_WIN32)
  if (mode == "fork" || mode == "fork_clear") {
    if (ForkAndWait(mode == "fork_clear") != 0) return 1;
    Done();
    WaitToBeKilled();
  }
#endif
  return Fail("unknown mode");
}
