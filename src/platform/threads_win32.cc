#include <windows.h>

#include <functional>
#include <new>

#include "platform/env.h"
#include "platform/test_hooks.h"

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

namespace {

thread_local bool g_on_library_thread = false;

struct LibraryThread {
  std::function<void()> body;
  HMODULE module;
};

DWORD WINAPI RunLibraryThread(void* argument) {
  auto* thread = static_cast<LibraryThread*>(argument);
  g_on_library_thread = true;
  HMODULE module = thread->module;
  // An exception leaving a thread would end the host's process.
  try {
    thread->body();
  } catch (...) {
  }
  delete thread;
  // Should the reference below be the library's last, the unload runs on
  // this thread, and its destructors must free what they would on any
  // other: no library thread runs library code any more (each still
  // running holds a reference), so waiting for them returns at once.
  g_on_library_thread = false;
  // Gives the module back and ends the thread in one step, from code that
  // stays loaded: the library may unload the moment the reference goes.
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

}  // namespace

bool StartLibraryThread(std::function<void()> body, const char* /*name*/) {
  if (ThreadFaultInjected()) return false;
  // The reference is taken here, before the thread exists, so the library
  // cannot go away between the start and the thread's first step.
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&RunLibraryThread),
                          &module)) {
    return false;
  }
  LibraryThread* thread = new (std::nothrow) LibraryThread{std::move(body), module};
  HANDLE handle = thread == nullptr ? nullptr : CreateThread(nullptr, 0, RunLibraryThread, thread, 0, nullptr);
  if (handle == nullptr) {
    delete thread;
    FreeLibrary(module);
    return false;
  }
  CloseHandle(handle);
  return true;
}

void WaitForLibraryThreads() {}

bool OnLibraryThread() { return g_on_library_thread; }

uint32_t ProcessId() { return GetCurrentProcessId(); }

bool InForkedChild() { return false; }

}  // namespace platform
}  // namespace tavlin
