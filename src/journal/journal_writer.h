// The crash-safe journal: while a recording lives only in memory, every
// change to the recorder's lists is also written to a journal file on disk,
// one sealed block per interval, so that a crash loses at most the last
// interval. Recovery (journal_recovery.h) turns an orphaned journal back
// into a replay file.
//
// The recorder's thread only publishes each change (a ChangeStream): an
// appended record goes there as the address where the list stores it,
// never as a copy. A writer thread of the library's own reads the records
// there, builds the blocks, seals them with the recorder's components,
// writes and syncs them. The writer thread exists only while there are
// changes to write: it ends after an interval with none, so an idle
// library holds no thread.
//
// Records never change once stored, but a clear frees them: the memory of
// a cleared list whose records the writer has not all read yet is handed
// to the writer through the same stream, behind the last of them, and the
// writer frees it when it gets there. Only the blocks that hold records
// the writer was told of are kept; the recorder's thread frees the rest,
// and everything when the writer has read all of the list.
//
// A journal starts with the first record the host adds while none exists:
// its first block holds the lists as they stand then. It ends when the
// lists are all empty again (a save, an open, a clear of everything): its
// file goes at once, on the caller's thread, before the call returns, so
// that no crash afterwards can bring that game back. A process that ends
// in any other way (a crash, a kill, exit() with records neither saved
// nor discarded, an unload) leaves its journal for recovery. A journal
// that cannot be created or written, or whose writer falls more than
// 64 MiB of records behind, stops for that recording, and says why once
// when the recorder's diagnostics are on; the recording itself goes on in
// memory, and nothing the host sees changes. The 64 MiB count takes in the
// memory of cleared lists handed to the writer (a full 64 KiB per block),
// so what a stalled writer keeps, records and cleared memory together,
// stays within 64 MiB and one more MiB before the journal stops.
//
// In a child made by fork() the writer belongs to the parent: the child's
// changes are not journaled, and nothing in the child touches, ends or
// waits for the parent's journal.
#ifndef TAVLIN_JOURNAL_JOURNAL_WRITER_H_
#define TAVLIN_JOURNAL_JOURNAL_WRITER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codec/component_binding.h"
#include "journal/change_stream.h"
#include "journal/journal_format.h"
#include "platform/env.h"
#include "recorder/recording.h"

namespace tavlin {

struct JournalSettings {
  bool enabled = false;
  uint32_t interval_ms = 1000;
  std::string folder;     // where the journals live
  bool folder_setting = false;  // TAVLIN_JOURNAL_DIR names it
  std::string host_name;  // the host executable's base name, for file names
};

// The settings TAVLIN_JOURNAL ("on"), TAVLIN_JOURNAL_INTERVAL_MS (50 to
// 60000, else 1000) and TAVLIN_JOURNAL_DIR, made absolute once, here
// (else the game's own folder in the per-user one: DefaultJournalRoot()
// and the executable's base name).
JournalSettings ReadJournalSettings();

// The per-user folder that holds each game's default journal folder:
// %LOCALAPPDATA%\TavlinRecorder\journal on Windows,
// $XDG_STATE_HOME/TavlinRecorder/journal or ~/.local/state/... on Linux;
// empty when the system names no such folder.
std::string DefaultJournalRoot();

// The executable's base name, without its folder and extension, in
// characters safe for a file name.
std::string HostNameOf(const std::string& executable_path);

// Where the journal explains why it stopped or could not remove a file:
// one line each, from the recording's thread or the writer's.
using DiagnosticFn = std::function<void(const std::string& line)>;

class JournalWriter final : public ListObserver {
 public:
  static constexpr uint64_t kMaxBacklog = 64ull << 20;

  // Observes `recording` from now on; seals with `components`, which must
  // both be bound and outlive the writer.
  JournalWriter(Recording& recording, const BoundComponents& components, DiagnosticFn diagnose,
                JournalSettings settings);
  // The library unloads, or the owner ends: stops the writer once it has
  // written every change, and leaves a journal whose lists were neither
  // saved nor discarded for recovery.
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  void Appended(RecordKind kind, const RecordHead& head, const void* payload, bool from_file) override;
  void Cleared(RecordKind kind, ReleasedRecords& released) override;
  void Outlived(RecordKind kind, ReleasedRecords& released) override;

  // For tests and the bench: writes every change made so far and returns
  // once it is synced to disk, or the journal has stopped.
  void Flush();

  // The journal file while one exists, else empty. For tests.
  std::string CurrentPath();
  // Whether changes are being journaled now. For tests.
  bool Journaling() const { return mode_ == Mode::kActive && failed_generation_.load() != ends_put_; }

 private:
  enum class Mode { kIdle, kActive, kOff };

  // The recorder's side.
  void StartJournal();
  void EndJournal();
  bool Disowned();
  uint8_t* Room(size_t length);
  void PutAppend(RecordKind kind, const RecordHead& record);
  void Put(size_t length);
  bool Retire(RecordKind kind, ReleasedRecords& released);
  void HandOver(ReleasedRecords& released, const RecordHead* last);
  uint64_t Backlog() const;
  void PutControl(ChangeTag tag);
  bool AllListsEmpty();
  void EnsureWriterRuns();
  bool WriterRuns();
  bool StartWriter();

  // The writer thread's side.
  void WriterLoop();
  bool WritePending();
  void TakeChange(const uint8_t* change, size_t length);
  void TakeAppend(RecordKind kind, const RecordHead& record);
  void WriteBlock();
  void ResetBlock();
  bool BlockEmpty() const;
  bool OpenJournalFile();
  void Discard();
  void Fail(const std::string& why);
  void StopWriting();
  void SayOff(const std::string& why);

  Recording& recording_;
  const BoundComponents& components_;
  const DiagnosticFn diagnose_;
  const JournalSettings settings_;
  ChangeStream stream_;

  // Recorder side, under the recorder's lock.
  Mode mode_ = Mode::kIdle;
  uint64_t ends_put_ = 0;
  uint64_t referenced_ = 0;  // bytes of the changes published by address
  uint64_t referenced_when_asked_ = 0;  // when the backlog was last looked at
  // By list: the last record published since the list was last cleared
  // (null: none), and the stream's position just past it.
  const RecordHead* last_published_[3] = {};
  uint64_t published_until_[3] = {};

  // Shared.
  std::atomic<uint64_t> taken_{0};  // bytes of the changes read by address
  std::atomic<bool> writer_running_{false};
  std::atomic<uint64_t> failed_generation_{UINT64_MAX};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable flushed_;
  bool stopping_ = false;
  uint64_t flushes_asked_ = 0;
  uint64_t flushes_done_ = 0;
  int writer_loops_ = 0;  // writer threads started and not yet done with this object
  std::atomic<bool> said_off_{false};

  // The open journal, under file_mutex_: the writer opens it and writes
  // its blocks; the recorder's side removes it when its journal ends. The
  // writer holds the lock for one block's write and sync at most.
  std::mutex file_mutex_;
  std::unique_ptr<platform::LockedFile> file_;
  std::string path_;
  uint64_t ends_done_ = 0;  // journals ended on the recorder's side

  // Writer side.
  uint64_t journal_id_ = 0;
  uint32_t sequence_ = 0;
  uint32_t files_made_ = 0;
  uint64_t ends_taken_ = 0;
  bool discarding_ = false;
  std::vector<uint8_t> block_;  // the seal's room, then the changes
  std::vector<uint8_t> packed_;
  std::vector<uint8_t> sealed_;
};

}  // namespace tavlin

#endif  // TAVLIN_JOURNAL_JOURNAL_WRITER_H_
