/*
 * Keeps one process-wide fault hook that file operations ask whether they should fail.
 */
#include "platform/env.h"

namespace tavlin {
namespace platform {

namespace {
FileFaultHook& Hook() {
  static FileFaultHook hook;
  return hook;
}
}  // namespace

void SetFileFaultHook(FileFaultHook hook) { Hook() = std::move(hook); }

// An empty hook makes nothing fail.
bool FileFaultInjected(FileOperation operation) { return Hook() && Hook()(operation); }

}  // namespace platform
}  // namespace tavlin
