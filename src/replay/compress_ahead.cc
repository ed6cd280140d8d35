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
// Compressor chunks longer than this are not worth a gathering buffer.
constexpr uint32_t kLongestChunk = 64u << 20;
// Gathering buffers kept for reuse instead of freed, so that a chunk
// seldom touches fresh memory.
constexpr size_t kSpareBuffers = 2;
}  // namespace

// Records stored one after another in a list's memory: each stands
// RecordArena::Footprint(size) bytes after the one before.
struct CompressAhead::Run {
  const RecordHead* first;
  size_t count;
};

struct CompressAhead::Chunk {
  enum class State { kWaiting, kGathering, kWorking, kDone, kFailed, kDiscarded };
  State state = State::kWaiting;
  const Staging* list = nullptr;  // whose records it holds
  uint64_t start = 0;             // the chunk's first byte in the section
  uint64_t first_entry = 0;       // where the entry of the first record begins
  size_t length = 0;
  std::vector<Run> runs;  // the records whose entries it holds
  // The chunk before, whose end primes this one; until it is gathered.
  std::shared_ptr<const Chunk> before;
  std::vector<uint8_t> packed;
  uint32_t check = 0;
};

namespace {
// Copies what of the `length` bytes at section position `at` falls in
// [from, to) to `out`, which holds the section from `from` on.
void CopyPart(const uint8_t* bytes, size_t length, uint64_t at, uint64_t from, uint64_t to, uint8_t* out) {
  uint64_t begin = std::max(at, from);
  uint64_t end = std::min<uint64_t>(at + length, to);
  if (begin < end) std::memcpy(out + (begin - from), bytes + (begin - at), static_cast<size_t>(end - begin));
}

// The section's bytes [from, to) as `chunk`'s records give them, into
// `out`. False when its records do not reach that far.
template <typename ChunkType>
bool GatherRange(const ChunkType& chunk, uint64_t from, uint64_t to, uint8_t* out) {
  uint64_t at = chunk.first_entry;
  for (const auto& run : chunk.runs) {
    const uint8_t* stored = reinterpret_cast<const uint8_t*>(run.first);
    for (size_t i = 0; i < run.count; ++i) {
      const RecordHead& head = *reinterpret_cast<const RecordHead*>(stored);
      const uint64_t entry = kRecordFrameSize + head.size;
      if (at + entry > from) {
        // The entry as a section holds it: the frame, the head, the payload.
        uint8_t lead[kRecordFrameSize + kRecordHeadSize] = {};
        StoreLE32(lead, head.size);
        StoreLE32(lead + kRecordFrameSize, head.stamp);
        StoreLE32(lead + kRecordFrameSize + 4, head.type);
        StoreLE32(lead + kRecordFrameSize + 8, head.seq);
        StoreLE32(lead + kRecordFrameSize + 12, head.size);
        CopyPart(lead, sizeof(lead), at, from, to, out);
        CopyPart(PayloadOf(head), PayloadSizeOf(head), at + sizeof(lead), from, to, out);
      }
      at += entry;
      if (at >= to) return true;
      stored += RecordArena::Footprint(head.size);
    }
  }
  return false;
}
}  // namespace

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
  if (MayNotWait()) return;
  // A Stop that could not wait (on a library thread) left the thread
  // staying for another chunk: it must not outlive the object.
  EndThread();
  platform::WaitForLibraryThreads();
}

void CompressAhead::Stop() {
  if (stopped_) return;
  stopped_ = true;
  if (MayNotWait()) return;
  recording_.set_observer(next_);
  EndThread();
}

// Never waits when the library unloads on Windows: a running thread keeps
// it loaded. Elsewhere it waits for the chunk in hand at most.
void CompressAhead::EndThread() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  queued_.notify_all();
  changed_.wait(lock, [this] { return loops_ == 0; });
}

// ---- The recorder's thread: note, hand over, never wait. ----------------------

// Most records only lengthen the forming chunk's last run: that path is
// a few instructions on the list's note alone. A list that gave up, or
// cannot compress ahead, has no run to lengthen.
void CompressAhead::Appended(RecordKind kind, const RecordHead& head, const void* payload, bool from_file) {
  Staging& list = StagingOf(kind);
  const uint8_t* stored = reinterpret_cast<const uint8_t*>(&head);
  const uint64_t staged = list.staged + kRecordFrameSize + head.size;
  if (stored == list.run_end && staged <= list.forming_end) {
    ++list.run->count;
    list.run_end = stored + RecordArena::Footprint(head.size);
    list.staged = staged;
    list.last = &head;
  } else if (!list.gave_up && chunk_length_ != 0) {
    StageAtEdge(list, head);
  }
  if (next_ != nullptr) next_->Appended(kind, head, payload, from_file);
}

