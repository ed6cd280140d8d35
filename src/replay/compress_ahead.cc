#include "replay/compress_ahead.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include "platform/env.h"
#include "replay/replay_format.h"

namespace tavlin {

namespace {
// Deflate's window: how far back a chunk's matches may reach.
constexpr size_t kWindow = 32768;
// Compressor chunks longer than this are not worth staging.
constexpr uint32_t kLongestChunk = 64u << 20;
// Staging buffers kept for reuse instead of freed, so that the recorder's
// thread touches no fresh memory at each chunk.
constexpr size_t kSpareBuffers = 2;
}  // namespace

struct CompressAhead::Chunk {
  enum class State { kWaiting, kWorking, kDone, kFailed, kDiscarded };
  State state = State::kWaiting;
  std::unique_ptr<uint8_t[]> raw;  // the window, then the chunk; until compressed
  size_t window = 0;
  size_t length = 0;
  std::vector<uint8_t> packed;
  uint32_t check = 0;
};

bool CompressAhead::Possible(const BoundComponents& components) {
  if (components.compressor == nullptr || components.chunk_compressor == nullptr) return false;
  uint32_t length = components.chunk_compressor->ChunkLength();
  return length >= kWindow && length <= kLongestChunk;
}

CompressAhead::CompressAhead(Recording& recording, const BoundComponents& components)
    : recording_(recording),
      chunker_(components.chunk_compressor),
      next_(recording.observer()),
      chunk_length_(Possible(components) ? chunker_->ChunkLength() : 0) {
  recording_.set_observer(this);
}

namespace {
// At process exit other threads were ended wherever they stood, holding
// any lock.
bool ThreadsAreGone() { return platform::UnloadIsProcessExit(); }
// A child made by fork() has none of the parent's threads, one of which
// may have held a chunk, or the lock, at the fork: there the object touches
// nothing of its own and only passes the changes on; its saves compress
// each list whole.
bool Disowned() { return platform::InForkedChild(); }
// Ending from a library thread (an exit() in a crash handler there) must
// not wait for the library's threads: it would wait for itself.
bool MayNotWait() { return ThreadsAreGone() || Disowned() || platform::OnLibraryThread(); }
}  // namespace

void CompressAhead::Dispose(std::unique_ptr<CompressAhead> ahead) {
  if (!ahead) return;
  ahead->Stop();
  // Its queue, chunks, mutex may be in any state: touch none of them.
  if (MayNotWait()) ahead.release();
}

CompressAhead::~CompressAhead() {
  Stop();
  if (!MayNotWait()) platform::WaitForLibraryThreads();
}

void CompressAhead::Stop() {
  if (stopped_) return;
  stopped_ = true;
  recording_.set_observer(next_);
  if (MayNotWait()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
  // Never waits when the library unloads on Windows: a running thread
  // keeps it loaded. Elsewhere it waits for the chunk in hand at most.
  changed_.wait(lock, [this] { return loops_ == 0; });
}

// ---- The recorder's thread: stage, hand over, never wait. ---------------------

void CompressAhead::Appended(RecordKind kind, const RecordHead& head, const void* payload, bool from_file) {
  Staging& list = StagingOf(kind);
  if (!list.gave_up && chunk_length_ != 0 && !Disowned()) {
    // The entry as a section holds it: the frame, the head, the payload.
    uint8_t frame[kRecordFrameSize + kRecordHeadSize] = {};
    StoreLE32(frame, head.size);
    StoreLE32(frame + kRecordFrameSize, head.stamp);
    StoreLE32(frame + kRecordFrameSize + 4, head.type);
    StoreLE32(frame + kRecordFrameSize + 8, head.seq);
    StoreLE32(frame + kRecordFrameSize + 12, head.size);
    Put(list, frame, sizeof(frame));
    Put(list, static_cast<const uint8_t*>(payload), PayloadSizeOf(head));
  }
  if (next_ != nullptr) next_->Appended(kind, head, payload, from_file);
}

// Its thread reads only the staged copies: the records' memory is the
// next observer's business.
void CompressAhead::Cleared(RecordKind kind, ReleasedRecords& released) {
  if (!Disowned()) Discard(StagingOf(kind), false);
  if (next_ != nullptr) next_->Cleared(kind, released);
}

void CompressAhead::Outlived(RecordKind kind, ReleasedRecords& released) {
  if (next_ != nullptr) next_->Outlived(kind, released);
}

void CompressAhead::Put(Staging& list, const uint8_t* bytes, size_t length) {
  while (length > 0 && !list.gave_up) {
    if (!list.buffer) {
      list.buffer = TakeBuffer();
      if (!list.buffer) {
        Discard(list, true);
        return;
      }
    }
    // A full chunk is handed over only now that a byte follows it.
    if (list.filled == chunk_length_ && !HandOver(list)) return;
    size_t part = std::min(length, chunk_length_ - list.filled);
    std::memcpy(list.buffer.get() + list.window + list.filled, bytes, part);
    list.filled += part;
    list.staged += part;
    bytes += part;
    length -= part;
  }
}

bool CompressAhead::HandOver(Staging& list) {
  std::unique_ptr<uint8_t[]> next = TakeBuffer();
  std::shared_ptr<Chunk> chunk;
  try {
    chunk = std::make_shared<Chunk>();
  } catch (const std::bad_alloc&) {
  }
  if (!next || !chunk) {
    Discard(list, true);
    return false;
  }
  std::memcpy(next.get(), list.buffer.get() + list.window + chunk_length_ - kWindow, kWindow);
  chunk->raw = std::move(list.buffer);
  chunk->window = list.window;
  chunk->length = chunk_length_;
  list.buffer = std::move(next);
  list.window = kWindow;
  list.filled = 0;

  std::unique_lock<std::mutex> lock(mutex_);
  if (waiting_ >= kMaxWaiting) {
    lock.unlock();
    Discard(list, true);
    return false;
  }
  try {
    list.chunks.push_back(chunk);
    queue_.push_back(chunk);
  } catch (const std::bad_alloc&) {
    chunk->state = Chunk::State::kDiscarded;  // never counted as waiting
    lock.unlock();
    Discard(list, true);
    return false;
  }
  ++waiting_;
  changed_.notify_all();
  if (!running_ && !stopping_) {
    // Counted before the thread exists, so that Stop never misses it. A
    // thread that cannot start leaves the chunk to the save.
    running_ = true;
    ++loops_;
    if (!platform::StartLibraryThread([this] { Work(); })) {
      running_ = false;
      --loops_;
    }
  }
  return true;
}

// Forgets the list's staging and chunks; a chunk the thread is compressing
// is finished and then dropped.
void CompressAhead::Discard(Staging& list, bool give_up) {
  // Freed once the lock is given back.
  std::vector<std::shared_ptr<Chunk>> dropped;
  std::unique_ptr<uint8_t[]> buffer;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::shared_ptr<Chunk>& chunk : list.chunks) {
    if (chunk->state != Chunk::State::kWaiting) continue;
    chunk->state = Chunk::State::kDiscarded;
    --waiting_;
    Recycle(chunk->raw);
  }
  dropped.swap(list.chunks);
  // Without a thread to take them, the queue would keep them.
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                              [](const std::shared_ptr<Chunk>& chunk) { return chunk->state != Chunk::State::kWaiting; }),
               queue_.end());
  Recycle(list.buffer);
  buffer = std::move(list.buffer);
  list.window = 0;
  list.filled = 0;
  list.staged = 0;
  list.gave_up = give_up;
}

