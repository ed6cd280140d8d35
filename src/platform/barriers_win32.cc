#include <atomic>

#include "platform/env.h"
#include "platform/test_hooks.h"

namespace tavlin {
namespace platform {

// Full barriers on both sides: FlushProcessWriteBuffers would serve the
// heavy side, but not every system that runs the library implements it.
void PrepareHeavyBarrier() {}

void LightBarrier() { std::atomic_thread_fence(std::memory_order_seq_cst); }

bool HeavyBarrier() {
  if (BarrierFaultInjected()) return false;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return true;
}

}  // namespace platform
}  // namespace tavlin