// The list's first record, one beginning a new run, or one that fills its
// chunk or follows a full one.
void CompressAhead::StageAtEdge(Staging& list, const RecordHead& record) {
  const uint64_t begins = list.staged;
  if (!list.forming) {
    std::shared_ptr<Chunk> first = NewChunk();
    if (!first) return Discard(list, true);
    Form(list, std::move(first), 0, 0);
  }
  // A full chunk is handed over only now that a byte follows it.
  if (begins == list.forming_end && !HandOver(list, begins)) return;
  if (!AddRecord(list, record)) return Discard(list, true);
  list.staged += kRecordFrameSize + record.size;
  list.last = &record;
  // An entry across the chunk's end begins the next chunk too.
  if (list.staged > list.forming_end) {
    if (!HandOver(list, begins)) return;
    if (!AddRecord(list, record)) return Discard(list, true);
  }
}

// Notes `record` as the forming chunk's next; false when memory runs out.
bool CompressAhead::AddRecord(Staging& list, const RecordHead& record) {
  const uint8_t* stored = reinterpret_cast<const uint8_t*>(&record);
  if (stored == list.run_end) {
    ++list.run->count;
  } else {
    try {
      list.forming->runs.push_back(Run{&record, 1});
    } catch (const std::bad_alloc&) {
      return false;
    }
    list.run = &list.forming->runs.back();
  }
  list.run_end = stored + RecordArena::Footprint(record.size);
  return true;
}

std::shared_ptr<CompressAhead::Chunk> CompressAhead::NewChunk() const {
  std::shared_ptr<Chunk> chunk;
  try {
    chunk = std::make_shared<Chunk>();
    // A chunk's records span about chunk_length_ / 64 KiB blocks.
    chunk->runs.reserve(chunk_length_ / RecordArena::kBlockSize + 4);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return chunk;
}

// `chunk` becomes the list's forming chunk: section bytes from `start` on,
// the entry of its first record beginning at `first_entry`.
void CompressAhead::Form(Staging& list, std::shared_ptr<Chunk> chunk, uint64_t start, uint64_t first_entry) {
  chunk->list = &list;
  chunk->start = start;
  chunk->first_entry = first_entry;
  list.forming = std::move(chunk);
  list.forming_end = start + chunk_length_;
  list.run = nullptr;
  list.run_end = nullptr;
}

// The forming chunk, now full, goes to the thread; the next one, whose
// first entry begins at `next_first_entry`, takes its place. Its note is
// the one the thread made ready, when there is one: the recorder's
// thread then allocates nothing (this allocator took microseconds for it
// here, taking memory the thread had given back).
bool CompressAhead::HandOver(Staging& list, uint64_t next_first_entry) {
  if (Disowned()) {
    Discard(list, true);
    return false;
  }
  std::shared_ptr<Chunk> full = list.forming;
  full->length = chunk_length_;

  std::unique_lock<std::mutex> lock(mutex_);
  std::shared_ptr<Chunk> next;
  if (waiting_ < kMaxWaiting) next = spare_chunk_ ? std::move(spare_chunk_) : NewChunk();
  bool queued = false;
  if (next) {
    try {
      list.chunks.push_back(full);
      queue_.push_back(full);
      queued = true;
    } catch (const std::bad_alloc&) {
      if (!list.chunks.empty() && list.chunks.back() == full) list.chunks.pop_back();
    }
  }
  if (!queued) {
    lock.unlock();
    next.reset();
    Discard(list, true);
    return false;
  }
  next->before = full;
  Form(list, std::move(next), full->start + chunk_length_, next_first_entry);
  ++waiting_;
  if (running_) {
    // A staying thread finds a lone chunk at its next look; chunks piling
    // up mean it is at work or has not looked yet, and then a wake is
    // worth its cost.
    if (waiting_ > 1) queued_.notify_one();
  } else if (!stopping_) {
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

// Its thread may be reading the list's records right now: it is left a
// share of their memory for as long as it does. The observer behind keeps
// its share first: a later share holds the earlier ones, and this one,
// through the last record, is dropped as soon as the thread is done.
void CompressAhead::Cleared(RecordKind kind, ReleasedRecords& released) {
  if (next_ != nullptr) next_->Cleared(kind, released);
  if (Disowned()) return;
  Staging& list = StagingOf(kind);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gathering_ == &list && !kept_for_thread_) kept_for_thread_ = released.KeepThrough(list.last);
  }
  Discard(list, false);
}

// The recording ends while this still observes it: Stop could not wait
// for the thread, which may be gathering from the records. Their memory
// stays with this object, which is then never freed. Where the other
// threads are gone, or in a child of fork(), no thread reads them.
void CompressAhead::Outlived(RecordKind kind, ReleasedRecords& released) {
  const Staging& list = StagingOf(kind);
  if (!Disowned() && !ThreadsAreGone()) outlived_[static_cast<int>(kind)] = released.KeepThrough(list.last);
  if (next_ != nullptr) next_->Outlived(kind, released);
}

// Forgets the list's chunks; a chunk the thread holds is finished and then
// dropped.
void CompressAhead::Discard(Staging& list, bool give_up) {
  // In a child of fork() the lock may have been held at the fork by a
  // thread the child does not have: a list there only gives up.
  if (Disowned()) {
    list.gave_up = true;
    list.run_end = nullptr;
    return;
  }
  // Freed once the lock is given back.
  std::vector<std::shared_ptr<Chunk>> dropped;
  std::shared_ptr<Chunk> forming = std::move(list.forming);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::shared_ptr<Chunk>& chunk : list.chunks) {
      if (chunk->state != Chunk::State::kWaiting) continue;
      chunk->state = Chunk::State::kDiscarded;
      chunk->before.reset();
      --waiting_;
    }
    dropped.swap(list.chunks);
    // Without a thread to take them, the queue would keep them.
    queue_.erase(
        std::remove_if(queue_.begin(), queue_.end(),
                       [](const std::shared_ptr<Chunk>& chunk) { return chunk->state != Chunk::State::kWaiting; }),
        queue_.end());
  }
  list.forming_end = 0;
  list.run = nullptr;
  list.run_end = nullptr;
  list.staged = 0;
  list.last = nullptr;
  list.gave_up = give_up;
}

