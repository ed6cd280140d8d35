// Deflate on several threads into one ordinary zlib stream.
//
// The input is cut into chunks that are compressed at once. Each chunk is
// primed with the 32 KiB before it as its dictionary, so matches reach back
// across the cut as they would in one stream, and all but the last end with
// a sync flush on a byte boundary; the raw chunks joined behind one zlib
// header, with the Adler-32 of the whole input after them, are a stream
// that plain uncompress() reads.
//
// The chunk and join steps are also offered one by one, so that chunks can
// be compressed as the input grows; they are the very steps ParallelDeflate
// takes, so the stream comes out the same byte for byte.
#ifndef TAVLIN_COMPONENTS_VEDRIN_PARALLEL_DEFLATE_H_
#define TAVLIN_COMPONENTS_VEDRIN_PARALLEL_DEFLATE_H_

#include <cstddef>
#include <cstdint>

namespace tavlin {

constexpr size_t kParallelChunkSize = 256u << 10;
// The dictionary a chunk is primed with: deflate's whole window.
constexpr size_t kDeflateWindow = 32768;

// Compresses `length` bytes at zlib `level` on up to `threads` threads
// into `destination`. Returns the bytes written, or 0 when zlib fails,
// memory runs out or the stream does not fit in `capacity`.
size_t ParallelDeflate(const uint8_t* source, size_t length, int level, unsigned threads, uint8_t* destination,
                       size_t capacity, size_t chunk_size = kParallelChunkSize);

// The room DeflateChunk may need for `length` input bytes.
size_t DeflateChunkBound(size_t length);

// Raw deflate of the `length` bytes at `chunk`, primed with the last
// min(`preceding`, 32 KiB) of the `preceding` input bytes that stand right
// before it in memory; ends with a sync flush unless `last`. Returns the
// bytes written to `destination` and the chunk's Adler-32 in `*adler`, or
// 0 when zlib fails or the output does not fit in `capacity`.
size_t DeflateChunk(const uint8_t* chunk, size_t length, size_t preceding, bool last, int level,
                    uint8_t* destination, size_t capacity, uint32_t* adler);

// One compressed chunk as JoinChunks takes it.
struct DeflatedChunk {
  const uint8_t* bytes;
  size_t size;
  size_t input_length;  // the input bytes it holds
  uint32_t adler;
};

// The zlib stream of the input the `count` chunks hold in order (the last
// one compressed as last): header, chunks, combined Adler-32. Returns the
// bytes written, or 0 when they do not fit in `capacity`.
size_t JoinChunks(const DeflatedChunk* chunks, size_t count, int level, uint8_t* destination, size_t capacity);

}  // namespace tavlin

#endif  // TAVLIN_COMPONENTS_VEDRIN_PARALLEL_DEFLATE_H_
