/*
 * Reads the Windows clocks behind the same three functions: the system tick, the thread's kernel
 * plus user CPU time, and Unix time.
 */
#include <windows.h>

#include <ctime>

#include "platform/env.h"

namespace tavlin {
namespace platform {

uint32_t TickCount() { return GetTickCount(); }

double ThreadCpuSeconds() {
  FILETIME created, exited, kernel, user;
  // A failed query reports zero seconds instead of an error.
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  auto ticks = [](const FILETIME& time) {
    // Joins the two 32-bit halves into one 64-bit count.
    return static_cast<double>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  };
  return (ticks(kernel) + ticks(user)) * 1e-7;  // 100 ns units
}

uint32_t UnixTime() { return static_cast<uint32_t>(time(nullptr)); }

}  // namespace platform
}  // namespace tavlin
