#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <new>

#include "platform/env.h"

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

struct LibraryThread {
  pthread_t thread;
  std::function<void()> body;
  std::atomic<bool> done{false};
};

// Every library thread not yet joined. Its own plain lock: it is taken
// only to start and to join threads, never by a thread's body.
pthread_mutex_t g_threads_lock = PTHREAD_MUTEX_INITIALIZER;
std::list<LibraryThread>& Threads() {
  static std::list<LibraryThread>* threads = new std::list<LibraryThread>;  // lives past static destruction
  return *threads;
}

void* RunLibraryThread(void* argument) {
  auto* thread = static_cast<LibraryThread*>(argument);
  thread->body();
  thread->done = true;
  return nullptr;
}

// Joins the threads whose bodies have returned; the lock is held.
void ReapFinished() {
  for (auto it = Threads().begin(); it != Threads().end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    pthread_join(it->thread, nullptr);
    it = Threads().erase(it);
  }
}

}  // namespace

bool StartLibraryThread(std::function<void()> body) {
  pthread_mutex_lock(&g_threads_lock);
  bool started = false;
  try {
    ReapFinished();
    Threads().emplace_back();
    LibraryThread& thread = Threads().back();
    thread.body = std::move(body);
    started = pthread_create(&thread.thread, nullptr, RunLibraryThread, &thread) == 0;
    if (!started) Threads().pop_back();
  } catch (const std::bad_alloc&) {
  }
  pthread_mutex_unlock(&g_threads_lock);
  return started;
}

void WaitForLibraryThreads() {
  pthread_mutex_lock(&g_threads_lock);
  for (LibraryThread& thread : Threads()) pthread_join(thread.thread, nullptr);
  Threads().clear();
  pthread_mutex_unlock(&g_threads_lock);
}

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace platform
}  // namespace tavlin
