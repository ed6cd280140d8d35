#include <cstdio>

#include "commands.h"
#include "replay_session.h"

namespace tavlin {
namespace tvr {

namespace {

std::string SkippedText(const LoadReport& report) {
  const SkippedRecord& first = report.skipped.front();
  std::string text = std::to_string(report.skipped.size()) + " record" + (report.skipped.size() == 1 ? "" : "s") +
                     " skipped: " + KindName(first.kind) + " entry " + std::to_string(first.entry) + " (length " +
                     std::to_string(first.length) + ") " + Describe(first.reason);
  if (report.skipped.size() > 1) text += ", and others";
  return text;
}

}  // namespace

int RunVerify(const Args& args) {
  if (args.empty()) return Fail("verify: no file given (usage: tvr verify FILE...)");
  int status = kExitOk;
  for (const std::string& path : args) {
    ReplaySession session;
    bool loaded = session.Open(path);
    const LoadReport& report = session.report();
    if (!loaded && IsUnreadable(report.outcome)) {
      Fail(path + ": " + session.FailureText());
      status = kExitUsage;
    } else if (!loaded) {
      std::printf("%s: %s\n", path.c_str(), session.FailureText().c_str());
      if (status == kExitOk) status = kExitFailed;
    } else if (!report.skipped.empty()) {
      std::printf("%s: %s\n", path.c_str(), SkippedText(report).c_str());
      if (status == kExitOk) status = kExitFailed;
    } else {
      std::printf("%s: ok\n", path.c_str());
    }
  }
  return status;
}

}  // namespace tvr
}  // namespace tavlin
