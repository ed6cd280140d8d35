#include <cstdio>

#include "commands.h"
#include "replay_session.h"
#include "text_format.h"

namespace tavlin {
namespace tvr {

namespace {

constexpr size_t kPayloadHead = 16;

struct DumpOptions {
  std::string path;
  bool json = false;
  bool full = false;
  bool only = false;
  RecordKind list = RecordKind::kMsg;
};

bool ParseList(const std::string& name, RecordKind* kind) {
  if (name == "msg") *kind = RecordKind::kMsg;
  else if (name == "msgplus") *kind = RecordKind::kMsgPlus;
  else if (name == "static") *kind = RecordKind::kStaticInfo;
  else return false;
  return true;
}

// Returns an empty string, or what is wrong with the arguments.
std::string ParseDump(const Args& args, DumpOptions* options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      options->json = true;
    } else if (arg == "--full") {
      options->full = true;
    } else if (arg == "--list") {
      if (i + 1 == args.size() || !ParseList(args[++i], &options->list)) return "--list takes msg, msgplus or static";
      options->only = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return "unknown option " + arg;
    } else if (options->path.empty()) {
      options->path = arg;
    } else {
      return "one file at a time";
    }
  }
  return options->path.empty() ? "no file given" : "";
}

void PrintRecord(RecordKind kind, const RecordHead& head, const DumpOptions& options) {
  uint32_t payload_size = PayloadSizeOf(head);
  if (options.json) {
    // "size" is the stored size (record head and payload), as the file has it.
    std::printf("{\"list\":\"%s\",\"seq\":%u,\"stamp\":%u,\"type\":%u,\"length\":%u,\"size\":%u,"
                "\"payload\":\"%s\"}\n",
                KindName(kind), head.seq, head.stamp, head.type, payload_size, head.size,
                Hex(PayloadOf(head), payload_size).c_str());
    return;
  }
  size_t shown = options.full || payload_size <= kPayloadHead ? payload_size : kPayloadHead;
  std::printf("%-10s seq %-6u stamp %-9u type %-5u length %-5u stored %-5u %s%s\n", KindName(kind), head.seq,
              head.stamp, head.type, payload_size, head.size, Hex(PayloadOf(head), shown).c_str(),
              shown < payload_size ? "..." : "");
}

}  // namespace

int RunDump(const Args& args) {
  DumpOptions options;
  std::string problem = ParseDump(args, &options);
  if (!problem.empty()) return Fail("dump: " + problem + " (see tvr dump --help)");
  ReplaySession session;
  if (OpenOrFail(session, options.path) != kExitOk) return kExitUsage;
  for (RecordKind kind : kSectionOrder) {
    if (options.only && kind != options.list) continue;
    const RecordList& list = session.list(kind);
    for (int32_t i = 0; i < list.count(); ++i) PrintRecord(kind, list.at(i), options);
  }
  return kExitOk;
}

}  // namespace tvr
}  // namespace tavlin
