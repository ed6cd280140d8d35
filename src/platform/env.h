// The one seam between the library and the operating system. Each service
// has a POSIX and a Win32 implementation file beside this header; nothing
// else in the tree includes an operating-system header.
#ifndef TAVLIN_PLATFORM_ENV_H_
#define TAVLIN_PLATFORM_ENV_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavlin {
namespace platform {

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
constexpr bool kNamesIgnoreCase = true;  // file and executable names
#else
constexpr char kPathSeparator = '/';
constexpr bool kNamesIgnoreCase = false;
#endif

// Clock: milliseconds since an arbitrary start (system start on Windows,
// a monotonic clock on POSIX), cut to 32 bits.
uint32_t TickCount();

// Calendar time: seconds since 1970-01-01 00:00 UTC, cut to 32 bits.
uint32_t UnixTime();

// Executable path: the full path of the host process's executable, of any
// length, or empty when the system cannot tell. UTF-8 on every system, so
// that an install folder outside the Windows ANSI code page works too.
std::string ExecutablePath();

// A UTF-8 text as the host's code page writes it (the ANSI code page on
// Windows, unchanged elsewhere), for trace lines that show a path, and
// back: a path the host gives, in UTF-8, as the file calls below take it.
std::string InHostCodePage(const std::string& utf8);
std::string FromHostCodePage(const std::string& text);

// Errors: the operating system's text for the last error of this thread
// (errno, GetLastError), for messages that say why something failed. Where
// the text leaves a place for what it is about (Windows' "%1"), `subject`
// fills it, "the file" when empty; the text's own places are never read as
// arguments.
std::string LastErrorText(const std::string& subject = std::string());

// Settings: the value of the environment variable `name` as the operating
// system holds it now (on Windows GetEnvironmentVariable, so a host's own
// SetEnvironmentVariable and _putenv count). False when it is unset.
bool ReadSetting(const char* name, std::string* value);
// A setting that must be a whole number from `low` to `high`; false, with
// `*value` untouched, when it is unset or anything else.
inline bool ReadNumberSetting(const char* name, uint32_t low, uint32_t high, uint32_t* value) {
  std::string text;
  if (!ReadSetting(name, &text) || text.empty()) return false;
  char* end = nullptr;
  unsigned long number = std::strtoul(text.c_str(), &end, 10);
  if (*end != '\0' || number < low || number > high) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}
// A yes-or-no setting, read alike on every system: "1", "on", "true" and
// "yes" say yes, "0", "off", "false" and "no" say no, in any case; unset,
// empty or anything else leaves `fallback`.
inline bool ReadSwitchSetting(const char* name, bool fallback) {
  std::string text;
  if (!ReadSetting(name, &text)) return fallback;
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (text == "1" || text == "on" || text == "true" || text == "yes") return true;
  if (text == "0" || text == "off" || text == "false" || text == "no") return false;
  return fallback;
}
// A setting that names a folder, in UTF-8 (on Windows read wide, so that a
// folder outside the ANSI code page keeps its name).
bool ReadPathSetting(const char* name, std::string* utf8);
// Sets it for this process, as a host would before loading the library.
bool WriteSetting(const char* name, const char* value);

// Debug output: one trace line, as the switch TAVLIN_TRACE (read at the
// first line) says. Windows hands it to OutputDebugStringA unless the
// switch says no; POSIX writes it and a newline to standard error when
// the switch says yes, and drops it otherwise.
void DebugOutput(const char* line);
// One diagnostic line, on the same channel as the trace lines but whatever
// TAVLIN_TRACE says: a host that asked for diagnostics gets them alone.
void DiagnosticOutput(const char* line);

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

// Threads: a lock that the thread holding it may take again; it waits
// only for another thread holding it.
class RecursiveMutex {
 public:
  RecursiveMutex();
  ~RecursiveMutex();
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;
  void Lock();
  void Unlock();

