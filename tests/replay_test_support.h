// Scratch files and hand-made replay files for the replay tests.
#ifndef TAVLIN_TESTS_REPLAY_TEST_SUPPORT_H_
#define TAVLIN_TESTS_REPLAY_TEST_SUPPORT_H_

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "replay/replay_format.h"

namespace tavlin {

using Bytes = std::vector<uint8_t>;

// A fresh folder per test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("tavlin-test-" + std::to_string(std::random_device{}()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { RemoveTree(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    return names;
  }

 private:
  // Removes what it can. A file still open elsewhere (on Windows, a
  // journal a test leaves to its writer, as a process exit would) keeps
  // the folders above it until the process ends: there
  // std::filesystem::remove_all never returns (MinGW's libstdc++).
  static void RemoveTree(const std::filesystem::path& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored))) {
      std::vector<std::filesystem::path> entries;
      for (std::filesystem::directory_iterator it(path, ignored), end; !ignored && it != end; it.increment(ignored)) {
        entries.push_back(it->path());
      }
      for (const auto& entry : entries) RemoveTree(entry);
    }
    std::filesystem::remove(path, ignored);
  }

  std::filesystem::path path_;
};

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

inline void Put32(Bytes& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One entry: the frame's length (normally the record's size), then the
// record: stamp, type, seq, size and payload.
inline Bytes Entry(uint32_t stamp, uint32_t type, uint32_t seq, const std::string& payload) {
  Bytes entry;
  uint32_t size = static_cast<uint32_t>(16 + payload.size());
  Put32(entry, size);
  entry.insert(entry.end(), 12, 0);
  for (uint32_t field : {stamp, type, seq, size}) Put32(entry, field);
  entry.insert(entry.end(), payload.begin(), payload.end());
  return entry;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A section as the copying fakes seal it: raw, packed and sealed sizes all
// the entries' length unless given.
inline Bytes Section(const Bytes& entries, uint32_t raw = 0, uint32_t packed = 0, uint32_t sealed = 0) {
  uint32_t size = static_cast<uint32_t>(entries.size());
  Bytes section;
  Put32(section, raw ? raw : size);
  Put32(section, packed ? packed : size);
  Put32(section, sealed ? sealed : size);
  Put32(section, 0);
  section.insert(section.end(), entries.begin(), entries.end());
  return section;
}

// The size of the integrity trailer that ends `file`: its sealed digest
// block and its 24-byte footer; 0 when the file does not end in one.
inline size_t TrailerSize(const Bytes& file) {
  static const char magic[17] = "TavlinTrailer\0\0";
  if (file.size() < 60 + 24 || std::memcmp(file.data() + file.size() - 16, magic, 16) != 0) return 0;
  size_t sealed = LoadLE32(file.data() + file.size() - 24);
  return sealed + 24 <= file.size() ? sealed + 24 : 0;
}

// `file` as a writer of the original format left it: without its trailer.
inline Bytes WithoutTrailer(const Bytes& file) { return Bytes(file.begin(), file.end() - static_cast<long>(TrailerSize(file))); }

inline Bytes Header(int32_t static_count, int32_t plus_count, int32_t msg_count, uint32_t header_size = 60) {
  Bytes header(kReplayMagic, kReplayMagic + 12);
  header.insert(header.end(), 4, 0);
  Put32(header, header_size);
  Put32(header, 0);
  Put32(header, static_cast<uint32_t>(static_count));
  Put32(header, static_cast<uint32_t>(plus_count));
  Put32(header, static_cast<uint32_t>(msg_count));
  Put32(header, 1234);        // duration
  Put32(header, 1700000000);  // savedAt
  header.insert(header.end(), 16, 0);
  return header;
}

}  // namespace tavlin

#endif  // TAVLIN_TESTS_REPLAY_TEST_SUPPORT_H_
