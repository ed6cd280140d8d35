// Compressing ahead: a recorder's sections are compressed while the game
// runs, on a thread of the library's own, so that a save compresses little
// more than the last chunk of each list however long the game was.
//
// It works only through the compressor's chunk interface, which says how
// the compressor's Compress cuts a long section into chunks. The recorder's
// thread copies nothing: for each chunk it notes where its records stand
// in the list (runs of records stored one after another), and hands the
// chunk to the thread once an entry beyond it exists, so that it is never
// the section's last. The thread gathers the chunk's entries, with the
// 32 KiB before it that the chunk is primed with, from the records
// themselves, then compresses them. A save joins the chunks already
// compressed with the rest, compressed then, into exactly the stream
// Compress writes for the whole section.
//
// The recorder's thread never waits for the compressing thread, except in
// Section() for a chunk the thread is compressing at that moment: every
// chunk not yet begun is compressed by the saving thread itself. Clearing a
// list (opening a replay clears them first) discards what was done ahead
// for it; should the thread be gathering from the list's records then, it
// keeps a share of their memory until it is done (released_records.h).
// Records never change once added, so nothing else can invalidate a chunk.
//
// Memory: besides the records themselves, the compressed chunks (what
// deflate makes of the content: about 40% of it for game messages, never
// much more than all of it), a few hundred bytes per chunk to find its
// records, at most kMaxWaiting chunks waiting for the thread, and while a
// chunk is compressed its gathered bytes (a chunk and 32 KiB, on the
// thread that compresses it). A list whose thread falls further behind
// than that, or that meets an allocation failure, gives up compressing
// ahead until it is cleared; its save then compresses it whole, as
// without this.
#ifndef TAVLIN_REPLAY_COMPRESS_AHEAD_H_
#define TAVLIN_REPLAY_COMPRESS_AHEAD_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "codec/component_binding.h"
#include "recorder/recording.h"

namespace tavlin {

class CompressAhead final : public ListObserver {
 public:
  // Chunks waiting for the thread: 8 MiB of records with Vedrin's 256 KiB.
  static constexpr size_t kMaxWaiting = 32;
  // How long the thread stays for another chunk. Starting it costs the
  // recorder's thread tens of microseconds; a thread that stayed for good
  // would hold the library loaded (on Windows) after the host unloads it,
  // and this long at most it does.
  static constexpr std::chrono::milliseconds kLinger{1000};
  // How often a staying thread looks for a chunk. Handing it one does not
  // wake it: a wake costs the recorder's thread microseconds (on a
  // virtual machine, an interrupt to the other processor), as much as
  // noting all of a chunk's records. Only chunks piling up wake it, and a
  // stop does.
  static constexpr std::chrono::milliseconds kLookEvery{10};

  // True when `components` can compress ahead: a bound compressor with a
  // chunk interface that cuts sections now, in chunks of at least 32 KiB.
  static bool Possible(const BoundComponents& components);

  // Observes `recording` from now on, in front of the observer it had,
  // which still sees every change, and compresses with `components`' chunk
  // interface. Unless Possible(components) holds now, it only passes the
  // changes on.
  CompressAhead(Recording& recording, const BoundComponents& components);
  // Stop(); where it may wait, also ends the thread that a Stop which
  // could not wait left running, then waits for the library's threads.
  ~CompressAhead();
  // Stops and destroys `ahead`; where Stop cannot wait for its thread, it
  // is left as it stands, never freed.
  static void Dispose(std::unique_ptr<CompressAhead> ahead);
  CompressAhead(const CompressAhead&) = delete;
  CompressAhead& operator=(const CompressAhead&) = delete;

  void Appended(RecordKind kind, const RecordHead& head, const void* payload, bool from_file) override;
  void Cleared(RecordKind kind, ReleasedRecords& released) override;
  void Outlived(RecordKind kind, ReleasedRecords& released) override;

  // Gives the recording back its former observer and returns once the
  // thread is done with this object. At process exit (other threads ended
  // anywhere), in a child of fork() (which has no such thread) and on a
  // library thread (which would wait for itself) it returns at once and
  // stays the recording's observer: should the recording end under a
  // thread still gathering from its records, it is told (Outlived) and
  // keeps their memory, for as long as it is left to stand (Dispose). In a
  // child of fork() the object only passes changes on.
  void Stop();

