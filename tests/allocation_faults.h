// Fault injection for the C++ allocator, after SQLite's malloc hooks: a
// test binary that links allocation_faults.cc has operator new and delete
// replaced by versions that count and, when armed, fail one allocation.
#ifndef TAVLIN_TESTS_ALLOCATION_FAULTS_H_
#define TAVLIN_TESTS_ALLOCATION_FAULTS_H_

namespace tavlin {
namespace allocation_faults {

// Makes the n-th allocation from now fail (n >= 1): throwing forms throw
// std::bad_alloc, nothrow forms return null. Disarm() stops it.
void FailNth(long n);
void Disarm();
// Allocations made since the last FailNth or ResetCount.
long Count();
void ResetCount();
// Blocks allocated and not yet released.
long Live();
// The largest single allocation asked for since the last ResetLargest,
// granted or not.
unsigned long long Largest();
void ResetLargest();
// Makes every allocation larger than `bytes` fail; 0 lifts the limit.
void LimitSize(unsigned long long bytes);

}  // namespace allocation_faults
}  // namespace tavlin

#endif  // TAVLIN_TESTS_ALLOCATION_FAULTS_H_
