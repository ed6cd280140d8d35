#include <errno.h>
#include <string.h>

#include "platform/env.h"

namespace tavlin {
namespace platform {

std::string LastErrorText(const std::string&) {
  int error = errno;
  char text[256];
  // The GNU strerror_r may return a static text instead of filling ours.
  const char* message = strerror_r(error, text, sizeof(text));
  return message;
}

}  // namespace platform
}  // namespace tavlin
