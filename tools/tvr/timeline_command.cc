/*
 * Implements tvr timeline. It opens one replay, groups its record stamps into series and writes
 * the chart from RenderTimeline to the file given with -o.
 */
#include <cstdio>
#include <fstream>
#include <map>

#include "commands.h"
#include "replay_session.h"
#include "svg_timeline.h"
#include "utf8_path.h"

namespace tavlin {
namespace tvr {

namespace {

// One series per record type of the Msg list, in type order, then MsgPlus.
std::vector<Series> CollectSeries(ReplaySession& session) {
  std::map<uint32_t, Series> by_type;
  const RecordList& msgs = session.list(RecordKind::kMsg);
  for (int32_t i = 0; i < msgs.count(); ++i) {
    const RecordHead& head = msgs.at(i);
    // The map creates a series the first time a type appears and keeps types in ascending order.
    // The name is reassigned on every record, always to the same text.
    Series& series = by_type[head.type];
    series.name = "Msg type " + std::to_string(head.type);
    series.stamps.push_back(head.stamp);
  }
  std::vector<Series> all;
  for (auto& entry : by_type) all.push_back(std::move(entry.second));
  const RecordList& plus = session.list(RecordKind::kMsgPlus);
  // MsgPlus gets a series only when it has records, just as each Msg type gets one only when it
  // occurs.
  if (plus.count() > 0) {
    Series series{"MsgPlus", {}};
    for (int32_t i = 0; i < plus.count(); ++i) series.stamps.push_back(plus.at(i).stamp);
    all.push_back(std::move(series));
  }
  return all;
}

}  // namespace

int RunTimeline(const Args& args) {
  std::string path, out;
  for (size_t i = 0; i < args.size(); ++i) {
    // -o takes the next argument. Any of these is rejected: a trailing -o with nothing after it, a
    // second file name, or any other dash argument.
    if (args[i] == "-o" && i + 1 < args.size()) {
      out = args[++i];
    } else if (path.empty() && !args[i].empty() && args[i][0] != '-') {
      path = args[i];
    } else {
      return Fail("timeline: unexpected argument " + args[i] + " (usage: tvr timeline FILE -o OUT.svg)");
    }
  }
  if (path.empty() || out.empty()) return Fail("timeline: usage: tvr timeline FILE -o OUT.svg");

  ReplaySession session;
  // Any failure to open is turned into the usage exit code.
  if (OpenOrFail(session, path) != kExitOk) return kExitUsage;
  std::vector<Series> series = CollectSeries(session);
  std::string svg = RenderTimeline(path + ": messages per second", series);
  std::ofstream file(PathFromUtf8(out), std::ios::binary | std::ios::trunc);
  file.write(svg.data(), static_cast<std::streamsize>(svg.size()));
  file.close();
  // The stream is tested after close, so a failed open, write or final flush all end up as "cannot
  // write".
  if (!file) return Fail(out + ": cannot write");
  std::printf("wrote %s (%zu series)\n", out.c_str(), series.size());
  return kExitOk;
}

}  // namespace tvr
}  // namespace tavlin
