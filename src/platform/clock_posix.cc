/*
 * Reads the system clocks: a monotonic millisecond tick, the calling thread's CPU time in seconds,
 * and Unix time in seconds.
 */
#include <time.h>

#include "platform/env.h"

namespace tavlin {
namespace platform {

uint32_t TickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Only the low 32 bits of the millisecond count are kept, so the tick wraps about every 49.7
  // days.
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

double ThreadCpuSeconds() {
  timespec used{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

uint32_t UnixTime() { return static_cast<uint32_t>(time(nullptr)); }

}  // namespace platform
}  // namespace tavlin
