#include "reader/component_cache.h"

#include <map>
#include <utility>

#include "platform/env.h"

namespace tavlin {

namespace {
platform::RecursiveMutex cache_lock;
}  // namespace

std::shared_ptr<const BoundComponents> CachedComponents(const std::string& folder, const std::string& key) {
  platform::RecursiveLockGuard guard(cache_lock);
  // Never destroyed: the libraries behind it stay loaded, and no exit path
  // may run a destructor that another thread still reads through.
  using Bound = std::shared_ptr<const BoundComponents>;
  static auto* cache = new std::map<std::pair<std::string, std::string>, Bound>();
  auto found = cache->find({folder, key});
  if (found != cache->end()) return found->second;
  Bound bound = std::make_shared<const BoundComponents>(BindComponents(folder, key));
  if (bound->problems.empty()) cache->emplace(std::make_pair(folder, key), bound);
  return bound;
}

}  // namespace tavlin
