#include <dlfcn.h>

#include "platform/env.h"

namespace tavlin {
namespace platform {

void* LoadDynamicLibrary(const std::string& path) {
  // A name without a leading slash would go through the loader's search
  // path or the working directory.
  if (path.empty() || path[0] != '/') return nullptr;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void UnloadDynamicLibrary(void* library) { dlclose(library); }

}  // namespace platform
}  // namespace tavlin
