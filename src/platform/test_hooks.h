// Seams for tests only, after SQLite's I/O hooks: hooks that make the
// services of env.h fail on purpose, and a capture of the debug output.
// The library's own code never sets a hook; it only asks them (the
// platform's implementation files).
//
// Threads: a hook is set while no other thread may use the service it
// hooks (SetFileFaultHook while no library thread touches a file), since
// setting it is not synchronised with asking it. A hook is asked on the
// thread that does the operation, a library thread included, so what it
// counts or changes must allow that.
#ifndef TAVLIN_PLATFORM_TEST_HOOKS_H_
#define TAVLIN_PLATFORM_TEST_HOOKS_H_

#include <functional>
#include <string>
#include <vector>

namespace tavlin {
namespace platform {

// Asked before each file operation; true makes it fail. An empty hook (the
// default) injects nothing. kLock comes between a file's open and its lock
// (POSIX, where the two are separate steps).
enum class FileOperation { kOpen, kCreate, kSize, kRead, kWrite, kSync, kReplace, kRemove, kLock };
using FileFaultHook = std::function<bool(FileOperation)>;
void SetFileFaultHook(FileFaultHook hook);
bool FileFaultInjected(FileOperation operation);

// Asked before each thread RunInParallel or StartLibraryThread would
// create; true makes that creation fail. An empty hook (the default)
// injects nothing.
using ThreadFaultHook = std::function<bool()>;
void SetThreadFaultHook(ThreadFaultHook hook);
bool ThreadFaultInjected();

// Asked at each HeavyBarrier (env.h); true makes the system refuse it. An
// empty hook (the default) injects nothing.
using BarrierFaultHook = std::function<bool()>;
void SetBarrierFaultHook(BarrierFaultHook hook);
bool BarrierFaultInjected();

// Asked before each Sha256 (crypto.h); true makes it fail. An empty hook
// (the default) injects nothing.
using DigestFaultHook = std::function<bool()>;
void SetDigestFaultHook(DigestFaultHook hook);
bool DigestFaultInjected();

// Collects the debug output lines (DebugOutput, DiagnosticOutput) that any
// module of this process emits between construction and Lines(). One
// capture at a time, made and ended on one thread; on Windows the lines
// are kept unlocked, so only one thread may emit while it captures.
class DebugOutputCapture {
 public:
  DebugOutputCapture();
  ~DebugOutputCapture();
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

  // Stops capturing and returns the lines in the order emitted.
  std::vector<std::string> Lines();

  struct State;  // per OS

 private:
  State* state_;
};

}  // namespace platform
}  // namespace tavlin

#endif  // TAVLIN_PLATFORM_TEST_HOOKS_H_
