// Work spread over threads that live for one call. Standard threads, so
// the same code serves every system.
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/test_hooks.h"

namespace tavlin {
namespace platform {

unsigned ProcessorCount() {
  unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

void RunInParallel(size_t tasks, unsigned threads, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  // The first exception of any thread ends the work and reaches the
  // caller once every thread is joined: none may leave a thread.
  std::mutex failure_lock;
  std::exception_ptr failure;
  auto take_tasks = [&] {
    try {
      for (size_t task = next++; task < tasks; task = next++) work(task);
    } catch (...) {
      next = tasks;
      std::lock_guard<std::mutex> lock(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  size_t wanted = threads > 1 && tasks > 1 ? std::min<size_t>(threads, tasks) - 1 : 0;
  try {
    helpers.reserve(wanted);
    for (size_t i = 0; i < wanted; ++i) {
      if (ThreadFaultInjected()) continue;
      helpers.emplace_back(take_tasks);
    }
  } catch (const std::system_error&) {
    // No more threads: those started and this one do the rest.
  } catch (const std::bad_alloc&) {
  }
  take_tasks();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace platform
}  // namespace tavlin
