#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <new>

#include "platform/env.h"
#include "platform/test_hooks.h"

namespace tavlin {
namespace platform {

namespace {
static_assert(sizeof(pthread_mutex_t) <= 64, "the lock fits its storage");

pthread_mutex_t* MutexIn(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }
}  // namespace

RecursiveMutex::RecursiveMutex() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (storage_) pthread_mutex_t, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

RecursiveMutex::~RecursiveMutex() { pthread_mutex_destroy(MutexIn(storage_)); }

void RecursiveMutex::Lock() { pthread_mutex_lock(MutexIn(storage_)); }

void RecursiveMutex::Unlock() { pthread_mutex_unlock(MutexIn(storage_)); }

namespace {

thread_local bool g_on_library_thread = false;

struct LibraryThread {
  pthread_t thread;
  std::function<void()> body;
  const char* name = nullptr;
  std::atomic<bool> done{false};
  LibraryThread* next = nullptr;
};

// Every library thread not yet joined, as a plain list whose head needs no
// constructor or destructor: it is ready before any static constructor
// runs and still there after the last destructor, and it holds no memory
// once every thread is joined.
pthread_mutex_t g_threads_lock = PTHREAD_MUTEX_INITIALIZER;
LibraryThread* g_threads = nullptr;

// A child of fork() has none of the parent's threads: it forgets them
// (never joins them) and starts with a lock nobody holds.
std::atomic<bool> g_forked_child{false};
void ForgetParentThreads() {
  g_forked_child = true;
  g_threads = nullptr;
  pthread_mutex_init(&g_threads_lock, nullptr);
}
const int g_fork_handler = pthread_atfork(nullptr, nullptr, ForgetParentThreads);

void* RunLibraryThread(void* argument) {
  auto* thread = static_cast<LibraryThread*>(argument);
  g_on_library_thread = true;
  if (thread->name != nullptr) pthread_setname_np(pthread_self(), thread->name);
  // An exception leaving a thread would end the host's process.
  try {
    thread->body();
  } catch (...) {
  }
  thread->done = true;
  return nullptr;
}

// Joins the threads whose bodies have returned (all of them with
// `finished_only` false); the lock is held.
void JoinThreads(bool finished_only) {
  for (LibraryThread** link = &g_threads; *link != nullptr;) {
    LibraryThread* thread = *link;
    if (finished_only && !thread->done) {
      link = &thread->next;
      continue;
    }
    pthread_join(thread->thread, nullptr);
    *link = thread->next;
    delete thread;
  }
}

}  // namespace

bool StartLibraryThread(std::function<void()> body, const char* name) {
  if (ThreadFaultInjected()) return false;
  pthread_mutex_lock(&g_threads_lock);
  JoinThreads(true);
  auto* thread = new (std::nothrow) LibraryThread;
  bool started = false;
  if (thread != nullptr) {
    thread->body = std::move(body);
    thread->name = name;
    started = pthread_create(&thread->thread, nullptr, RunLibraryThread, thread) == 0;
    if (started) {
      thread->next = g_threads;
      g_threads = thread;
    } else {
      delete thread;
    }
  }
  pthread_mutex_unlock(&g_threads_lock);
  return started;
}

void WaitForLibraryThreads() {
  pthread_mutex_lock(&g_threads_lock);
  JoinThreads(false);
  pthread_mutex_unlock(&g_threads_lock);
}

bool OnLibraryThread() { return g_on_library_thread; }

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }

bool InForkedChild() { return g_forked_child.load(std::memory_order_relaxed); }

}  // namespace platform
}  // namespace tavlin
