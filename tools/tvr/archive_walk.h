// What `tvr scan` and `tvr export` share: the files to read under the
// folders given, JSON text, and a pool of jobs whose output comes out in
// the files' order whatever order the jobs finish in.
#ifndef TAVLIN_TOOLS_TVR_ARCHIVE_WALK_H_
#define TAVLIN_TOOLS_TVR_ARCHIVE_WALK_H_

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"

namespace tavlin {
namespace tvr {

struct ArchiveOptions {
  std::vector<std::string> inputs;  // folders and files, as given
  unsigned jobs = 0;                // 0 until parsed: then at least 1
  bool verify = false;              // --verify, where the command takes it
};

// Reads FOLDER... [--jobs N] (and --verify when `takes_verify`); returns
// an empty string or what is wrong. `--jobs` defaults to the processors
// this process may run on.
std::string ParseArchiveArgs(const Args& args, bool takes_verify, ArchiveOptions* options);

// Every *.tvr file under each folder of `inputs` (recursively) and every
// file given by name, each once, sorted by path (bytewise). Links to
// folders are not followed, so a link loop cannot hang the walk; linked
// files inside a folder are skipped too (name them to read them). A
// sub-folder that cannot be read is named on standard error and
// `*incomplete` set; the walk goes on. False, with a line on standard
// error, when an input does not exist or is a folder that cannot be read.
bool FindReplays(const std::vector<std::string>& inputs, std::vector<std::string>* paths, bool* incomplete);

// `text` as a JSON string, quotes included. Quotes, backslashes and
// control characters are escaped; text that is not valid UTF-8 (a POSIX
// file name may be any bytes) has each byte of an invalid sequence
// written as \u00XX of that byte, so the output is always valid JSON.
std::string JsonString(const std::string& text);

// One file's output: made by a job, written to standard output when the
// file's turn comes. What it holds until then is what a waiting file costs.
class PendingOutput {
 public:
  virtual ~PendingOutput() = default;
  virtual void WriteTo(std::FILE* out) = 0;
};

// Output made whole in advance: a scan's line.
std::unique_ptr<PendingOutput> TextOutput(std::string text);

// Gives file `index`'s output; sets `*ok` false when the file failed.
using ProduceOutput = std::function<std::unique_ptr<PendingOutput>(size_t index, bool* ok)>;

// Runs produce(0) ... produce(count - 1) on `jobs` threads and writes
// each one's output to standard output in index order as soon as every
// earlier one is written. At most 2 * jobs outputs wait at a time, so
// memory stays bounded whatever the count. While standard error is a
// terminal a line "<verb> i/count files" shows the progress there. Stops
// at the first output that cannot be written (standard output's error
// flag is set then). Returns whether every produce set ok.
bool RunInOrder(size_t count, unsigned jobs, const char* verb, const ProduceOutput& produce);

}  // namespace tvr
}  // namespace tavlin

#endif  // TAVLIN_TOOLS_TVR_ARCHIVE_WALK_H_
