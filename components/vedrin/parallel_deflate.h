// Deflate on several threads into one ordinary zlib stream.
//
// The input is cut into chunks that are compressed at once. Each chunk is
// primed with the 32 KiB before it as its dictionary, so matches reach back
// across the cut as they would in one stream, and all but the last end with
// a sync flush on a byte boundary; the raw chunks joined behind one zlib
// header, with the Adler-32 of the whole input after them, are a stream
// that plain uncompress() reads.
#ifndef TAVLIN_COMPONENTS_VEDRIN_PARALLEL_DEFLATE_H_
#define TAVLIN_COMPONENTS_VEDRIN_PARALLEL_DEFLATE_H_

#include <cstddef>
#include <cstdint>

namespace tavlin {

constexpr size_t kParallelChunkSize = 1u << 20;

// Compresses `length` bytes at zlib `level` on up to `threads` threads
// into `destination`. Returns the bytes written, or 0 when zlib fails,
// memory runs out or the stream does not fit in `capacity`.
size_t ParallelDeflate(const uint8_t* source, size_t length, int level, unsigned threads, uint8_t* destination,
                       size_t capacity, size_t chunk_size = kParallelChunkSize);

}  // namespace tavlin

#endif  // TAVLIN_COMPONENTS_VEDRIN_PARALLEL_DEFLATE_H_