CompressAhead::Buffer CompressAhead::TakeBuffer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      Buffer buffer = std::move(spare_.back());
      spare_.pop_back();
      return buffer;
    }
  }
  return Buffer(new (std::nothrow) uint8_t[kWindow + chunk_length_]);
}

// Called with mutex_ held; what is not kept stays in `buffer`, for the
// caller to free once it has given the lock back.
void CompressAhead::Recycle(Buffer& buffer) {
  if (buffer && spare_.size() < kSpareBuffers) {
    try {
      spare_.push_back(std::move(buffer));
    } catch (const std::bad_alloc&) {
    }
  }
}

// ---- Either thread: one chunk, through the compressor. -----------------------

// The chunk's entries, after the 32 KiB before it (none for the first), in
// a buffer of kWindow + chunk_length_ bytes; null when memory runs out or
// its records do not give them.
CompressAhead::Buffer CompressAhead::Gather(const Chunk& chunk) {
  Buffer raw = TakeBuffer();
  if (!raw) return raw;
  const uint64_t window = chunk.start == 0 ? 0 : kWindow;
  bool gathered =
      window == 0 || (chunk.before && GatherRange(*chunk.before, chunk.start - window, chunk.start, raw.get()));
  gathered = gathered && GatherRange(chunk, chunk.start, chunk.start + chunk.length, raw.get() + window);
  if (!gathered) raw.reset();
  return raw;
}

