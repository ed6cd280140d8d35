/*
 * Replaces the global new and delete for tests so that one chosen allocation, or any allocation
 * above a size limit, fails. It also counts allocations, live blocks and the largest size asked
 * for. FailNth restarts the count and arms the nth allocation, counting from 1, and Disarm stops
 * it. Every replaced operator goes through Allocate and Release, so on the same failures the
 * throwing forms throw std::bad_alloc and the nothrow forms return null.
 */
#include "allocation_faults.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace tavlin {
namespace allocation_faults {

namespace {
std::atomic<long> g_fail_at{0};
std::atomic<long> g_count{0};
std::atomic<long> g_live{0};
std::atomic<unsigned long long> g_largest{0};
std::atomic<unsigned long long> g_size_limit{0};

// True when this allocation is the one armed to fail.
bool Failing() {
  long count = ++g_count;
  long fail_at = g_fail_at.load();
  return fail_at != 0 && count == fail_at;
}

void* Allocate(std::size_t size) {
  unsigned long long largest = g_largest.load();
  // The largest size is recorded even for allocations that then fail; compare_exchange_weak
  // reloads largest when it loses a race, so the loop ends once the stored value is at least size.
  while (size > largest && !g_largest.compare_exchange_weak(largest, size)) {
  }
  if (Failing()) return nullptr;
  unsigned long long limit = g_size_limit.load();
  if (limit != 0 && size > limit) return nullptr;
  // malloc(0) may return null, which would look like a failure, so one byte is asked for instead.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) ++g_live;
  return block;
}

void Release(void* block) {
  if (block == nullptr) return;
  --g_live;
  std::free(block);
}
}  // namespace

void FailNth(long n) {
  g_count = 0;
  g_fail_at = n;
}

void Disarm() { g_fail_at = 0; }
long Count() { return g_count.load(); }
void ResetCount() { g_count = 0; }
long Live() { return g_live.load(); }
unsigned long long Largest() { return g_largest.load(); }
void ResetLargest() { g_largest = 0; }
void LimitSize(unsigned long long bytes) { g_size_limit = bytes; }

}  // namespace allocation_faults
}  // namespace tavlin

using tavlin::allocation_faults::Allocate;
using tavlin::allocation_faults::Release;

void* operator new(std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
