// Finding and binding the two component libraries when the recorder is
// built. The cipher library sits in the host executable's folder, the
// compressor library in the folder above it. Nothing is ever unloaded.
#ifndef TAVLIN_CODEC_COMPONENT_BINDING_H_
#define TAVLIN_CODEC_COMPONENT_BINDING_H_

#include <string>
#include <vector>

#include "codec/codec_interfaces.h"
#include "util/trace_sink.h"

namespace tavlin {

#if defined(_WIN32)
constexpr const char kCipherLibraryName[] = "Ciphra.dll";
constexpr const char kCompressorLibraryPath[] = "..\\Vedrin.dll";
#else
constexpr const char kCipherLibraryName[] = "Ciphra.so";
constexpr const char kCompressorLibraryPath[] = "../Vedrin.so";
#endif

// The length binding asks the cipher to size its output for: the largest
// payload a record carries. A cipher answering 0 for it cannot seal.
constexpr uint32_t kCipherProbeLength = 1280;

// What binding found; each field stays null where a step failed.
struct BoundComponents {
  ICipher* cipher = nullptr;
  void* compressor_library = nullptr;
  GetGameZipPtrFn compressor_entry = nullptr;
  ICompressor* compressor = nullptr;
  // The compressor library's chunk interface, when it offers one.
  IChunkCompressor* chunk_compressor = nullptr;
  // The key text passed to Encrypt and Decrypt.
  std::string key;
  // What went wrong, one line each: a library not loaded (the full path
  // and the loader's words), an entry point missing, a cipher answering 0.
  std::vector<std::string> problems;
};

// Binds from `app_directory` (UTF-8, ending in a separator; empty binds
// nothing): loads the cipher
// library and asks CreateObject for the cipher; unless that library failed
// to load, traces the composed compressor path, loads it and asks
// GetGameZipPtr for the compressor, and GetChunkCompressor, where it
// exists, for its chunk interface (no problem when it does not). The traced
// path (to `trace`, when given) is in the host's code page. `key` is
// carried along as given.
BoundComponents BindComponents(const std::string& app_directory, const std::string& key, TraceSink* trace = nullptr);

// The key text: the environment variable TAVLIN_REPLAY_KEY, read once, or
// the built-in default when it is unset or empty.
const std::string& ReplayKeyText();

}  // namespace tavlin

#endif  // TAVLIN_CODEC_COMPONENT_BINDING_H_
