#include <dlfcn.h>

#include "platform/env.h"

namespace tavlin {
namespace platform {

void* LoadDynamicLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

}  // namespace platform
}  // namespace tavlin
