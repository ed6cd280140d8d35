#include <pthread.h>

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

}  // namespace platform
}  // namespace tavlin
