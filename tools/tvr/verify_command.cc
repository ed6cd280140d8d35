/*
 * Implements tvr verify. It opens each named file through ReplaySession and prints one verdict per
 * file, carrying on after failures.
 */
#include <cstdio>

#include "commands.h"
#include "replay_session.h"

namespace tavlin {
namespace tvr {

int RunVerify(const Args& args) {
  if (args.empty()) return Fail("verify: no file given (usage: tvr verify FILE...)");
  int status = kExitOk;
  for (const std::string& path : args) {
    ReplaySession session;
    bool loaded = session.Open(path);
    const LoadReport& report = session.report();
    // A file that cannot be opened at all sets the usage code, and no later file lowers it. Files
    // judged bad, or loaded with skipped sections, set the failure code only while the status is
    // still ok.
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
      std::printf("%s: ok (%s)\n", path.c_str(), Describe(report.integrity));
    }
  }
  return status;
}

}  // namespace tvr
}  // namespace tavlin
