/*
 * Classifies a library by the first bytes of its file and reads the version a recorder build
 * embeds. ReadBinaryArch looks only at the first 4096 bytes for a PE or ELF header and returns a
 * BinaryArch whose format and bits are what operator== compares; the name is for messages.
 * ReadBinaryVersion reads the whole file and tries the version resource first, then a text stamp.
 * OwnArch gives what this program's own build would read as, so a component can be compared with
 * it.
 */
#include "binary_arch.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "utf8_path.h"

namespace tavlin {
namespace tvr {

namespace {

uint32_t Load16(const std::vector<uint8_t>& bytes, size_t at) {
  // Little-endian; a read past the bytes held yields 0 rather than failing, so a header offset
  // beyond the first 4096 bytes reads as 0.
  return at + 2 <= bytes.size() ? bytes[at] | bytes[at + 1] << 8 : 0;
}

uint32_t Load32(const std::vector<uint8_t>& bytes, size_t at) {
  return at + 4 <= bytes.size() ? Load16(bytes, at) | Load16(bytes, at + 2) << 16 : 0;
}

BinaryArch Named(BinaryArch::Format format, int bits, const char* name) {
  BinaryArch arch;
  arch.format = format;
  arch.bits = bits;
  arch.name = name;
  return arch;
}

}  // namespace

BinaryArch ReadBinaryArch(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  // A file that cannot be opened keeps the default format, kUnreadable, which callers treat apart
  // from a file of unknown kind.
  if (!in) return BinaryArch();
  std::vector<uint8_t> bytes(4096);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  using Format = BinaryArch::Format;
  // The four-byte value at 0x3c is the offset of the PE header; its machine field follows the
  // four-byte signature.
  if (bytes.size() >= 0x40 && bytes[0] == 'M' && bytes[1] == 'Z') {
    uint32_t pe = Load32(bytes, 0x3c);
    if (Load32(bytes, pe) != 0x00004550) return Named(Format::kUnknown, 0, "not a Windows library");
    uint32_t machine = Load16(bytes, pe + 4);
    if (machine == 0x14c) return Named(Format::kPe, 32, "32-bit Windows (i386)");
    if (machine == 0x8664) return Named(Format::kPe, 64, "64-bit Windows (x86-64)");
    return Named(Format::kPe, 0, "Windows, another processor");
  }
  if (bytes.size() >= 20 && bytes[0] == 0x7f && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F') {
    uint32_t machine = Load16(bytes, 18);
    // Byte 4 is the ELF class, 1 for 32-bit and 2 for 64-bit, and the machine field sits at offset
    // 18; any other pairing is reported with bits 0.
    if (bytes[4] == 1 && machine == 3) return Named(Format::kElf, 32, "32-bit Linux (i386)");
    if (bytes[4] == 2 && machine == 62) return Named(Format::kElf, 64, "64-bit Linux (x86-64)");
    return Named(Format::kElf, 0, "Linux, another processor");
  }
  return Named(Format::kUnknown, 0, "not a library");
}

std::string ReadBinaryVersion(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The version resource: the key "VS_VERSION_INFO" (UTF-16), then
  // VS_FIXEDFILEINFO: its signature, the structure's version, and the file
  // version as two 32-bit halves (major.minor, patch.build).
  std::string key;
  // Each character followed by a zero byte gives the key in little-endian UTF-16.
  for (char c : std::string("VS_VERSION_INFO")) key += {c, '\0'};
  const uint8_t kFixedInfo[] = {0xbd, 0x04, 0xef, 0xfe};
  auto resource = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
  // Searched from the key onward; when the key is absent, resource is already the end and so is
  // this result.
  auto fixed = std::search(resource, bytes.end(), std::begin(kFixedInfo), std::end(kFixedInfo));
  if (resource != bytes.end() && fixed != bytes.end()) {
    size_t at = static_cast<size_t>(fixed - bytes.begin());
    // Past the signature and the structure's version: high holds major and minor, the upper half
    // of low the patch, so high 0x00010001 and low 0 give "1.1.0"; the build half is not used.
    uint32_t high = Load32(bytes, at + 8), low = Load32(bytes, at + 12);
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xffff) + "." + std::to_string(low >> 16);
  }
  const std::string kStamp = "TavlinRecorder ";
  // Every occurrence is tried; one counts only when digits and dots follow it and a colon ends
  // them, so the stamp followed by "1.1.0: ..." gives "1.1.0".
  for (auto found = bytes.begin();
       (found = std::search(found, bytes.end(), kStamp.begin(), kStamp.end())) != bytes.end(); ++found) {
    auto version = found + static_cast<std::ptrdiff_t>(kStamp.size());
    auto end = std::find_if_not(version, bytes.end(), [](uint8_t c) { return (c >= '0' && c <= '9') || c == '.'; });
    if (end != version && end != bytes.end() && *end == ':') return std::string(version, end);
  }
  return std::string();
}

BinaryArch OwnArch() {
#if defined(_WIN32)
  // Fixed at compile time from the platform and pointer size; only format and bits take part in
  // comparisons.
  return sizeof(void*) == 8 ? Named(BinaryArch::Format::kPe, 64, "64-bit Windows (x86-64)")
                            : Named(BinaryArch::Format::kPe, 32, "32-bit Windows (i386)");
#else
  return sizeof(void*) == 8 ? Named(BinaryArch::Format::kElf, 64, "64-bit Linux (x86-64)")
                            : Named(BinaryArch::Format::kElf, 32, "32-bit Linux (i386)");
#endif
}

}  // namespace tvr
}  // namespace tavlin
