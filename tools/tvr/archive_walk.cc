/*
 * Collects replay paths from the folders and files given, escapes text for JSON, and runs a pool
 * of worker threads whose outputs reach standard output strictly in index order. FindReplays walks
 * each folder with WalkFolder, keeping names that pass HasReplaySuffix, then sorts and
 * de-duplicates the list. RunInOrder shares one mutex and condition variable between its workers
 * and the calling thread: workers claim indices and store outputs in a map keyed by index, while
 * the caller removes and writes them one at a time. ParseArchiveArgs fills ArchiveOptions before
 * any of this runs.
 */
#include "archive_walk.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/env.h"
#include "replay/replay_format.h"
#include "utf8_path.h"

namespace tavlin {
namespace tvr {

namespace {

// Upper bound ParseArchiveArgs accepts for --jobs; RunInOrder then keeps at most twice this many
// outputs waiting.
constexpr unsigned long kMaxJobs = 256;

bool HasReplaySuffix(const std::string& name) {
  // The suffix length is the array size less its terminating zero; names shorter than the suffix
  // are rejected before compare, so the start position never falls outside the name.
  size_t suffix = sizeof(kReplaySuffix) - 1;
  return name.size() >= suffix && name.compare(name.size() - suffix, suffix, kReplaySuffix) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
  // Avoids a doubled separator: folder "a/" and name "b.tvr" give "a/b.tvr", while folder "a"
  // gives "a", the platform separator, then "b.tvr".
  if (!folder.empty() && (folder.back() == '/' || folder.back() == platform::kPathSeparator)) return folder + name;
  return folder + platform::kPathSeparator + name;
}

// Walks down from `root` without recursion, so depth costs no stack.
// Returns false when `root` itself cannot be read.
bool WalkFolder(const std::string& root, std::vector<std::string>* paths, bool* incomplete) {
  // A stack of folders still to list; popping from the back makes the visit depth-first and
  // unsorted, which FindReplays puts right by sorting afterwards.
  std::vector<std::string> pending = {root};
  std::vector<std::string> files, folders;
  while (!pending.empty()) {
    std::string folder = pending.back();
    pending.pop_back();
    if (!platform::ListFolder(folder, &files, &folders)) {
      // Read first, so the reason is taken before anything else runs.
      std::string why = platform::LastErrorText();
      // Only the starting folder is fatal, and the caller reports it; a deeper folder is named
      // here, marks the result incomplete and the walk goes on.
      if (folder == root) return false;
      std::fprintf(stderr, "tvr: cannot read folder %s: %s (skipped)\n", folder.c_str(), why.c_str());
      *incomplete = true;
      continue;
    }
    for (const std::string& name : files) {
      if (HasReplaySuffix(name)) paths->push_back(Join(folder, name));
    }
    // Every sub-folder the listing reports is queued; only files are filtered by suffix.
    for (const std::string& name : folders) pending.push_back(Join(folder, name));
  }
  return true;
}

// Decodes one UTF-8 sequence at `at`; its length, or 0 when it is not a
// valid one (overlong forms, surrogates and values above U+10FFFF are not).
size_t Utf8SequenceLength(const std::string& text, size_t at) {
  // The lead byte fixes the length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
  // continuation byte or 0xF8 and above gives 0.
  unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  // 0x7F >> length keeps the lead's value bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4. For C3
  // A9 the value starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
  uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  // Smallest value each length may encode; C0 80 decodes to 0, below 0x80, so that overlong form
  // is rejected.
  static const uint32_t kLowest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLowest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

void AppendEscapedByte(unsigned char byte, std::string* out) {
  char escaped[8];
  std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
  *out += escaped;
}

// Draws a count that overwrites itself with a carriage return, only while standard error is a
// terminal, so redirected error output gets no progress lines.
class Progress {
 public:
  Progress(const char* verb, size_t total)
      : verb_(verb), total_(total), shown_(platform::IsTerminal(platform::StandardStream::kError)) {}
  ~Progress() {
    // Ends the progress line so later output starts on a fresh line; with a total of 0 it adds
    // nothing.
    if (shown_ && total_ > 0) std::fputc('\n', stderr);
  }
  void Done(size_t done) {
    if (!shown_) return;
    // About a thousand updates, whatever the count.
    if (done != total_ && done % (total_ / 1000 + 1) != 0) return;
    std::fprintf(stderr, "\r%s %zu/%zu files", verb_, done, total_);
    std::fflush(stderr);
  }

 private:
  const char* verb_;
  size_t total_;
  bool shown_;
};

}  // namespace

// Options may come anywhere among the inputs and a repeated --jobs keeps the last value; --verify
// is an unknown option when takes_verify is false.
std::string ParseArchiveArgs(const Args& args, bool takes_verify, ArchiveOptions* options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--jobs") {
      if (i + 1 == args.size()) return "--jobs takes a number of jobs";
      const std::string& text = args[++i];
      char* end = nullptr;
      // strtoul skips leading spaces and accepts a minus sign by wrapping, so the sign is refused
      // explicitly, trailing text such as "4x" fails the *end test, and 0 or anything above
      // kMaxJobs fails the range.
      unsigned long jobs = std::strtoul(text.c_str(), &end, 10);
      if (text.empty() || text[0] == '-' || *end != '\0' || jobs < 1 || jobs > kMaxJobs) {
        return "--jobs takes a number from 1 to " + std::to_string(kMaxJobs);
      }
      options->jobs = static_cast<unsigned>(jobs);
    } else if (arg == "--verify" && takes_verify) {
      options->verify = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return "unknown option " + arg;
    } else {
      options->inputs.push_back(arg);
    }
  }
  if (options->inputs.empty()) return "no folder given";
  // Still 0 here only when no --jobs was given.
  if (options->jobs == 0) options->jobs = platform::ProcessorCount();
  return "";
}

bool FindReplays(const std::vector<std::string>& inputs, std::vector<std::string>* paths, bool* incomplete) {
  for (const std::string& input : inputs) {
    std::error_code error;
    // The error_code overload does not throw; a path that cannot be examined counts as not a
    // folder and falls to the existence test.
    if (std::filesystem::is_directory(PathFromUtf8(input), error)) {
      if (!WalkFolder(input, paths, incomplete)) {
        Fail("cannot read folder " + input + ": " + platform::LastErrorText());
        return false;
      }
    } else if (platform::PathExists(input)) {
      // A file named directly is kept whatever its suffix.
      paths->push_back(input);
    } else {
      Fail(input + ": no such file or folder");
      return false;
    }
  }
  // Sort then unique drops duplicates, such as a folder given twice or a file also found by a
  // walk, only when the path strings are identical.
  std::sort(paths->begin(), paths->end());
  paths->erase(std::unique(paths->begin(), paths->end()), paths->end());
  return true;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
      AppendEscapedByte(c, &out);
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      AppendEscapedByte(c, &out);
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out + "\"";
}

namespace {

// Holds the whole text until its turn; a failed write is left in the stream's error flag for
// RunInOrder to see.
class WholeText : public PendingOutput {
 public:
  explicit WholeText(std::string text) : text_(std::move(text)) {}
  void WriteTo(std::FILE* out) override { std::fwrite(text_.data(), 1, text_.size(), out); }

