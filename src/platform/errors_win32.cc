#include <windows.h>

#include "platform/env.h"

namespace tavlin {
namespace platform {

std::string LastErrorText() {
  DWORD error = GetLastError();
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                sizeof(text), nullptr);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) --length;
  std::string message = length > 0 ? std::string(text, length) : "error";
  return message + " (" + std::to_string(error) + ")";
}

}  // namespace platform
}  // namespace tavlin
