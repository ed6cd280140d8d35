#include <windows.h>
#include <shellapi.h>

#include "platform/env.h"
#include "platform/text_win32.h"

namespace tavlin {
namespace platform {

// The wide command line, split as the C runtime splits it; the narrow
// `argv` only when the system cannot give it.
std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr && count == argc) {
    for (int i = 1; i < count; ++i) arguments.push_back(NarrowFrom(wide[i], CP_UTF8));
  } else {
    for (int i = 1; i < argc; ++i) arguments.push_back(FromHostCodePage(argv[i]));
  }
  if (wide != nullptr) LocalFree(wide);
  return arguments;
}

}  // namespace platform
}  // namespace tavlin
