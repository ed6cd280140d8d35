// The tvr commands. Each takes the arguments after its name and returns
// the exit status: 0 success, 1 a file failed verification, 2 wrong usage
// or a file that cannot be read (with one line on standard error).
#ifndef TAVLIN_TOOLS_TVR_COMMANDS_H_
#define TAVLIN_TOOLS_TVR_COMMANDS_H_

#include <string>
#include <vector>

namespace tavlin {
namespace tvr {

using Args = std::vector<std::string>;  // UTF-8

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct Command {
  const char* name;
  const char* summary;
  const char* help;  // usage and options
  int (*run)(const Args& args);
};

int RunInfo(const Args& args);
int RunDump(const Args& args);
int RunVerify(const Args& args);
int RunTimeline(const Args& args);
int RunRecover(const Args& args);
int RunDoctor(const Args& args);
int RunScan(const Args& args);
int RunExport(const Args& args);

// The table of commands, for dispatch and help.
const std::vector<Command>& Commands();

// Prints "tvr: <message>" to standard error and returns kExitUsage.
int Fail(const std::string& message);

class ReplaySession;
// Opens `path` in `session`; on failure says why on standard error and
// returns kExitUsage, else kExitOk.
int OpenOrFail(ReplaySession& session, const std::string& path);

}  // namespace tvr
}  // namespace tavlin

#endif  // TAVLIN_TOOLS_TVR_COMMANDS_H_
