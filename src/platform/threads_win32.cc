#include <windows.h>

#include <new>

#include "platform/env.h"

namespace tavlin {
namespace platform {

namespace {
static_assert(sizeof(CRITICAL_SECTION) <= 64, "the lock fits its storage");

CRITICAL_SECTION* SectionIn(unsigned char* storage) { return reinterpret_cast<CRITICAL_SECTION*>(storage); }
}  // namespace

// A critical section is re-entrant on the thread that holds it.
RecursiveMutex::RecursiveMutex() { InitializeCriticalSection(new (storage_) CRITICAL_SECTION); }

RecursiveMutex::~RecursiveMutex() { DeleteCriticalSection(SectionIn(storage_)); }

void RecursiveMutex::Lock() { EnterCriticalSection(SectionIn(storage_)); }

void RecursiveMutex::Unlock() { LeaveCriticalSection(SectionIn(storage_)); }

}  // namespace platform
}  // namespace tavlin
