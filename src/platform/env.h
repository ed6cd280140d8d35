// The one seam between the library and the operating system. Each service
// has a POSIX and a Win32 implementation file beside this header; nothing
// else in the tree includes an operating-system header. The hooks that
// tests use to make these services fail are in test_hooks.h.
//
// Threads: every function here may be called from any thread at once
// unless its comment says otherwise; objects (files, locks) are for one
// thread at a time unless their comment says otherwise.
// Text: paths and names are UTF-8 inside the library, on every system
// (Windows: converted to the wide calls; POSIX: the bytes handed to the
// system unchanged). Only texts said to be in the host's code page (the
// ANSI code page on Windows, the bytes as they are elsewhere) are not.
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
// a monotonic clock on POSIX), cut to 32 bits. Any thread.
uint32_t TickCount();
// Processor time the calling thread has spent, in seconds: for measuring
// what a call costs the thread that makes it, apart from the library's own
// threads. Any thread.
double ThreadCpuSeconds();

// Barriers for a pair of threads where each stores, then loads what the
// other stored (one publishes, the other says it has ended), and one of
// them does so far more often than the other. The frequent side calls
// LightBarrier() between its store and its load, the rare side
// HeavyBarrier(): together they order both as a full barrier on each side
// would, while the frequent side's costs almost nothing where the system
// offers a barrier across the process's threads (Linux's membarrier);
// elsewhere both are full barriers. Any thread.
// The rare side's thread calls PrepareHeavyBarrier() before its first
// HeavyBarrier(): the first call registers the process with the system,
// which can take milliseconds, so never on a thread that must not wait.
// HeavyBarrier() returns false when the system refused the barrier: the
// stores are then unordered, and the rare side must act as if the other
// side's store came (for instance, not end).
void PrepareHeavyBarrier();
void LightBarrier();
bool HeavyBarrier();

// Calendar time: seconds since 1970-01-01 00:00 UTC, cut to 32 bits. Any
// thread.
uint32_t UnixTime();

// Executable path: the full path of the host process's executable, of any
// length, or empty when the system cannot tell. UTF-8 on every system, so
// that an install folder outside the Windows ANSI code page works too.
// Any thread.
std::string ExecutablePath();
// The full path, in UTF-8, of the executable or library whose code holds
// `address` (a function of this library: the library's own path), or
// empty when the system cannot tell. Any thread.
std::string ModulePathOf(const void* address);

// A UTF-8 text as the host's code page writes it (the ANSI code page on
// Windows, unchanged elsewhere), for trace lines that show a path, and
// back: a path the host gives, in UTF-8, as the file calls below take it.
// A text that is not valid in the code page it is read in (UTF-8 for
// InHostCodePage) comes out empty on Windows. Any thread.
std::string InHostCodePage(const std::string& utf8);
std::string FromHostCodePage(const std::string& text);

// Errors: the operating system's text for the last error of this thread
// (errno, GetLastError), for messages that say why something failed. Where
// the text leaves a place for what it is about (Windows' "%1"), `subject`
// fills it, "the file" when empty; the text's own places are never read as
// arguments. Call it on the thread that failed, before any other call
// that may set the error. The text is the system's own: on Windows in the
// ANSI code page (FormatMessageA), on POSIX in the C library's locale
// (ASCII in the default "C" locale), not converted to UTF-8.
std::string LastErrorText(const std::string& subject = std::string());

// Settings: the value of the environment variable `name` as the operating
// system holds it now (on Windows GetEnvironmentVariable, so a host's own
// SetEnvironmentVariable and _putenv count). False when it is unset.
// The value as the system holds it: Windows in the ANSI code page, POSIX
// the bytes unchanged. Any thread, but on POSIX not at the same time as
// a change of the environment (WriteSetting, a host's setenv or putenv),
// which the C library does not lock against getenv: the process must
// not change the environment while another of its threads reads it. The
// compressor component reads its thread count here on every call, also
// on the library's own threads.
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
// folder outside the ANSI code page keeps its name; POSIX: the bytes
// unchanged). Threads as ReadSetting.
bool ReadPathSetting(const char* name, std::string* utf8);
// Sets it for this process, as a host would before loading the library;
// `value` in the ANSI code page on Windows. On POSIX only while no other
// thread reads a setting (see ReadSetting).
bool WriteSetting(const char* name, const char* value);

// Debug output: one trace line, as the switch TAVLIN_TRACE (read at the
// first line) says. Windows hands it to OutputDebugStringA unless the
// switch says no; POSIX writes it and a newline to standard error when
// the switch says yes, and drops it otherwise. The line is written as
// given, so it is in the host's code page (trace lines that show a path
// convert it with InHostCodePage). Any thread: each line goes out in one
// system call, which keeps lines of several threads apart.
void DebugOutput(const char* line);
// One diagnostic line, on the same channel as the trace lines but whatever
// TAVLIN_TRACE says: a host that asked for diagnostics gets them alone.
// Encoding and threads as DebugOutput.
void DiagnosticOutput(const char* line);

// Memory: the bytes the C heap has handed out and not taken back, from
// the allocator's own accounting; for measuring what structures cost.
// Meant for one thread while no other allocates: Windows walks the heap
// block by block, so the figure is exact only while it stands still.
size_t HeapBytesInUse();

