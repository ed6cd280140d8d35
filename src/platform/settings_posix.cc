/*
 * Reads and writes settings as process environment variables through the C library; path settings
 * are taken as UTF-8 with no conversion.
 */
#include <stdlib.h>

#include "platform/env.h"

namespace tavlin {
namespace platform {

bool ReadSetting(const char* name, std::string* value) {
  const char* text = getenv(name);
  if (text == nullptr) return false;
  *value = text;
  return true;
}

bool ReadPathSetting(const char* name, std::string* utf8) { return ReadSetting(name, utf8); }

bool WriteSetting(const char* name, const char* value) { return setenv(name, value, 1) == 0; }

}  // namespace platform
}  // namespace tavlin
