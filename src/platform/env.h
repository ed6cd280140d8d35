// The one seam between the library and the operating system. Each service
// has a POSIX and a Win32 implementation file beside this header; nothing
// else in the tree includes an operating-system header.
#ifndef TAVLIN_PLATFORM_ENV_H_
#define TAVLIN_PLATFORM_ENV_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// Calendar time: seconds since 1970-01-01 00:00 UTC, cut to 32 bits.
uint32_t UnixTime();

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

// Memory: the bytes the C heap has handed out and not taken back, from
// the allocator's own accounting; for measuring what structures cost.
size_t HeapBytesInUse();

// Dynamic loading. Libraries are never unloaded: the handles live for the
// process.
void* LoadDynamicLibrary(const std::string& path);  // null on failure
void* FindSymbol(void* library, const char* name);   // null when absent

// Files. Every operation reports failure instead of throwing.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual bool Size(uint64_t* size) = 0;
  // Reads up to `length` bytes at `offset`; returns the bytes delivered,
  // fewer than asked at the end of the file or on an error.
  virtual size_t ReadAt(uint64_t offset, void* buffer, size_t length) = 0;
};

class WritableFile {
 public:
  // Closes the file if Close() was not called; errors are then lost.
  virtual ~WritableFile() = default;
  virtual bool Append(const void* data, size_t length) = 0;
  // Flushes what was written through to the disk.
  virtual bool Sync() = 0;
  virtual bool Close() = 0;
};

// Opens an existing file for reading, for this process alone: it fails
// while the file is open elsewhere, and others fail while it is open here
// (share mode 0 on Windows; a non-blocking exclusive flock on POSIX, which
// excludes our own readers and writers). Null on failure.
std::unique_ptr<ReadableFile> OpenExclusiveForRead(const std::string& path);

// Creates or truncates a file for writing with the same exclusive access.
std::unique_ptr<WritableFile> CreateExclusiveForWrite(const std::string& path);

// Puts `from` in the place of `to` in one step, replacing an existing `to`
// (which must not be open elsewhere), and makes the rename durable.
bool ReplaceFileAtomically(const std::string& from, const std::string& to);

bool RemoveFile(const std::string& path);

// The part of `path` after its last directory separator.
std::string FileNameOf(const std::string& path);

// For tests, after SQLite's I/O hooks: the hook is asked before each file
// operation and makes it fail when it answers true. An empty hook (the
// default) injects nothing.
enum class FileOperation { kOpen, kCreate, kSize, kRead, kWrite, kSync, kClose, kReplace };
using FileFaultHook = std::function<bool(FileOperation)>;
void SetFileFaultHook(FileFaultHook hook);
bool FileFaultInjected(FileOperation operation);

}  // namespace platform
}  // namespace tavlin

#endif  // TAVLIN_PLATFORM_ENV_H_
