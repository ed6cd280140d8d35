// tvr: look inside, check and picture replay files.
#include <cstdio>
#include <string>
#include <vector>

#include "binary_arch.h"
#include "codec/app_directory.h"
#include "commands.h"
#include "tavlin_version.h"
#include "utf8_path.h"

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

#if defined(_WIN32)
constexpr char kRecorderLibraryName[] = "TavlinRecorder.dll";
#else
constexpr char kRecorderLibraryName[] = "libTavlinRecorder.so";
#endif

// tvr's own version, and that of the recorder library beside it.
void PrintVersion() {
  std::printf("tvr (TavlinRecorder) %s\n", TAVLIN_VERSION);
  std::string library = tavlin::GetAppDirectory() + kRecorderLibraryName;
  if (tavlin::tvr::ReadBinaryArch(library).format == tavlin::tvr::BinaryArch::Format::kUnreadable) {
    std::printf("library: no %s beside tvr\n", kRecorderLibraryName);
    return;
  }
  std::string version = tavlin::tvr::ReadBinaryVersion(library);
  std::printf("library %s: %s\n", library.c_str(), version.empty() ? "version unknown" : ("version " + version).c_str());
}

int Main(const std::vector<std::string>& argv) {
  if (argv.size() < 2) {
    PrintHelp(stderr);
    return tavlin::tvr::kExitUsage;
  }
  const std::string& name = argv[1];
  if (IsHelp(name)) {
    PrintHelp(stdout);
    return tavlin::tvr::kExitOk;
  }
  if (name == "--version") {
    PrintVersion();
    return tavlin::tvr::kExitOk;
  }
  tavlin::tvr::Args args(argv.begin() + 2, argv.end());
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

// Output that did not reach its destination (a full disk, a closed pipe)
// fails the command, whatever it found.
int FinishOutput(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tvr: cannot write to standard output\n");
    return tavlin::tvr::kExitFailed;
  }
  return status;
}

}  // namespace

#if defined(_WIN32)
// The arguments as the system holds them (UTF-16), made UTF-8 like every
// path in tvr: main's would be in the ANSI code page.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> utf8;
  for (int i = 0; i < argc; ++i) utf8.push_back(tavlin::tvr::Utf8FromPath(argv[i]));
  return FinishOutput(Main(utf8));
}
#else
int main(int argc, char** argv) { return FinishOutput(Main(std::vector<std::string>(argv, argv + argc))); }
#endif
