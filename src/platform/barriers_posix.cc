#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "platform/env.h"

namespace tavlin {
namespace platform {

namespace {
// Whether this process may use membarrier's expedited barrier: asked and
// registered once, before either side's first barrier, so that both sides
// always agree on which barriers they use.
bool ProcessBarrierAvailable() {
  static const bool available = [] {
    long commands = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0);
    if (commands < 0 || (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
    return syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0) == 0;
  }();
  return available;
}
}  // namespace

void LightBarrier() {
  if (ProcessBarrierAvailable()) {
    // The heavy side makes every running thread pass a full barrier.
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } else {
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
}

void HeavyBarrier() {
  if (!ProcessBarrierAvailable() || syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0) != 0) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
}

}  // namespace platform
}  // namespace tavlin
