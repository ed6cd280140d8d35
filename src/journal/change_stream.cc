#include "journal/change_stream.h"

#include <new>

namespace tavlin {

struct ChangeStream::Chunk {
  // How many bytes of `bytes` the producer has published; final once
  // `next` is set.
  std::atomic<size_t> published{0};
  std::atomic<Chunk*> next{nullptr};
  Chunk* next_spare = nullptr;
  uint8_t bytes[kChunkSize];
};

ChangeStream::ChangeStream() : write_chunk_(new Chunk), read_chunk_(write_chunk_) {}

ChangeStream::~ChangeStream() {
  while (read_chunk_ != nullptr) {
    Chunk* next = read_chunk_->next.load();
    delete read_chunk_;
    read_chunk_ = next;
  }
  for (Chunk* chunk = spare_.load(); chunk != nullptr;) {
    Chunk* next = chunk->next_spare;
    delete chunk;
    chunk = next;
  }
}

ChangeStream::Chunk* ChangeStream::NewChunk() {
  Chunk* chunk = spare_.load();
  while (chunk != nullptr && !spare_.compare_exchange_weak(chunk, chunk->next_spare)) {
  }
  if (chunk == nullptr) return new (std::nothrow) Chunk;
  --spare_count_;
  chunk->published.store(0, std::memory_order_relaxed);
  chunk->next.store(nullptr, std::memory_order_relaxed);
  return chunk;
}

void ChangeStream::Recycle(Chunk* chunk) {
  if (spare_count_.load() >= kSpareChunks) {
    delete chunk;
    return;
  }
  ++spare_count_;
  chunk->next_spare = spare_.load();
  while (!spare_.compare_exchange_weak(chunk->next_spare, chunk)) {
  }
}

uint8_t* ChangeStream::Reserve(size_t length) {
  if (Fits(length)) return write_chunk_->bytes + write_used_;
  Chunk* fresh = NewChunk();
  if (fresh == nullptr) return nullptr;
  // Everything in the old chunk is published already, so linking the new
  // one tells the consumer the old one is complete.
  write_chunk_->next.store(fresh);
  write_chunk_ = fresh;
  write_used_ = 0;
  return fresh->bytes;
}

// The producer alone writes `produced_`, so a plain sum does. Ordering it
// before what the caller reads next (whether the writer runs) is the
// caller's barrier (platform::LightBarrier).
void ChangeStream::Publish(size_t length) {
  write_used_ += length;
  write_chunk_->published.store(write_used_, std::memory_order_release);
  produced_.store(produced_.load(std::memory_order_relaxed) + length, std::memory_order_release);
}

void ChangeStream::Consume(const std::function<void(const uint8_t*, size_t)>& take) {
  for (;;) {
    Chunk* next = read_chunk_->next.load();
    size_t published = read_chunk_->published.load();
    if (published > read_used_) {
      take(read_chunk_->bytes + read_used_, published - read_used_);
      consumed_.fetch_add(published - read_used_);
      read_used_ = published;
    }
    // With `next` seen before `published` was read, nothing more comes to
    // this chunk.
    if (next == nullptr) return;
    Recycle(read_chunk_);
    read_chunk_ = next;
    read_used_ = 0;
  }
}

}  // namespace tavlin
