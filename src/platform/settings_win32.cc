#include <windows.h>

#include "platform/env.h"
#include "platform/text_win32.h"

namespace tavlin {
namespace platform {

// The process environment itself, not the C runtime's copy of it, which
// misses what a host sets with SetEnvironmentVariable.
bool ReadSetting(const char* name, std::string* value) {
  std::string text(64, '\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableA(name, &text[0], static_cast<DWORD>(text.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
      value->clear();
      return true;
    }
    if (length < text.size()) {
      text.resize(length);
      *value = text;
      return true;
    }
    text.resize(length);  // the size asked for, terminator included
  }
}

bool ReadPathSetting(const char* name, std::string* utf8) {
  std::wstring wide_name = WideFrom(name, CP_UTF8);
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableW(wide_name.c_str(), &text[0], static_cast<DWORD>(text.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
      utf8->clear();
      return true;
    }
    if (length < text.size()) {
      text.resize(length);
      *utf8 = NarrowFrom(text, CP_UTF8);
      return true;
    }
    text.resize(length);  // the size asked for, terminator included
  }
}

bool WriteSetting(const char* name, const char* value) { return SetEnvironmentVariableA(name, value) != 0; }

}  // namespace platform
}  // namespace tavlin
