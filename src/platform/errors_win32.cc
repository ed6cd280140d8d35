#include <windows.h>

#include "platform/env.h"

namespace tavlin {
namespace platform {

std::string LastErrorText(const std::string& subject) {
  DWORD error = GetLastError();
  char text[512];
  // The inserts stay as they are ("Bad EXE format for %1"): FormatMessage
  // must not read arguments nobody passed. They are filled in below.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                sizeof(text), nullptr);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) --length;
  std::string message = length > 0 ? std::string(text, length) : "error";
  const std::string filler = subject.empty() ? "the file" : subject;
  for (size_t at = 0; (at = message.find("%1", at)) != std::string::npos; at += filler.size()) {
    message.replace(at, 2, filler);
  }
  return message + " (" + std::to_string(error) + ")";
}

}  // namespace platform
}  // namespace tavlin
