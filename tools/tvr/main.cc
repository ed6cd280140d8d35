// tvr: look inside, check and picture replay files.
#include <cstdio>
#include <string>

#include "commands.h"
#include "platform/env.h"
#include "tavlin_version.h"

namespace {

using tavlin::tvr::Command;
using tavlin::tvr::Commands;

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h" || arg == "help"; }

void PrintHelp(FILE* out) {
  std::fprintf(out, "usage: tvr COMMAND [ARGS]\n\nLook inside, check and picture TavlinRecorder replay files (.tvr).\n\n"
                    "commands:\n");
  for (const Command& command : Commands()) std::fprintf(out, "  %-9s %s\n", command.name, command.summary);
  std::fprintf(out, "\n'tvr COMMAND --help' describes one command; 'tvr --version' prints the version.\n"
                    "Exit status: 0 ok, 1 a file failed verification, 2 wrong usage or a file\n"
                    "that cannot be read.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintHelp(stderr);
    return tavlin::tvr::kExitUsage;
  }
  std::string name = argv[1];
  if (IsHelp(name)) {
    PrintHelp(stdout);
    return tavlin::tvr::kExitOk;
  }
  if (name == "--version") {
    std::printf("tvr (TavlinRecorder) %s\n", TAVLIN_VERSION);
    return tavlin::tvr::kExitOk;
  }
  tavlin::tvr::Args args = tavlin::platform::CommandLineArguments(argc, argv);
  args.erase(args.begin());  // the command's name
  for (const Command& command : Commands()) {
    if (name != command.name) continue;
    if (!args.empty() && IsHelp(args[0])) {
      std::printf("%s", command.help);
      return tavlin::tvr::kExitOk;
    }
    return command.run(args);
  }
  return tavlin::tvr::Fail("unknown command '" + name + "' (see tvr --help)");
}
