#include "reader/component_cache.h"

#include <map>
#include <utility>

#include "platform/env.h"

namespace tavlin {

namespace {
platform::RecursiveMutex cache_lock;
}  // namespace

const BoundComponents& CachedComponents(const std::string& folder, const std::string& key) {
  platform::RecursiveLockGuard guard(cache_lock);
  // Never destroyed: the libraries behind it stay loaded, and no exit path
  // may run a destructor that another thread still reads through.
  static auto* cache = new std::map<std::pair<std::string, std::string>, BoundComponents>();
  auto found = cache->find({folder, key});
  if (found == cache->end()) found = cache->emplace(std::make_pair(folder, key), BindComponents(folder, key)).first;
  return found->second;
}

}  // namespace tavlin
