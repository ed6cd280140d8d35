/*
 * Keeps each fault hook in a function-local static, built on first use so it is ready even during
 * other static construction; an empty hook injects nothing, so each check returns false until a
 * test sets one.
 */
#include "platform/test_hooks.h"

namespace tavlin {
namespace platform {

namespace {
FileFaultHook& FileHook() {
  static FileFaultHook hook;
  return hook;
}

ThreadFaultHook& ThreadHook() {
  static ThreadFaultHook hook;
  return hook;
}

BarrierFaultHook& BarrierHook() {
  static BarrierFaultHook hook;
  return hook;
}
}  // namespace

void SetFileFaultHook(FileFaultHook hook) { FileHook() = std::move(hook); }

bool FileFaultInjected(FileOperation operation) { return FileHook() && FileHook()(operation); }

void SetThreadFaultHook(ThreadFaultHook hook) { ThreadHook() = std::move(hook); }

bool ThreadFaultInjected() { return ThreadHook() && ThreadHook()(); }

void SetBarrierFaultHook(BarrierFaultHook hook) { BarrierHook() = std::move(hook); }

bool BarrierFaultInjected() { return BarrierHook() && BarrierHook()(); }

}  // namespace platform
}  // namespace tavlin