bool CompressAhead::CompressChunk(Chunk& chunk, const uint8_t* raw, bool last) {
  const uint32_t window = chunk.start == 0 ? 0 : static_cast<uint32_t>(kWindow);
  const uint32_t length = static_cast<uint32_t>(chunk.length);
  try {
    chunk.packed.resize(chunker_->ChunkBound(length));
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint32_t packed = static_cast<uint32_t>(chunk.packed.size());
  chunker_->CompressChunk(raw + window, length, window, last ? 1 : 0, chunk.packed.data(), &packed, &chunk.check);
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
  for (;;) {
    if (!spare_chunk_ && !stopping_) {
      lock.unlock();
      std::shared_ptr<Chunk> spare = NewChunk();
      lock.lock();
      spare_chunk_ = std::move(spare);
    }
    const auto leave_at = std::chrono::steady_clock::now() + linger_;
    while (!stopping_ && queue_.empty() && std::chrono::steady_clock::now() < leave_at) {
      queued_.wait_for(lock, std::min(kLookEvery, linger_));
    }
    if (stopping_ || queue_.empty()) break;
    std::shared_ptr<Chunk> chunk = std::move(queue_.front());
    queue_.pop_front();
    // Taken by a save, or its list cleared, meanwhile.
    if (chunk->state != Chunk::State::kWaiting) continue;
    chunk->state = Chunk::State::kGathering;
    --waiting_;
    working_ = true;
    gathering_ = chunk->list;
    lock.unlock();
    if (chunk_gate_) chunk_gate_();
    Buffer raw = Gather(*chunk);
    lock.lock();
    // Done with the records: a clear meanwhile may free them now.
    gathering_ = nullptr;
    std::unique_ptr<ReleasedRecords::Share> kept = std::move(kept_for_thread_);
    std::shared_ptr<const Chunk> before = std::move(chunk->before);
    chunk->state = Chunk::State::kWorking;
    lock.unlock();
    kept.reset();
    before.reset();
    bool compressed = raw && CompressChunk(*chunk, raw.get(), false);
    lock.lock();
    working_ = false;
    chunk->state = compressed ? Chunk::State::kDone : Chunk::State::kFailed;
    Recycle(raw);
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
  if (Disowned() || list.gave_up || !list.forming || list.staged != raw_size || raw_size <= chunk_length_ ||
      capacity > UINT32_MAX || chunker_->ChunkLength() != chunk_length_) {
    return false;
  }
  Chunk& last = *list.forming;
  last.length = static_cast<size_t>(raw_size - last.start);
  // Every chunk not yet begun is this thread's, and so is the last one.
  std::vector<Chunk*> mine;
  mine.reserve(list.chunks.size() + 1);
  std::vector<char> compressed(list.chunks.size() + 1, 0);
  std::vector<IChunkCompressor::Piece> pieces;
  pieces.reserve(list.chunks.size() + 1);
  const std::function<void(size_t)> compress = [&](size_t i) {
    Buffer raw = Gather(*mine[i]);
    compressed[i] = raw && CompressChunk(*mine[i], raw.get(), mine[i] == &last) ? 1 : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    Recycle(raw);  // what is left is freed on return
  };
  // Every allocation above. From here on nothing throws.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::shared_ptr<Chunk>& chunk : list.chunks) {
      if (chunk->state != Chunk::State::kWaiting) continue;
      chunk->state = Chunk::State::kWorking;
      --waiting_;
      mine.push_back(chunk.get());
    }
  }
  mine.push_back(&last);
  try {
    platform::RunInParallel(mine.size(), platform::ProcessorCount(), compress);
  } catch (...) {
    // A chunk whose work was dropped counts as failed: the list is then
    // saved whole.
  }

  bool whole = compressed[mine.size() - 1] != 0;
  std::vector<std::shared_ptr<const Chunk>> windows;  // freed on return
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (size_t i = 0; i + 1 < mine.size(); ++i) {
      mine[i]->state = compressed[i] ? Chunk::State::kDone : Chunk::State::kFailed;
      ++chunks_at_save_;
    }
    // Only a chunk the compressing thread holds right now is waited for.
    changed_.wait(lock, [&] {
      return std::none_of(list.chunks.begin(), list.chunks.end(), [](const std::shared_ptr<Chunk>& chunk) {
        return chunk->state == Chunk::State::kGathering || chunk->state == Chunk::State::kWorking;
      });
    });
    for (const std::shared_ptr<Chunk>& chunk : list.chunks) whole = whole && chunk->state == Chunk::State::kDone;
  }
  // The last chunk keeps its window: a save that fails may be asked again.
  for (size_t i = 0; i + 1 < mine.size(); ++i) mine[i]->before.reset();
  if (!whole) return false;

  for (const std::shared_ptr<Chunk>& chunk : list.chunks) {
    pieces.push_back(IChunkCompressor::Piece{chunk->packed.data(), static_cast<uint32_t>(chunk->packed.size()),
                                             static_cast<uint32_t>(chunk->length), chunk->check});
  }
  pieces.push_back(IChunkCompressor::Piece{last.packed.data(), static_cast<uint32_t>(last.packed.size()),
                                           static_cast<uint32_t>(last.length), last.check});
  // Room for the stream as joined, not for the raw section: half of that
  // memory would be touched for nothing on the saving thread.
  uint64_t joined = IChunkCompressor::kJoinOverhead;
  for (const IChunkCompressor::Piece& piece : pieces) joined += piece.size;
  capacity = std::min(capacity, joined);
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
