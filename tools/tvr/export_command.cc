#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "archive_walk.h"
#include "commands.h"
#include "replay/load_report.h"
#include "replay/replay_format.h"
#include "replay_session.h"
#include "text_format.h"

namespace tavlin {
namespace tvr {

namespace {

std::string RecordLine(const std::string& quoted_path, RecordKind kind, int32_t index, const RecordHead& head) {
  uint32_t payload_size = PayloadSizeOf(head);
  char fields[160];
  std::snprintf(fields, sizeof(fields),
                ",\"list\":\"%s\",\"index\":%d,\"stamp\":%u,\"type\":%u,\"seq\":%u,\"size\":%u,\"length\":%u",
                KindName(kind), index, head.stamp, head.type, head.seq, head.size, payload_size);
  return "{\"path\":" + quoted_path + fields + ",\"payload\":\"" + Hex(PayloadOf(head), payload_size) + "\"}\n";
}

std::string ErrorLine(const std::string& quoted_path, const std::string& error) {
  return "{\"path\":" + quoted_path + ",\"error\":" + JsonString(error) + "}\n";
}

void Write(const std::string& line, std::FILE* out) { std::fwrite(line.data(), 1, line.size(), out); }

// A file read, waiting for its turn: its records are held once, as the
// reader loaded them, and become JSON one line at a time as they are
// written, so a waiting file never costs its text.
class FileExport : public PendingOutput {
 public:
  explicit FileExport(const std::string& path) : quoted_path_(JsonString(path)) {}

  // False when the file did not read whole.
  bool Read(const std::string& path) {
    std::unique_ptr<ReplaySession> session(new ReplaySession());
    if (!session->Open(path)) {
      error_ = session->FailureText();
      // A damaged file gives no records: nothing of it to hold.
      session.reset();
    } else if (!session->report().skipped.empty()) {
      error_ = SkippedText(session->report());
    }
    session_ = std::move(session);
    return error_.empty();
  }

  // Every record of the file, then the line with the error if any; a file
  // that opened but skipped records gives the records it kept first.
  void WriteTo(std::FILE* out) override {
    try {
      if (session_) WriteRecords(out);
      if (!error_.empty()) Write(ErrorLine(quoted_path_, error_), out);
    } catch (const std::bad_alloc&) {
      Write(ErrorLine(quoted_path_, "out of memory"), out);
    }
  }

 private:
  void WriteRecords(std::FILE* out) {
    for (RecordKind kind : kSectionOrder) {
      const RecordList& list = session_->list(kind);
      for (int32_t i = 0; i < list.count() && !std::ferror(out); ++i) {
        Write(RecordLine(quoted_path_, kind, i, list.at(i)), out);
      }
    }
  }

  std::string quoted_path_;
  std::unique_ptr<ReplaySession> session_;
  std::string error_;
};

}  // namespace

int RunExport(const Args& args) {
  ArchiveOptions options;
  std::string problem = ParseArchiveArgs(args, false, &options);
  if (!problem.empty()) return Fail("export: " + problem + " (see tvr export --help)");
  std::vector<std::string> paths;
  bool incomplete = false;
  if (!FindReplays(options.inputs, &paths, &incomplete)) return kExitUsage;
  bool all_ok = RunInOrder(paths.size(), options.jobs, "exported", [&](size_t i, bool* ok) {
    std::unique_ptr<PendingOutput> output;
    try {
      std::unique_ptr<FileExport> file(new FileExport(paths[i]));
      *ok = file->Read(paths[i]);
      output = std::move(file);
    } catch (const std::bad_alloc&) {
      output = TextOutput(ErrorLine(JsonString(paths[i]), "out of memory"));
      *ok = false;
    }
    return output;
  });
  return all_ok && !incomplete ? kExitOk : kExitFailed;
}

}  // namespace tvr
}  // namespace tavlin
