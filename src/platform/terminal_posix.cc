/*
 * Tells whether standard output, or for any other stream standard error, is a terminal.
 */
#include <unistd.h>

#include "platform/env.h"

namespace tavlin {
namespace platform {

bool IsTerminal(StandardStream stream) {
  return isatty(stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

}  // namespace platform
}  // namespace tavlin