std::unique_ptr<uint8_t[]> CompressAhead::TakeBuffer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      std::unique_ptr<uint8_t[]> buffer = std::move(spare_.back());
      spare_.pop_back();
      return buffer;
    }
  }
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kWindow + chunk_length_]);
}

// Called with mutex_ held; what is not kept stays in `buffer`, for the
// caller to free once it has given the lock back.
void CompressAhead::Recycle(std::unique_ptr<uint8_t[]>& buffer) {
  if (buffer && spare_.size() < kSpareBuffers) {
    try {
      spare_.push_back(std::move(buffer));
    } catch (const std::bad_alloc&) {
    }
  }
}

// ---- Either thread: one chunk, through the compressor. -----------------------

bool CompressAhead::CompressChunk(Chunk& chunk, bool last) {
  uint32_t length = static_cast<uint32_t>(chunk.length);
  try {
    chunk.packed.resize(chunker_->ChunkBound(length));
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint32_t packed = static_cast<uint32_t>(chunk.packed.size());
  chunker_->CompressChunk(chunk.raw.get() + chunk.window, length, static_cast<uint32_t>(chunk.window), last ? 1 : 0,
                         chunk.packed.data(), &packed, &chunk.check);
  if (packed == 0 || packed > chunk.packed.size()) return false;
  chunk.packed.resize(packed);
  // Kept until the list is saved or cleared: only what deflate made of it.
  try {
    chunk.packed.shrink_to_fit();
  } catch (const std::bad_alloc&) {
  }
  return true;
}

// ---- The compressing thread. ----------------------------------------------------

void CompressAhead::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Ends as soon as nothing waits: a thread that lingers would hold the
  // library loaded (on Windows) after the host unloads it.
  while (!stopping_ && !queue_.empty()) {
    std::shared_ptr<Chunk> chunk = std::move(queue_.front());
    queue_.pop_front();
    // Taken by a save, or its list cleared, meanwhile.
    if (chunk->state != Chunk::State::kWaiting) continue;
    chunk->state = Chunk::State::kWorking;
    --waiting_;
    working_ = true;
    lock.unlock();
    if (chunk_gate_) chunk_gate_();
    bool compressed = CompressChunk(*chunk, false);
    lock.lock();
    working_ = false;
    chunk->state = compressed ? Chunk::State::kDone : Chunk::State::kFailed;
    Recycle(chunk->raw);
    std::unique_ptr<uint8_t[]> raw = std::move(chunk->raw);
    ++chunks_ahead_;
    changed_.notify_all();
    if (raw) {
      lock.unlock();
      raw.reset();
      lock.lock();
    }
  }
  // The last touch of this object by the thread.
  running_ = false;
  --loops_;
  changed_.notify_all();
}