  // The compressed section of the list `kind`, whose entries are `raw_size`
  // bytes: exactly what the compressor's Compress writes for them, into
  // `*packed` (resized to fit). False when compressing ahead cannot give it
  // (a list of one chunk or less, a compressor that no longer cuts as it
  // did, a list that gave up, a failure, a stream beyond `capacity`); the
  // caller then compresses the section whole. Nothing done ahead is used up:
  // a save that fails later may ask again. Throws std::bad_alloc.
  bool Section(RecordKind kind, uint64_t raw_size, uint64_t capacity, std::vector<uint8_t>* packed);

  // For tests and the bench: returns once the thread has compressed every
  // chunk handed to it, or at once when no thread runs. The thread ends
  // once no chunk has come for kLinger; the next chunk starts another.
  void WaitIdle();
  // For tests: chunks compressed by the thread, and by Section().
  uint64_t chunks_ahead();
  uint64_t chunks_at_save();
  // For tests: called by the thread with a chunk in hand, before it
  // gathers its entries from the records. Set while no thread runs.
  void set_chunk_gate(std::function<void()> gate) { chunk_gate_ = std::move(gate); }
  // For tests: how long the thread stays for another chunk. Set while no
  // thread runs.
  void set_linger(std::chrono::milliseconds linger) { linger_ = linger; }

 private:
  struct Chunk;
  struct Run;
  // One list's chunks, on the recording's thread; `chunks` under mutex_.
  struct Staging {
    std::shared_ptr<Chunk> forming;    // the chunk the next entries go to
    uint64_t forming_end = 0;          // where it ends in the section
    Run* run = nullptr;                // its last run of records,
    const uint8_t* run_end = nullptr;  // which a record stored here lengthens
    uint64_t staged = 0;               // the section's raw bytes so far
    const RecordHead* last = nullptr;  // the last record appended
    bool gave_up = false;
    std::vector<std::shared_ptr<Chunk>> chunks;  // handed over, in order
  };
  using Buffer = std::unique_ptr<uint8_t[]>;

  Staging& StagingOf(RecordKind kind) { return staging_[static_cast<int>(kind)]; }
  void StageAtEdge(Staging& list, const RecordHead& record);
  bool AddRecord(Staging& list, const RecordHead& record);
  std::shared_ptr<Chunk> NewChunk() const;
  void Form(Staging& list, std::shared_ptr<Chunk> chunk, uint64_t start, uint64_t first_entry);
  bool HandOver(Staging& list, uint64_t next_first_entry);
  void Discard(Staging& list, bool give_up);
  Buffer TakeBuffer();
  void Recycle(Buffer& buffer);
  Buffer Gather(const Chunk& chunk);
  bool CompressChunk(Chunk& chunk, const uint8_t* raw, bool last);
  void Work();
  void EndThread();

  Recording& recording_;
  IChunkCompressor* const chunker_;  // null when it cannot compress ahead
  ListObserver* const next_;
  const size_t chunk_length_;
  Staging staging_[3];
  bool stopped_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable queued_;  // wakes the thread for chunks piling up, or to stop
  std::deque<std::shared_ptr<Chunk>> queue_;
  std::shared_ptr<Chunk> spare_chunk_;  // the next chunk's note, made by the thread
  std::vector<Buffer> spare_;
  size_t waiting_ = 0;
  bool running_ = false;
  bool working_ = false;  // the thread holds a chunk
  // The list whose records the thread is reading, and the share of their
  // memory a clear meanwhile left it.
  const Staging* gathering_ = nullptr;
  std::unique_ptr<ReleasedRecords::Share> kept_for_thread_;
  int loops_ = 0;
  bool stopping_ = false;
  uint64_t chunks_ahead_ = 0;
  uint64_t chunks_at_save_ = 0;
  std::function<void()> chunk_gate_;
  std::chrono::milliseconds linger_ = kLinger;
  // The lists' memory, kept should the recording end under the thread.
  std::unique_ptr<ReleasedRecords::Share> outlived_[3];
};

}  // namespace tavlin

#endif  // TAVLIN_REPLAY_COMPRESS_AHEAD_H_
