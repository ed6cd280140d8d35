// The changes on their way from the recorder's thread to the journal
// writer: one producer, one consumer, no lock. The producer only copies
// bytes into memory it owns and publishes how far it got; it never waits.
// Memory comes in fixed chunks, so the stream never copies itself as it
// grows, and the consumer hands a few emptied chunks back for reuse, so a
// steady stream allocates and frees nothing: no lock of the allocator, and
// no mapping of fresh memory, is shared with the producer.
#ifndef TAVLIN_JOURNAL_CHANGE_STREAM_H_
#define TAVLIN_JOURNAL_CHANGE_STREAM_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tavlin {

class ChangeStream {
 public:
  static constexpr size_t kChunkSize = 256 * 1024;

  ChangeStream();
  ~ChangeStream();
  ChangeStream(const ChangeStream&) = delete;
  ChangeStream& operator=(const ChangeStream&) = delete;

  // Producer. Room for `length` contiguous bytes (at most kChunkSize), or
  // null when memory runs out; Publish() then makes what was written in it
  // visible to the consumer.
  uint8_t* Reserve(size_t length);
  // Whether `length` more bytes fit the chunk at hand, so that Reserve
  // needs no new one.
  bool Fits(size_t length) const { return kChunkSize - write_used_ >= length; }
  void Publish(size_t length);
  // Bytes published and not yet consumed.
  uint64_t Backlog() const { return produced_.load() - consumed_.load(); }
  // Producer. Bytes published so far: a position in the stream.
  uint64_t Produced() const { return produced_.load(std::memory_order_relaxed); }
  // Any thread. Bytes consumed so far: the consumer is done with every
  // span before this position, and with all its `take` read through
  // them, before it counts them here.
  uint64_t Consumed() const { return consumed_.load(); }

  // Consumer. Hands every published span not yet taken to `take`, in
  // order; spans end where a Publish did. Frees the chunks it is done with.
  void Consume(const std::function<void(const uint8_t*, size_t)>& take);

 private:
  struct Chunk;
  static constexpr int kSpareChunks = 8;

  Chunk* NewChunk();
  void Recycle(Chunk* chunk);

  Chunk* write_chunk_;     // the producer's
  size_t write_used_ = 0;  // the producer's
  Chunk* read_chunk_;      // the consumer's
  size_t read_used_ = 0;   // the consumer's
  std::atomic<uint64_t> produced_{0};
  std::atomic<uint64_t> consumed_{0};
  // Emptied chunks: pushed by the consumer, popped by the producer alone,
  // so the stack needs no guard against reuse of a popped head.
  std::atomic<Chunk*> spare_{nullptr};
  std::atomic<int> spare_count_{0};
};

}  // namespace tavlin

#endif  // TAVLIN_JOURNAL_CHANGE_STREAM_H_
