#include <cstdio>
#include <new>

#include "archive_walk.h"
#include "commands.h"
#include "replay/load_report.h"
#include "replay/replay_format.h"
#include "replay_session.h"
#include "text_format.h"

namespace tavlin {
namespace tvr {

namespace {

void AppendRecord(const std::string& quoted_path, RecordKind kind, int32_t index, const RecordHead& head,
                  std::string* out) {
  uint32_t payload_size = PayloadSizeOf(head);
  char fields[160];
  std::snprintf(fields, sizeof(fields),
                ",\"list\":\"%s\",\"index\":%d,\"stamp\":%u,\"type\":%u,\"seq\":%u,\"size\":%u,\"length\":%u",
                KindName(kind), index, head.stamp, head.type, head.seq, head.size, payload_size);
  *out += "{\"path\":" + quoted_path + fields + ",\"payload\":\"" + Hex(PayloadOf(head), payload_size) + "\"}\n";
}

// Every record of the file at `path`, or one line with the error; a file
// that opened but skipped records gives the records it kept, then the
// error. False when the file did not read whole.
bool ExportFile(const std::string& path, std::string* out) {
  std::string quoted_path = JsonString(path);
  ReplaySession session;
  std::string error;
  if (!session.Open(path)) {
    error = session.FailureText();
  } else {
    for (RecordKind kind : kSectionOrder) {
      const RecordList& list = session.list(kind);
      for (int32_t i = 0; i < list.count(); ++i) AppendRecord(quoted_path, kind, i, list.at(i), out);
    }
    if (!session.report().skipped.empty()) error = SkippedText(session.report());
  }
  if (!error.empty()) *out += "{\"path\":" + quoted_path + ",\"error\":" + JsonString(error) + "}\n";
  return error.empty();
}

}  // namespace

int RunExport(const Args& args) {
  ArchiveOptions options;
  std::string problem = ParseArchiveArgs(args, false, &options);
  if (!problem.empty()) return Fail("export: " + problem + " (see tvr export --help)");
  std::vector<std::string> paths;
  bool incomplete = false;
  if (!FindReplays(options.inputs, &paths, &incomplete)) return kExitUsage;
  bool all_ok = RunInOrder(paths.size(), options.jobs, "exported", [&](size_t i, std::string* out) {
    try {
      return ExportFile(paths[i], out);
    } catch (const std::bad_alloc&) {
      *out = "{\"path\":" + JsonString(paths[i]) + ",\"error\":\"out of memory\"}\n";
      return false;
    }
  });
  return all_ok && !incomplete ? kExitOk : kExitFailed;
}

}  // namespace tvr
}  // namespace tavlin
