#include <windows.h>

#include "platform/env.h"

namespace tavlin {
namespace platform {

// A console answers GetConsoleMode; files, pipes and the NUL device do not.
bool IsTerminal(StandardStream stream) {
  HANDLE handle = GetStdHandle(stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace platform
}  // namespace tavlin
