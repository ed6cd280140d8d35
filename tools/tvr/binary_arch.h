// What machine a library file is built for, read from its header alone
// (PE or ELF), so that tvr can name a component of the wrong architecture
// without loading it.
#ifndef TAVLIN_TOOLS_TVR_BINARY_ARCH_H_
#define TAVLIN_TOOLS_TVR_BINARY_ARCH_H_

#include <string>

namespace tavlin {
namespace tvr {

struct BinaryArch {
  enum class Format { kUnreadable, kUnknown, kPe, kElf } format = Format::kUnreadable;
  int bits = 0;       // 32 or 64 for the machines we build for, else 0
  std::string name;   // "32-bit Windows (i386)", "64-bit Linux (x86-64)", ...

  bool operator==(const BinaryArch& other) const { return format == other.format && bits == other.bits; }
  bool operator!=(const BinaryArch& other) const { return !(*this == other); }
};

BinaryArch ReadBinaryArch(const std::string& path);

// The architecture tvr itself was built for: what it can load.
BinaryArch OwnArch();

// The project version a TavlinRecorder binary carries ("1.1.0"): the fixed
// file version of its version resource (PE), or the read-only string
// "TavlinRecorder <version>: <description>" (ELF). Empty when the file
// carries neither, as a binary from elsewhere or an older build.
std::string ReadBinaryVersion(const std::string& path);

}  // namespace tvr
}  // namespace tavlin

#endif  // TAVLIN_TOOLS_TVR_BINARY_ARCH_H_