 private:
  std::string text_;
};

}  // namespace

std::unique_ptr<PendingOutput> TextOutput(std::string text) {
  return std::unique_ptr<PendingOutput>(new WholeText(std::move(text)));
}

bool RunInOrder(size_t count, unsigned jobs, const char* verb, const ProduceOutput& produce) {
  // Workers may run at most this far ahead of the writer: with 4 jobs, indices up to next_to_write
  // + 7 can be produced while next_to_write is still awaited.
  const size_t window = 2 * static_cast<size_t>(jobs);
  std::mutex mutex;
  std::condition_variable changed;
  std::map<size_t, std::unique_ptr<PendingOutput>> finished;  // produced, not yet written
  size_t next_to_take = 0, next_to_write = 0;
  bool all_ok = true;

  auto work = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // Sleeps while the window is full; woken after each stored output and each write.
      // next_to_take == count also ends every worker after a write failure.
      changed.wait(lock, [&] { return next_to_take == count || next_to_take < next_to_write + window; });
      if (next_to_take == count) return;
      size_t index = next_to_take++;
      // produce runs unlocked so jobs work in parallel; only claiming an index and storing the
      // result hold the mutex.
      lock.unlock();
      bool ok = true;
      std::unique_ptr<PendingOutput> output = produce(index, &ok);
      lock.lock();
      if (!ok) all_ok = false;
      finished.emplace(index, std::move(output));
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  // Creation can fail part way; threads already started keep working.
  try {
    for (unsigned i = 0; i < jobs; ++i) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked only means slower; none, that this one
    // reads each file before writing it.
  }

  Progress progress(verb, count);
  while (next_to_write < count) {
    // With no threads the caller produces each index itself just before writing it; no other
    // thread touches the map then.
    if (threads.empty()) {
      bool ok = true;
      std::unique_ptr<PendingOutput> output = produce(next_to_write, &ok);
      if (!ok) all_ok = false;
      finished.emplace(next_to_write, std::move(output));
    }
    std::unique_ptr<PendingOutput> output;
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Waits only for the next index; later outputs may already sit in the map.
      changed.wait(lock, [&] { return finished.count(next_to_write) != 0; });
      auto ready = finished.find(next_to_write);
      output = std::move(ready->second);
      finished.erase(ready);
    }
    // Written outside the lock so workers can keep storing results during a slow write.
    output->WriteTo(stdout);
    output.reset();
    bool write_failed = std::ferror(stdout) != 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Each step opens one more slot in the workers' window, and the notify below wakes them to
      // use it.
      ++next_to_write;
      // Nothing more can reach the output: take no more files.
      if (write_failed) next_to_take = count;
    }
    changed.notify_all();
    // Outputs still in the map are destroyed with it; workers finish their current file and then
    // find next_to_take == count.
    if (write_failed) break;
    progress.Done(next_to_write);
  }
  for (std::thread& thread : threads) thread.join();
  std::fflush(stdout);
  return all_ok;
}

}  // namespace tvr
}  // namespace tavlin
