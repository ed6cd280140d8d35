#include <dlfcn.h>

#include "platform/env.h"

namespace tavlin {
namespace platform {

void* LoadDynamicLibrary(const std::string& path, std::string* error) {
  // A name without a leading slash would go through the loader's search
  // path or the working directory.
  if (path.empty() || path[0] != '/') {
    if (error != nullptr) *error = "not a full path";
    return nullptr;
  }
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr && error != nullptr) {
    const char* text = dlerror();
    *error = text != nullptr ? text : "cannot load";
  }
  return library;
}

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void UnloadDynamicLibrary(void* library) { dlclose(library); }

}  // namespace platform
}  // namespace tavlin