// Threads: a lock that the thread holding it may take again; it waits
// only for another thread holding it. Any thread, as locks are.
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

// The processors this process may run on; at least 1. Any thread.
unsigned ProcessorCount();

// Runs work(0), ..., work(tasks - 1) on up to `threads` threads, the calling
// one included; the others are created for this call and joined before it
// returns, so no thread outlives it. A thread that cannot be created only
// means fewer threads: all the work is still done. When `work` throws, the
// tasks not yet started are dropped and the first exception is rethrown
// here once every thread is joined.
// Never call it from a library's load or unload path (DllMain, static
// constructors and destructors), where joining a thread deadlocks.
// Any thread, several calls at once each with threads of their own;
// `work` runs on several threads at once and must allow that.
void RunInParallel(size_t tasks, unsigned threads, const std::function<void(size_t)>& work);

// Background threads of the library's own, safe across its unload.
// StartLibraryThread runs `body` on a new thread that nobody waits for in
// a load path; whatever `body` throws ends the body, never the process.
// On Windows the thread keeps the library loaded while it runs (a module
// reference it gives back through FreeLibraryAndExitThread), so a
// FreeLibrary meanwhile takes effect when the body returns. False when no
// thread could be started. `name`, when given, names the thread where the
// system shows thread names (Linux: at most 15 characters), for debuggers
// and crash reports. Any thread.
bool StartLibraryThread(std::function<void()> body, const char* name = nullptr);
// For the library's unload path: returns once no library thread runs the
// library's code. POSIX joins them (dlclose and exit hold no lock that a
// thread needs to end); Windows returns at once: a running library thread
// holds the library, so at an unload none runs, and at process exit the
// system has already ended them. Any thread but a library thread.
void WaitForLibraryThreads();
// True on a thread StartLibraryThread started, while its body runs. Code
// that ends the library (a destructor run by an exit() on such a thread,
// e.g. from a crash handler) must then neither wait for library threads
// nor join them: it would wait for itself. On Windows it is false once the
// body has returned: the thread may then unload the library, as the last
// to give its reference back, and frees what any unload frees. Answers
// for the calling thread.
bool OnLibraryThread();
// True while the library unloads because the process exits (Windows:
// DllMain's process-detach with a non-null reserved pointer). Other
// threads may then have been ended anywhere, holding any lock. Read it in
// the unload path, after the system set it (the library's static
// destructors run on the thread that unloads).
bool UnloadIsProcessExit();

// Any thread.
uint32_t ProcessId();
// True in a child made by fork() (without exec) of a process that had
// the library loaded: the parent's threads do not exist there, and the
// parent's files and locks are the parent's. Always false on Windows.
// Any thread.
bool InForkedChild();

// Dynamic loading. The library never unloads what it loads: the handles
// live for the process. `path` is a full UTF-8 path of any length; a
// relative one is refused, so no search order ever picks the file.
// Null on failure, saying why in `error` when given (the loader's text,
// encoded as LastErrorText's on Windows, as dlerror's on POSIX).
// All three: any thread (the system's loader lock orders them).
void* LoadDynamicLibrary(const std::string& path, std::string* error = nullptr);
void* FindSymbol(void* library, const char* name);   // null when absent
// For hosts and tests that unload what they loaded (FreeLibrary, dlclose).
void UnloadDynamicLibrary(void* library);

// Files. Every operation reports failure instead of throwing. Paths are
// UTF-8 on every system (Windows: taken by the wide calls, of any length;
// POSIX: the bytes unchanged). The functions below may be called from any
// thread at once; a file object is for one thread at a time (on Windows
// ReadAt moves the handle's one file position). A relative path is taken
// against the working folder, which is the process's: on another thread
// a host may change it meanwhile, so the library passes full paths.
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
// The same for a reader that shares: any number of shared readers, of
// this process or others, hold the file at once, while nobody holds it
// exclusively (a shared flock on POSIX, which OpenExclusiveForRead's
// exclusive flock excludes both ways; read sharing on Windows).
std::unique_ptr<ReadableFile> OpenSharedForRead(const std::string& path);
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

// The names of the regular files in `folder`, in UTF-8 (Windows; on POSIX
// the bytes on disk, whatever they are); false when it cannot be read.
bool ListFiles(const std::string& folder, std::vector<std::string>* names);

// The entries of `folder`, in UTF-8 as ListFiles gives them: the regular
// files in `files`, the folders in `folders` (never "." nor ".."). Links
// of any kind (symbolic links, Windows junctions and other reparse
// points) are in neither list, so a walk down `folders` cannot loop.
// False, with the lists cleared, when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>* files, std::vector<std::string>* folders);

// What follows the last separator of `path`; no system call.
std::string FileNameOf(const std::string& path);

// Terminals: whether the process's standard output or standard error is
// a terminal (a console window on Windows) rather than a file or a pipe,
// for tools that show progress only to a person watching. Any thread.
enum class StandardStream { kOutput, kError };
bool IsTerminal(StandardStream stream);

}  // namespace platform
}  // namespace tavlin

#endif  // TAVLIN_PLATFORM_ENV_H_
