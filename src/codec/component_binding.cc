/*
 * Loads the cipher and compressor libraries from one folder and fetches their objects through
 * exported entry points, noting each failure as a line in `problems`. Binding stops early only for
 * an empty folder or a library that will not load; a missing entry point or object is noted and
 * the next step still runs.
 */
#include "codec/component_binding.h"

#include "platform/env.h"

namespace tavlin {

BoundComponents BindComponents(const std::string& app_directory, const std::string& key, TraceSink* trace) {
  BoundComponents bound;
  // The key is stored before any early return, so even a failed binding carries the caller's key.
  bound.key = key;
  // Without the executable's folder there is no safe place to load from:
  // a relative name would go through a search order.
  if (app_directory.empty()) {
    bound.problems.push_back("components not bound: the host executable's folder cannot be found");
    return bound;
  }
  std::string cipher_path = app_directory + kCipherLibraryName;
  std::string error;
  void* cipher_library = platform::LoadDynamicLibrary(cipher_path, &error);
  if (cipher_library == nullptr) {
    bound.problems.push_back("cipher component not loaded: " + cipher_path + ": " + error);
    return bound;
  }
  auto create_object = reinterpret_cast<CreateObjectFn>(platform::FindSymbol(cipher_library, "CreateObject"));
  // The cipher is requested only through a found entry point; the chain below reports the first
  // missing piece: entry point, then object, then output length.
  if (create_object != nullptr) bound.cipher = create_object(kCipherObjectId);
  if (create_object == nullptr) {
    bound.problems.push_back("cipher component has no entry point CreateObject: " + cipher_path);
  } else if (bound.cipher == nullptr) {
    bound.problems.push_back("cipher component gave no cipher for 0x4003002: " + cipher_path);
  } else if (bound.cipher->GetOutputLength(kCipherProbeLength) == 0) {
    bound.problems.push_back("cipher component answered 0 for the output length of 1280 bytes: " + cipher_path);
  }

  std::string compressor_path = app_directory + kCompressorLibraryPath;
  // The trace comes before the load, so a failed load still leaves the attempted path in the
  // trace.
  if (trace != nullptr) trace->Trace(platform::InHostCodePage(compressor_path).c_str());
  bound.compressor_library = platform::LoadDynamicLibrary(compressor_path, &error);
  if (bound.compressor_library == nullptr) {
    bound.problems.push_back("compressor component not loaded: " + compressor_path + ": " + error);
    return bound;
  }
  bound.compressor_entry =
      reinterpret_cast<GetGameZipPtrFn>(platform::FindSymbol(bound.compressor_library, "GetGameZipPtr"));
  if (bound.compressor_entry != nullptr) bound.compressor = bound.compressor_entry();
  auto chunk_entry =
      reinterpret_cast<GetChunkCompressorFn>(platform::FindSymbol(bound.compressor_library, "GetChunkCompressor"));
  // Without the entry point or a compressor, chunk_compressor stays null and no problem is
  // recorded.
  if (chunk_entry != nullptr && bound.compressor != nullptr) bound.chunk_compressor = chunk_entry();
  if (bound.compressor_entry == nullptr) {
    bound.problems.push_back("compressor component has no entry point GetGameZipPtr: " + compressor_path);
  } else if (bound.compressor == nullptr) {
    bound.problems.push_back("compressor component gave no compressor: " + compressor_path);
  }
  return bound;
}

const std::string& ReplayKeyText() {
  static const std::string key = [] {
    std::string value;
    // Unset and empty both fall back to the built-in text; the static is filled once, so later
    // environment changes are not seen.
    if (!platform::ReadSetting("TAVLIN_REPLAY_KEY", &value) || value.empty()) value = "lanternfieldsoup";
    return value;
  }();
  return key;
}

}  // namespace tavlin
