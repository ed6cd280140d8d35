#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "platform/env.h"
#include "platform/test_hooks.h"

namespace tavlin {
namespace platform {

namespace {
// Set once the process is registered for membarrier's expedited barrier,
// and never cleared: a light side that sees it may rely on the heavy side,
// which prepared (and so sees it) before its first heavy barrier.
std::atomic<bool> g_process_barrier{false};
}  // namespace

void PrepareHeavyBarrier() {
  static const bool registered = [] {
    long commands = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0);
    if (commands < 0 || (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
    return syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0) == 0;
  }();
  if (registered) g_process_barrier.store(true, std::memory_order_release);
}

void LightBarrier() {
  if (g_process_barrier.load(std::memory_order_acquire)) {
    // The heavy side makes every running thread pass a full barrier.
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } else {
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
}

bool HeavyBarrier() {
  if (BarrierFaultInjected()) return false;
  if (!g_process_barrier.load(std::memory_order_acquire)) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return true;
  }
  // Fails only where the system refuses it to this thread (a seccomp
  // filter of its own): the light side may then be unordered.
  return syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0) == 0;
}

}  // namespace platform
}  // namespace tavlin
