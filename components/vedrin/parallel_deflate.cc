#include "parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/env.h"

namespace tavlin {

namespace {

constexpr size_t kWindow = 32768;
constexpr size_t kZlibHeaderSize = 2;
constexpr size_t kAdlerSize = 4;

struct Piece {
  std::vector<uint8_t> bytes;
  uLong adler = 0;
  bool done = false;
};

// The two-byte zlib header deflate itself writes for `level`.
void ZlibHeader(int level, uint8_t out[kZlibHeaderSize]) {
  unsigned level_flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = (0x78u << 8) | (level_flags << 6);
  header += 31 - header % 31;
  out[0] = static_cast<uint8_t>(header >> 8);
  out[1] = static_cast<uint8_t>(header);
}

// Raw deflate of one chunk; `dictionary` bytes precede it in the input.
void DeflateChunk(const uint8_t* chunk, size_t length, size_t dictionary, bool last, int level, Piece* piece) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  bool ok = dictionary == 0 ||
            deflateSetDictionary(&stream, chunk - dictionary, static_cast<uInt>(dictionary)) == Z_OK;
  try {
    // The sync flush adds an empty stored block and up to a byte of bits.
    piece->bytes.resize(deflateBound(&stream, static_cast<uLong>(length)) + 16);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (ok) {
    stream.next_in = const_cast<Bytef*>(chunk);
    stream.avail_in = static_cast<uInt>(length);
    stream.next_out = piece->bytes.data();
    stream.avail_out = static_cast<uInt>(piece->bytes.size());
    int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    ok = last ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0;
    piece->bytes.resize(stream.total_out);
    piece->adler = adler32(adler32(0, nullptr, 0), chunk, static_cast<uInt>(length));
  }
  deflateEnd(&stream);
  piece->done = ok;
}

}  // namespace

size_t ParallelDeflate(const uint8_t* source, size_t length, int level, unsigned threads, uint8_t* destination,
                       size_t capacity, size_t chunk_size) {
  size_t chunks = length == 0 ? 1 : (length + chunk_size - 1) / chunk_size;
  std::vector<Piece> pieces;
  try {
    pieces.resize(chunks);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  platform::RunInParallel(chunks, threads, [&](size_t i) {
    size_t start = i * chunk_size;
    DeflateChunk(source + start, std::min(chunk_size, length - start), std::min(kWindow, start), i + 1 == chunks,
                 level, &pieces[i]);
  });

  size_t total = kZlibHeaderSize + kAdlerSize;
  for (const Piece& piece : pieces) {
    if (!piece.done) return 0;
    total += piece.bytes.size();
  }
  if (total > capacity) return 0;
  ZlibHeader(level, destination);
  uint8_t* out = destination + kZlibHeaderSize;
  uLong adler = adler32(0, nullptr, 0);
  for (size_t i = 0; i < chunks; ++i) {
    std::memcpy(out, pieces[i].bytes.data(), pieces[i].bytes.size());
    out += pieces[i].bytes.size();
    size_t chunk_length = std::min(chunk_size, length - i * chunk_size);
    adler = adler32_combine(adler, pieces[i].adler, static_cast<z_off_t>(chunk_length));
  }
  for (int shift = 24; shift >= 0; shift -= 8) *out++ = static_cast<uint8_t>(adler >> shift);
  return total;
}

}  // namespace tavlin
