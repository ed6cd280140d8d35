#include "codec/component_binding.h"

#include "platform/env.h"

namespace tavlin {

BoundComponents BindComponents(const std::string& app_directory, const std::string& key, TraceSink& trace) {
  BoundComponents bound;
  bound.key = key;
  // Without the executable's folder there is no safe place to load from:
  // a relative name would go through a search order.
  if (app_directory.empty()) return bound;
  void* cipher_library = platform::LoadDynamicLibrary(app_directory + kCipherLibraryName);
  if (cipher_library == nullptr) return bound;

  auto create_object = reinterpret_cast<CreateObjectFn>(platform::FindSymbol(cipher_library, "CreateObject"));
  if (create_object != nullptr) bound.cipher = create_object(kCipherObjectId);

  std::string compressor_path = app_directory + kCompressorLibraryPath;
  trace.Trace(platform::InHostCodePage(compressor_path).c_str());
  bound.compressor_library = platform::LoadDynamicLibrary(compressor_path);
  if (bound.compressor_library == nullptr) return bound;

  bound.compressor_entry =
      reinterpret_cast<GetGameZipPtrFn>(platform::FindSymbol(bound.compressor_library, "GetGameZipPtr"));
  if (bound.compressor_entry != nullptr) bound.compressor = bound.compressor_entry();
  return bound;
}

const std::string& ReplayKeyText() {
  static const std::string key = [] {
    std::string value;
    if (!platform::ReadSetting("TAVLIN_REPLAY_KEY", &value) || value.empty()) value = "lanternfieldsoup";
    return value;
  }();
  return key;
}

}  // namespace tavlin
