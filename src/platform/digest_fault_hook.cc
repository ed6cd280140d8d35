// The digest hook of test_hooks.h, beside the cryptography it hooks: the
// cipher component links that without the rest of the platform.
#include <utility>

#include "platform/test_hooks.h"

namespace tavlin {
namespace platform {

namespace {
DigestFaultHook& DigestHook() {
  static DigestFaultHook hook;
  return hook;
}
}  // namespace

void SetDigestFaultHook(DigestFaultHook hook) { DigestHook() = std::move(hook); }

bool DigestFaultInjected() { return DigestHook() && DigestHook()(); }

}  // namespace platform
}  // namespace tavlin
