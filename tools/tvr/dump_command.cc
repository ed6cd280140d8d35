#include <cctype>
#include <cstdio>
#include <cstdlib>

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
  uint32_t from = 0;
  uint32_t to = UINT32_MAX;
};

// The list's name as KindName gives it, or the short names msg, msgplus
// and static; in any case.
bool ParseList(std::string name, RecordKind* kind) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "msg") *kind = RecordKind::kMsg;
  else if (name == "msgplus") *kind = RecordKind::kMsgPlus;
  else if (name == "static" || name == "staticinfo") *kind = RecordKind::kStaticInfo;
  else return false;
  return true;
}

// A stamp in ms: decimal digits only, at most 2^32 - 1.
bool ParseStamp(const std::string& text, uint32_t* stamp) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (value > UINT32_MAX) return false;
  *stamp = static_cast<uint32_t>(value);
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
      if (i + 1 == args.size() || !ParseList(args[++i], &options->list)) {
        return "--list takes StaticInfo, MsgPlus or Msg";
      }
      options->only = true;
    } else if (arg == "--from" || arg == "--to") {
      uint32_t* bound = arg == "--from" ? &options->from : &options->to;
      if (i + 1 == args.size() || !ParseStamp(args[++i], bound)) {
        return arg + " takes a stamp in ms, 0 to 4294967295";
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return "unknown option " + arg;
    } else if (options->path.empty()) {
      options->path = arg;
    } else {
      return "one file at a time";
    }
  }
  if (options->path.empty()) return "no file given";
  return options->from > options->to ? "--from is after --to" : "";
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
    // Records stamped from `from` to `to`, both included; a list whose
    // stamps go back in time (a crafted file) is taken record by record.
    for (int32_t i = session.Seek(kind, options.from); i < list.count(); ++i) {
      uint32_t stamp = list.at(i).stamp;
      if (stamp < options.from || stamp > options.to) {
        if (session.sorted(kind)) break;
        continue;
      }
      PrintRecord(kind, list.at(i), options);
    }
  }
  return kExitOk;
}

}  // namespace tvr
}  // namespace tavlin
