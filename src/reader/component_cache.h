// The components a reader unseals files with, bound once per folder and
// key and kept for the process once bound: binding loads libraries, which are never
// unloaded, so binding again for every file would only cost.
#ifndef TAVLIN_READER_COMPONENT_CACHE_H_
#define TAVLIN_READER_COMPONENT_CACHE_H_

#include <memory>
#include <string>

#include "codec/component_binding.h"

namespace tavlin {

// The components bound from `folder` (UTF-8, ending in a separator: Ciphra
// there, Vedrin in the folder above) with `key`. A binding that works is
// kept for the process and given to every later call for that pair; one
// that failed (problems not empty) is not kept, so a call after the
// components were installed binds them. Any thread: calls wait for each
// other while one binds.
std::shared_ptr<const BoundComponents> CachedComponents(const std::string& folder, const std::string& key);

}  // namespace tavlin

#endif  // TAVLIN_READER_COMPONENT_CACHE_H_