// ---- The save. --------------------------------------------------------------------

bool CompressAhead::Section(RecordKind kind, uint64_t raw_size, uint64_t capacity, std::vector<uint8_t>* packed) {
  Staging& list = StagingOf(kind);
  if (Disowned() || list.gave_up || list.staged != raw_size || raw_size <= chunk_length_ || capacity > UINT32_MAX ||
      chunker_->ChunkLength() != chunk_length_) {
    return false;
  }
  // Every chunk not yet begun is this thread's, and so is the last one.
  std::vector<Chunk*> mine;
  mine.reserve(list.chunks.size() + 1);
  std::vector<char> compressed(list.chunks.size() + 1, 0);
  std::vector<IChunkCompressor::Piece> pieces;
  pieces.reserve(list.chunks.size() + 1);
  Chunk last;
  const std::function<void(size_t)> compress = [&](size_t i) {
    compressed[i] = CompressChunk(*mine[i], mine[i] == &last) ? 1 : 0;
  };
  // Every allocation above; from here the chunks taken and the staging
  // buffer are out of place until given back. Should anything throw
  // meanwhile, the list forgets its ahead work and is saved whole.
  struct Restore {
    CompressAhead* self;
    Staging& list;
    Chunk& last;
    ~Restore() {
      if (!self) return;
      list.buffer.reset(last.raw.release());
      self->Discard(list, true);
    }
  } restore{this, list, last};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::shared_ptr<Chunk>& chunk : list.chunks) {
      if (chunk->state != Chunk::State::kWaiting) continue;
      chunk->state = Chunk::State::kWorking;
      --waiting_;
      mine.push_back(chunk.get());
    }
  }
  last.raw.reset(list.buffer.release());
  last.window = list.window;
  last.length = list.filled;
  mine.push_back(&last);
  platform::RunInParallel(mine.size(), platform::ProcessorCount(), compress);
  list.buffer.reset(last.raw.release());
  restore.self = nullptr;

  bool whole = compressed[mine.size() - 1] != 0;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (size_t i = 0; i + 1 < mine.size(); ++i) {
      mine[i]->state = compressed[i] ? Chunk::State::kDone : Chunk::State::kFailed;
      Recycle(mine[i]->raw);  // what is left is freed below
      ++chunks_at_save_;
    }
    // Only a chunk the compressing thread holds right now is waited for.
    changed_.wait(lock, [&] {
      return std::none_of(list.chunks.begin(), list.chunks.end(),
                          [](const std::shared_ptr<Chunk>& chunk) { return chunk->state == Chunk::State::kWorking; });
    });
    for (const std::shared_ptr<Chunk>& chunk : list.chunks) whole = whole && chunk->state == Chunk::State::kDone;
  }
  // The thread never touches a chunk it did not take.
  for (size_t i = 0; i + 1 < mine.size(); ++i) mine[i]->raw.reset();
  if (!whole) return false;

  for (const std::shared_ptr<Chunk>& chunk : list.chunks) {
    pieces.push_back(IChunkCompressor::Piece{chunk->packed.data(), static_cast<uint32_t>(chunk->packed.size()),
                                             static_cast<uint32_t>(chunk->length), chunk->check});
  }
  pieces.push_back(IChunkCompressor::Piece{last.packed.data(), static_cast<uint32_t>(last.packed.size()),
                                           static_cast<uint32_t>(last.length), last.check});
  packed->resize(static_cast<size_t>(capacity));
  uint32_t length = static_cast<uint32_t>(capacity);
  chunker_->Join(pieces.data(), static_cast<uint32_t>(pieces.size()), packed->data(), &length);
  if (length == 0 || length > capacity) return false;
  packed->resize(length);
  return true;
}

void CompressAhead::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !running_ || (waiting_ == 0 && !working_); });
}

uint64_t CompressAhead::chunks_ahead() {
  std::lock_guard<std::mutex> lock(mutex_);
  return chunks_ahead_;
}

uint64_t CompressAhead::chunks_at_save() {
  std::lock_guard<std::mutex> lock(mutex_);
  return chunks_at_save_;
}

}  // namespace tavlin
