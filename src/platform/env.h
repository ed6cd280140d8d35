// The one seam between the library and the operating system. Each service
// has a POSIX and a Win32 implementation file beside this header; nothing
// else in the tree includes an operating-system header.
#ifndef TAVLIN_PLATFORM_ENV_H_
#define TAVLIN_PLATFORM_ENV_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tavlin {
namespace platform {

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Clock: milliseconds since an arbitrary start (system start on Windows,
// a monotonic clock on POSIX), cut to 32 bits.
uint32_t TickCount();

// Executable path: the full path of the host process's executable, or
// empty when the system cannot tell.
std::string ExecutablePath();

// Debug output: one trace line. Windows hands it to OutputDebugStringA;
// POSIX writes it and a newline to standard error when the environment
// variable TAVLIN_TRACE, read once, is "1", and drops it otherwise.
void DebugOutput(const char* line);

// For tests: collects the debug output lines that any module of this
// process emits between construction and Lines(). One at a time.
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

// Dynamic loading. Libraries are never unloaded: the handles live for the
// process.
void* LoadDynamicLibrary(const std::string& path);  // null on failure
void* FindSymbol(void* library, const char* name);   // null when absent

}  // namespace platform
}  // namespace tavlin

#endif  // TAVLIN_PLATFORM_ENV_H_