 private:
  // The system's lock object, kept opaque so that no OS header leaks out.
  alignas(16) unsigned char storage_[64];
};

class RecursiveLockGuard {
 public:
  explicit RecursiveLockGuard(RecursiveMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~RecursiveLockGuard() { mutex_.Unlock(); }
  RecursiveLockGuard(const RecursiveLockGuard&) = delete;
  RecursiveLockGuard& operator=(const RecursiveLockGuard&) = delete;

 private:
  RecursiveMutex& mutex_;
};

// The processors this process may run on; at least 1.
unsigned ProcessorCount();

// Runs work(0), ..., work(tasks - 1) on up to `threads` threads, the calling
// one included; the others are created for this call and joined before it
// returns, so no thread outlives it. A thread that cannot be created only
// means fewer threads: all the work is still done. When `work` throws, the
// tasks not yet started are dropped and the first exception is rethrown
// here once every thread is joined.
// Never call it from a library's load or unload path (DllMain, static
// constructors and destructors), where joining a thread deadlocks.
void RunInParallel(size_t tasks, unsigned threads, const std::function<void(size_t)>& work);

// For tests: asked before each thread RunInParallel or StartLibraryThread
// would create; true makes that creation fail. An empty hook (the default)
// injects nothing.
using ThreadFaultHook = std::function<bool()>;
void SetThreadFaultHook(ThreadFaultHook hook);
bool ThreadFaultInjected();

// Background threads of the library's own, safe across its unload.
// StartLibraryThread runs `body` on a new thread that nobody waits for in
// a load path; whatever `body` throws ends the body, never the process.
// On Windows the thread keeps the library loaded while it runs (a module
// reference it gives back through FreeLibraryAndExitThread), so a
// FreeLibrary meanwhile takes effect when the body returns. False when no
// thread could be started. `name`, when given, names the thread where the
// system shows thread names (Linux: at most 15 characters), for debuggers
// and crash reports.
bool StartLibraryThread(std::function<void()> body, const char* name = nullptr);
// For the library's unload path: returns once no library thread runs the
// library's code. POSIX joins them (dlclose and exit hold no lock that a
// thread needs to end); Windows returns at once: a running library thread
// holds the library, so at an unload none runs, and at process exit the
// system has already ended them.
void WaitForLibraryThreads();
// True on a thread StartLibraryThread started. Code that ends the library
// (a destructor run by an exit() on such a thread, e.g. from a crash
// handler) must then neither wait for library threads nor join them: it
// would wait for itself.
bool OnLibraryThread();
// True while the library unloads because the process exits (Windows:
// DllMain's process-detach with a non-null reserved pointer). Other
// threads may then have been ended anywhere, holding any lock.
bool UnloadIsProcessExit();

uint32_t ProcessId();
// True in a child made by fork() (without exec) of a process that had
// the library loaded: the parent's threads do not exist there, and the
// parent's files and locks are the parent's. Always false on Windows.
bool InForkedChild();

// Dynamic loading. The library never unloads what it loads: the handles
// live for the process. `path` is a full UTF-8 path of any length; a
// relative one is refused, so no search order ever picks the file.
// Null on failure, saying why in `error` when given (the loader's text).
void* LoadDynamicLibrary(const std::string& path, std::string* error = nullptr);
void* FindSymbol(void* library, const char* name);   // null when absent
// For hosts and tests that unload what they loaded (FreeLibrary, dlclose).
void UnloadDynamicLibrary(void* library);

// Files. Every operation reports failure instead of throwing. Paths are
// UTF-8 on every system (Windows: taken by the wide calls, of any length).
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual bool Size(uint64_t* size) = 0;
  // Reads up to `length` bytes at `offset`; returns the bytes delivered,
  // fewer than asked at the end of the file or on an error.
  virtual size_t ReadAt(uint64_t offset, void* buffer, size_t length) = 0;
  // Takes the file's name away while this handle still holds it, so that
  // nobody opens it in between; opened by OpenExclusiveForRemoval only.
  virtual bool RemoveWhileHeld() { return false; }
  // Gives the file the name `path` (in the same folder, never replacing
  // an existing entry) while this handle still holds it; opened by
  // OpenExclusiveForRemoval only.
  virtual bool RenameWhileHeld(const std::string& path) {
    (void)path;
    return false;
  }
};

// A file written from start to end; closed when destroyed.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual bool Append(const void* data, size_t length) = 0;
  // Flushes what was written through to the disk.
  virtual bool Sync() = 0;
};

// A new file that takes the place of its target only when committed.
class ReplacementFile : public WritableFile {
 public:
  // Removes the file unless it was committed.
  ~ReplacementFile() override = default;
  // Puts the file in place of the target in one step, replacing an
  // existing target that is not open elsewhere, and makes the rename
  // durable; the file stays open and locked until it is in place. False
  // leaves the target as it was.
  virtual bool Commit() = 0;
};

