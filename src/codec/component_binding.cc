#include "codec/component_binding.h"

#include <cstdlib>

#include "platform/env.h"

namespace tavlin {

BoundComponents BindComponents(const std::string& app_directory, const std::string& key, TraceSink& trace) {
  BoundComponents bound;
  bound.key = key;
  void* cipher_library = platform::LoadDynamicLibrary(app_directory + kCipherLibraryName);
  if (cipher_library == nullptr) return bound;

  auto create_object = reinterpret_cast<CreateObjectFn>(platform::FindSymbol(cipher_library, "CreateObject"));
  if (create_object != nullptr) bound.cipher = create_object(kCipherObjectId);

  std::string compressor_path = app_directory + kCompressorLibraryPath;
  trace.Trace(compressor_path.c_str());
  bound.compressor_library = platform::LoadDynamicLibrary(compressor_path);
  if (bound.compressor_library == nullptr) return bound;

  bound.compressor_entry =
      reinterpret_cast<GetGameZipPtrFn>(platform::FindSymbol(bound.compressor_library, "GetGameZipPtr"));
  if (bound.compressor_entry != nullptr) bound.compressor = bound.compressor_entry();
  return bound;
}

const std::string& ReplayKeyText() {
  static const std::string key = [] {
    const char* value = std::getenv("TAVLIN_REPLAY_KEY");
    return std::string(value != nullptr && *value != '\0' ? value : "lanternfieldsoup");
  }();
  return key;
}

}  // namespace tavlin
