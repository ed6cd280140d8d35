// What the fuzz targets share: a scratch file per process and a check
// that plays every list back into buffers of exactly the size hosts use,
// so that AddressSanitizer sees any payload longer than that.
#ifndef TAVLIN_FUZZ_FUZZ_SUPPORT_H_
#define TAVLIN_FUZZ_FUZZ_SUPPORT_H_

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "fake_components.h"
#include "frame/host_recorder.h"
#include "replay/replay_format.h"

namespace tavlin {
namespace fuzz {

// A folder of this process's own, under the system's temporary folder.
inline const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tavlin-fuzz-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

inline std::string WriteInput(const uint8_t* data, size_t size) {
  std::string path = (ScratchFolder() / "input.tvr").string();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
  return path;
}

inline void PlayBackEverything(HostRecorder& recorder) {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kMaxPayload]);
  for (RecordKind kind : kSectionOrder) {
    RecordList& list = recorder.list(kind);
    list.Rewind();
    while (const RecordHead* record = list.Next(true)) {
      std::memcpy(buffer.get(), PayloadOf(*record), PayloadSizeOf(*record));
    }
    for (int32_t id = -1; id <= list.count(); ++id) list.Find(id, true);
  }
}

class FixedClock final : public Clock {
 public:
  uint32_t TickCount() override { return ++now_; }
  uint32_t UnixTime() override { return 1797120000; }

 private:
  uint32_t now_ = 1000;
};

// What a recorder with components that seal by copying needs, kept for
// the whole run; each input gets a fresh recorder on top of it.
struct CopyingServices {
  FakeCipher cipher;
  FakeCompressor compressor;
  FixedClock clock;
  SilentTrace trace;
  BoundComponents Binding() { return FakeBinding(&cipher, &compressor); }
};

inline CopyingServices& Copying() {
  static CopyingServices services;
  return services;
}

}  // namespace fuzz
}  // namespace tavlin

#endif  // TAVLIN_FUZZ_FUZZ_SUPPORT_H_
