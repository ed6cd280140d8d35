#include <windows.h>

#include "platform/env.h"
#include "platform/text_win32.h"

namespace tavlin {
namespace platform {

namespace {

// The process environment itself, not the C runtime's copy of it, which
// misses what a host sets with SetEnvironmentVariable. `get` is
// GetEnvironmentVariableA or its wide twin.
template <typename Char, typename Get>
bool ReadVariable(const Char* name, Get get, std::basic_string<Char>* value) {
  std::basic_string<Char> text(MAX_PATH, Char());
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD length = get(name, &text[0], static_cast<DWORD>(text.size()));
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

}  // namespace

bool ReadSetting(const char* name, std::string* value) { return ReadVariable(name, GetEnvironmentVariableA, value); }

bool ReadPathSetting(const char* name, std::string* utf8) {
  std::wstring text;
  if (!ReadVariable(WideFrom(name, CP_UTF8).c_str(), GetEnvironmentVariableW, &text)) return false;
  *utf8 = NarrowFrom(text, CP_UTF8);
  return true;
}

bool WriteSetting(const char* name, const char* value) { return SetEnvironmentVariableA(name, value) != 0; }

}  // namespace platform
}  // namespace tavlin
