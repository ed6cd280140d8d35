/*
 * Splits the input into chunks, compresses each chunk on its own worker as raw deflate primed with
 * the bytes just before it, then lays the pieces end to end behind one zlib header and a combined
 * Adler-32 trailer. ParallelDeflate gives each chunk a Piece, hands the chunk indexes to
 * platform::RunInParallel, where DeflateChunk fills that piece's buffer and checksum, and after
 * the run collects the pieces as DeflatedChunk views for JoinChunks. Each worker writes only its
 * own Piece. Only the last chunk ends with Z_FINISH; every other chunk ends on a sync flush so the
 * next chunk's bytes can follow it directly.
 */
#include "parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/env.h"

namespace tavlin {

namespace {

constexpr size_t kZlibHeaderSize = 2;
constexpr size_t kAdlerSize = 4;

// One chunk's output as its worker leaves it; done stays false when the buffer could not be
// allocated or zlib failed.
struct Piece {
  std::vector<uint8_t> bytes;
  uint32_t adler = 0;
  bool done = false;
};

// The two-byte zlib header deflate itself writes for `level`.
void ZlibHeader(int level, uint8_t out[kZlibHeaderSize]) {
  // FLEVEL field: levels 0 and 1 give 0, 2 to 5 give 1, 6 gives 2, and 7 to 9 give 3.
  unsigned level_flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  // 0x78 is deflate with a 32 KiB window. The dictionary bit stays clear because the joined stream
  // needs no preset dictionary.
  unsigned header = (0x78u << 8) | (level_flags << 6);
  // Raises the header to a multiple of 31, as FCHECK requires; for level 6, 0x7880 = 30848 leaves
  // 30848 % 31 = 3, so adding 28 gives 0x789C.
  header += 31 - header % 31;
  out[0] = static_cast<uint8_t>(header >> 8);
  out[1] = static_cast<uint8_t>(header);
}

}  // namespace

size_t DeflateChunkBound(size_t length) {
  // The sync flush adds an empty stored block and up to a byte of bits.
  return deflateBound(nullptr, static_cast<uLong>(length)) + 16;
}

size_t DeflateChunk(const uint8_t* chunk, size_t length, size_t preceding, bool last, int level,
                    uint8_t* destination, size_t capacity, uint32_t* adler) {
  // Zero-initialised, so zalloc, zfree and opaque are null and zlib uses its default allocator.
  z_stream stream{};
  // windowBits -15 makes a raw stream with no header or trailer, since JoinChunks writes those
  // once for the whole output.
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  // The dictionary is read from the memory just before `chunk`, so the preceding input must sit
  // contiguously in front of it.
  size_t dictionary = std::min(preceding, kDeflateWindow);
  bool ok = dictionary == 0 ||
            deflateSetDictionary(&stream, chunk - dictionary, static_cast<uInt>(dictionary)) == Z_OK;
  if (ok) {
    stream.next_in = const_cast<Bytef*>(chunk);
    stream.avail_in = static_cast<uInt>(length);
    stream.next_out = destination;
    stream.avail_out = static_cast<uInt>(capacity);
    int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    // A sync flush that used up all of avail_out may still hold pending output, so at least one
    // spare byte is required.
    ok = last ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0;
  }
  // The stream is fresh, so total_out counts only this chunk's bytes.
  size_t written = ok ? stream.total_out : 0;
  deflateEnd(&stream);
  *adler = static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), chunk, static_cast<uInt>(length)));
  return written;
}

size_t JoinChunks(const DeflatedChunk* chunks, size_t count, int level, uint8_t* destination, size_t capacity) {
  // The size is checked before any byte is written, so a buffer that is too small is left
  // untouched.
  size_t total = kZlibHeaderSize + kAdlerSize;
  for (size_t i = 0; i < count; ++i) total += chunks[i].size;
  if (total > capacity) return 0;
  ZlibHeader(level, destination);
  uint8_t* out = destination + kZlibHeaderSize;
  uLong adler = adler32(0, nullptr, 0);
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(out, chunks[i].bytes, chunks[i].size);
    out += chunks[i].size;
    // adler32_combine takes the length of the uncompressed input, not the compressed size.
    adler = adler32_combine(adler, chunks[i].adler, static_cast<z_off_t>(chunks[i].input_length));
  }
  // The Adler-32 trailer is stored big-endian, as zlib requires.
  for (int shift = 24; shift >= 0; shift -= 8) *out++ = static_cast<uint8_t>(adler >> shift);
  return total;
}

size_t ParallelDeflate(const uint8_t* source, size_t length, int level, unsigned threads, uint8_t* destination,
                       size_t capacity, size_t chunk_size) {
  // An empty input still makes one chunk, so the stream gets a final block; 600 KiB in 256 KiB
  // chunks gives 3 chunks of 256, 256 and 88 KiB.
  size_t chunks = length == 0 ? 1 : (length + chunk_size - 1) / chunk_size;
  std::vector<Piece> pieces;
  try {
    pieces.resize(chunks);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  auto chunk_length = [&](size_t i) { return std::min(chunk_size, length - i * chunk_size); };
  platform::RunInParallel(chunks, threads, [&](size_t i) {
    Piece& piece = pieces[i];
    try {
      piece.bytes.resize(DeflateChunkBound(chunk_length(i)));
    } catch (const std::bad_alloc&) {
      return;
    }
    size_t start = i * chunk_size;
    // `preceding` is the chunk's start offset, so chunk 0 gets no dictionary.
    size_t written = DeflateChunk(source + start, chunk_length(i), start, i + 1 == chunks, level, piece.bytes.data(),
                                  piece.bytes.size(), &piece.adler);
    piece.bytes.resize(written);
    piece.done = written != 0;
  });

  std::vector<DeflatedChunk> joined;
  try {
    joined.reserve(chunks);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (size_t i = 0; i < chunks; ++i) {
    // One failed piece fails the whole call with 0.
    if (!pieces[i].done) return 0;
    joined.push_back(DeflatedChunk{pieces[i].bytes.data(), pieces[i].bytes.size(), chunk_length(i), pieces[i].adler});
  }
  return JoinChunks(joined.data(), chunks, level, destination, capacity);
}

}  // namespace tavlin