// Opens an existing regular file for reading, for this process alone: it
// fails while the file is open elsewhere, and others fail while it is open
// here (share mode 0 on Windows; a non-blocking exclusive flock on POSIX,
// which excludes our own readers and writers). Never blocks, and refuses
// directories, pipes and devices. Null on failure.
std::unique_ptr<ReadableFile> OpenExclusiveForRead(const std::string& path);
// Why OpenExclusiveForRemoval failed.
enum class OpenFailure {
  kInUse,    // another process or handle holds the file (its lock, or
             // on Windows a sharing or lock violation)
  kGone,     // no file of that name, or the file opened lost its name
             // (unlinked or replaced) before it was locked
  kNotFile,  // a directory, pipe or device
  kOther,    // anything else: LastErrorText says what
};
// The same, for a reader that may then remove (or rename) the file it
// holds. On POSIX the file opened is locked only if it still bears the
// name afterwards, so a file another reader removed meanwhile is never
// taken for the one now of that name.
std::unique_ptr<ReadableFile> OpenExclusiveForRemoval(const std::string& path, OpenFailure* failure = nullptr);

// Whether an entry of that name exists, of any kind.
bool PathExists(const std::string& path);

// Starts a replacement for `target`: a new file of a unique short name in
// the target's folder, created exclusively (never an existing name, never
// through a link) and locked as above, with an existing target's
// permissions on POSIX (a new target gets 0644 less the umask). Null, with nothing created, when
// the target exists and is not a regular file or may not be written (the
// read-only attribute on Windows; no write permission on POSIX, for the
// file's owner, group and others alike when running as root).
// With `owner_only` the new file is readable by its owner alone (0600 on
// POSIX; Windows files keep their folder's access).
std::unique_ptr<ReplacementFile> CreateReplacement(const std::string& target, bool owner_only = false);

// A file that stays locked (as OpenExclusiveForRead locks) while open.
class LockedFile : public WritableFile {
 public:
  // Takes the file's name away while it is still open and locked, so that
  // nobody can open it from now on, nor take its lock once it closes
  // (POSIX unlinks it; Windows marks it for deletion through the handle);
  // the file goes with this object. False when the name stays.
  virtual bool RemoveWhileLocked() = 0;
  // Cuts the file to no bytes, through this handle, and syncs: for a file
  // whose name could not be taken away (Windows: someone else holds it
  // open without delete sharing).
  virtual bool Empty() = 0;
};

// A new file at `path` that stays locked for as long as it is open:
// created exclusively, never through a link, readable by its owner alone
// on POSIX (0600), and never visible under its name unlocked; its folder
// is synced once it is named. Others may still read or remove it, but
// OpenExclusiveForRead fails on it. Null when it exists or cannot be made.
std::unique_ptr<LockedFile> CreateLockedFile(const std::string& path);

bool RemoveFile(const std::string& path);

// Creates `path` and every missing folder above it, each for its owner
// alone on POSIX (0700); true when the folder exists afterwards.
bool CreateDirectories(const std::string& path);

// Creates the folder `path`, whose parent exists, for its owner alone
// (0700 on POSIX) unless it exists; true when `path` is a folder itself
// afterwards, never a link (or junction) to one elsewhere.
bool CreateOwnFolder(const std::string& path);
// `path` made absolute against the working folder as it is now; unchanged
// when already absolute, empty when the working folder cannot be read.
std::string AbsolutePath(const std::string& path);

// The names of the regular files in `folder`; false when it cannot be read.
bool ListFiles(const std::string& folder, std::vector<std::string>* names);

std::string FileNameOf(const std::string& path);

// For tests, after SQLite's I/O hooks: the hook is asked before each file
// operation and makes it fail when it answers true. An empty hook (the
// default) injects nothing.
// kLock comes between a file's open and its lock (POSIX, where the two
// are separate steps).
enum class FileOperation { kOpen, kCreate, kSize, kRead, kWrite, kSync, kReplace, kRemove, kLock };
using FileFaultHook = std::function<bool(FileOperation)>;
void SetFileFaultHook(FileFaultHook hook);
bool FileFaultInjected(FileOperation operation);

}  // namespace platform
}  // namespace tavlin

#endif  // TAVLIN_PLATFORM_ENV_H_
