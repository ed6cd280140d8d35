// The interfaces of the two component objects, shared by the recorder and
// the component libraries.
//
// The layout is part of the contract between separately built binaries:
// pure virtual operations only, no virtual destructor (so no compiler adds
// destructor slots), the operations the recorder never calls first, then
// the listed ones in their fixed order. Lengths are unsigned 32-bit; an
// in/out length holds the destination's capacity on entry and the bytes
// written on return, and no operation writes past that capacity. The int
// results are informational; callers judge by the in/out length.
#ifndef TAVLIN_CODEC_CODEC_INTERFACES_H_
#define TAVLIN_CODEC_CODEC_INTERFACES_H_

#include <cstdint>

#if defined(_WIN32)
#define TAVLIN_COMPONENT_CALL __cdecl
#define TAVLIN_COMPONENT_EXPORT __declspec(dllexport)
#else
#define TAVLIN_COMPONENT_CALL
#define TAVLIN_COMPONENT_EXPORT __attribute__((visibility("default")))
#endif

namespace tavlin {

class ICipher {
 public:
  // Shown by tools; never called by the recorder.
  virtual const char* Name() = 0;
  virtual uint32_t Version() = 0;

  // The buffer size Encrypt needs for `length` input bytes; 0 when no
  // buffer can hold it.
  virtual uint32_t GetOutputLength(uint32_t length) = 0;
  // Seal `source` under the key text; `*length` is left 0 on failure.
  virtual int Encrypt(const uint8_t* source, uint32_t source_length, const char* key, uint8_t* destination,
                      uint32_t* length) = 0;
  // Undo Encrypt. Damaged, altered or truncated input, a wrong key or too
  // small a destination leave `*length` 0.
  virtual int Decrypt(const uint8_t* source, uint32_t source_length, const char* key, uint8_t* destination,
                      uint32_t* length) = 0;

 protected:
  ~ICipher() = default;
};

class ICompressor {
 public:
  virtual const char* Name() = 0;
  virtual uint32_t Version() = 0;

  // Both leave `*length` 0 on any failure, output that does not fit
  // included.
  virtual int Compress(uint8_t* destination, uint32_t* length, const uint8_t* source, uint32_t source_length) = 0;
  virtual int Uncompress(uint8_t* destination, uint32_t* length, const uint8_t* source, uint32_t source_length) = 0;

 protected:
  ~ICompressor() = default;
};

// Offered besides the compressor, through the optional entry point
// GetChunkCompressor, by a compressor whose Compress cuts an input longer
// than one chunk into chunks compressed apart. It lets a caller compress
// the chunks of an input that is still growing, each as soon as it is
// whole, and later get from them exactly the stream Compress writes for
// the whole input. A compressor without it is simply used whole.
class IChunkCompressor {
 public:
  // One compressed chunk, as Join takes it.
  struct Piece {
    const uint8_t* bytes;
    uint32_t size;
    uint32_t input_length;  // the input bytes it holds
    uint32_t check;         // as CompressChunk gave it
  };

  // The length of the chunks Compress now cuts an input longer than one
  // chunk into, the last one excepted; 0 when it compresses every input
  // whole. A compressor may answer differently over time (a setting of
  // its own), so callers ask again before they rely on it.
  virtual uint32_t ChunkLength() = 0;
  // The room CompressChunk may need for `length` input bytes.
  virtual uint32_t ChunkBound(uint32_t length) = 0;
  // Compresses one chunk of an input: the `length` bytes at `source`,
  // preceded in memory by the `preceding` bytes of the input before it
  // (the component reads at most the last 32 KiB of them); `last` when the
  // input ends with it. `*packed` holds the destination's capacity and
  // receives the bytes written, 0 on failure; `*check` receives the
  // chunk's check value.
  virtual int CompressChunk(const uint8_t* source, uint32_t length, uint32_t preceding, int last,
                            uint8_t* destination, uint32_t* packed, uint32_t* check) = 0;
  // Joins the `count` chunks of an input, in order, every one but the last
  // ChunkLength() bytes long, into the stream Compress writes for it: the
  // pieces' bytes and at most kJoinOverhead more. `*length` as for
  // Compress.
  static constexpr uint32_t kJoinOverhead = 64;
  virtual int Join(const Piece* pieces, uint32_t count, uint8_t* destination, uint32_t* length) = 0;

 protected:
  ~IChunkCompressor() = default;
};

// The component libraries' entry points, exported undecorated.
constexpr uint32_t kCipherObjectId = 0x4003002;
using CreateObjectFn = ICipher*(TAVLIN_COMPONENT_CALL*)(uint32_t id);
using GetGameZipPtrFn = ICompressor*(TAVLIN_COMPONENT_CALL*)();
using GetChunkCompressorFn = IChunkCompressor*(TAVLIN_COMPONENT_CALL*)();

}  // namespace tavlin

#endif  // TAVLIN_CODEC_CODEC_INTERFACES_H_
