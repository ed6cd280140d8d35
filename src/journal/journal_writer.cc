#include "journal/journal_writer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "codec/sealing.h"
#include "journal/journal_format.h"
#include "util/file_names.h"

namespace tavlin {

namespace {

constexpr uint32_t kDefaultIntervalMs = 1000;
// Below the 256 KiB from which the compressor spreads its work over
// threads: the writer keeps to its own, off the game's processors.
constexpr size_t kMaxBlockContent = 250 * 1024;
static_assert(kMaxBlockContent <= kMaxBlockRawSize, "recovery reads every block written");
// Names tried past those taken (by an earlier process of the same id, or
// a crash before a journal's first block) before the journal stops.
constexpr int kNameAttempts = 64;

// The writer's stream carries the changes with an appended record given
// by its address, and one change of its own: blocks of records' memory
// for the writer to free.
constexpr size_t kAppendByAddressSize = kAppendHeaderSize + sizeof(const RecordHead*);
constexpr uint8_t kRetireTag = 0xFF;
// The tag, the count of 64 KiB blocks kept (32 bits), the share.
constexpr size_t kRetireSize = 5 + sizeof(ReleasedRecords::Share*);
constexpr uint64_t kBacklogAskedEvery = 1 << 20;

size_t StreamChangeLength(const uint8_t* change) {
  switch (change[0]) {
    case static_cast<uint8_t>(ChangeTag::kAppend):
      return kAppendByAddressSize;
    case static_cast<uint8_t>(ChangeTag::kClear):
      return kClearSize;
    case kRetireTag:
      return kRetireSize;
    default:
      return kControlSize;
  }
}

size_t RetiredCount(const uint8_t* change) { return LoadLE32(change + 1); }

// Drops the share of a cleared list's memory a retire change hands over.
void FreeRetired(const uint8_t* change) {
  ReleasedRecords::Share* share;
  std::memcpy(&share, change + 5, sizeof(share));
  delete share;
}

}  // namespace

std::string DefaultJournalRoot() {
  std::string base;
  const char separator = platform::kPathSeparator;
#if defined(_WIN32)
  if (!platform::ReadPathSetting("LOCALAPPDATA", &base) || base.empty()) return std::string();
#else
  if (!platform::ReadSetting("XDG_STATE_HOME", &base) || base.empty()) {
    if (!platform::ReadSetting("HOME", &base) || base.empty()) return std::string();
    base += "/.local/state";
  }
#endif
  return base + separator + "TavlinRecorder" + separator + "journal";
}

namespace {

uint64_t NewJournalId(uint32_t files_made) {
  uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return (static_cast<uint64_t>(platform::ProcessId()) << 32) ^ now ^ (static_cast<uint64_t>(files_made) << 48);
}

}  // namespace

JournalSettings ReadJournalSettings() {
  JournalSettings settings;
  std::string value;
  settings.enabled = platform::ReadSetting("TAVLIN_JOURNAL", &value) && value == "on";
  settings.interval_ms = kDefaultIntervalMs;
  platform::ReadNumberSetting("TAVLIN_JOURNAL_INTERVAL_MS", 50, 60000, &settings.interval_ms);
  settings.host_name = HostNameOf(platform::ExecutablePath());
  std::string folder;
  if (platform::ReadPathSetting("TAVLIN_JOURNAL_DIR", &folder) && !folder.empty()) {
    // Resolved now: a host that changes its working folder later still
    // finds, and ends, its journal.
    settings.folder = platform::AbsolutePath(folder);
    settings.folder_setting = true;
  } else {
    // Each game its own folder: games never meet each other's journals,
    // nor each other's keys.
    std::string root = DefaultJournalRoot();
    if (!root.empty()) settings.folder = root + platform::kPathSeparator + settings.host_name;
  }
  return settings;
}

std::string HostNameOf(const std::string& executable_path) {
  std::string name = platform::FileNameOf(executable_path);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? "host" : SafeFileNamePart(name);
}

JournalWriter::JournalWriter(Recording& recording, const BoundComponents& components, DiagnosticFn diagnose,
                             JournalSettings settings)
    : recording_(recording),
      components_(components),
      diagnose_(std::move(diagnose)),
      settings_(std::move(settings)),
      block_(kBlockSealSize) {
  recording_.set_observer(this);
}

JournalWriter::~JournalWriter() {
  // The parent's writer thread and locks are not the child's to wait for.
  if (platform::InForkedChild()) return;
  recording_.set_observer(nullptr);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    // Never true when the library unloads: a running writer keeps it
    // loaded. An owner that outlives no library (a test, a tool) waits
    // here for its writer's last block.
    flushed_.wait(lock, [this] { return writer_loops_ == 0; });
  }
  platform::WaitForLibraryThreads();
  // Memory handed over to a writer that never came for it.
  stream_.Consume([](const uint8_t* bytes, size_t length) {
    for (size_t at = 0; at < length; at += StreamChangeLength(bytes + at)) {
      if (bytes[at] == kRetireTag) FreeRetired(bytes + at);
    }
  });
  // An open journal holds lists neither saved nor discarded: it closes
  // with this object and stays for recovery.
}

// In a child of fork() the journal is the parent's: the child's changes
// are let pass, and nothing of the writer's is touched. The observer slot
// stays as it is: whoever observes the recorder ahead of the journal goes
// on seeing the child's changes.
bool JournalWriter::Disowned() { return platform::InForkedChild(); }

// ---- The recorder's side: publish, never wait. ---------------------------------

void JournalWriter::Appended(RecordKind kind, const RecordHead& head, const void*, bool from_file) {
  if (Disowned()) return;
  if (mode_ == Mode::kIdle) {
    // A replay being opened refills the lists; the file it comes from
    // already holds them.
    if (!from_file) StartJournal();
    return;
  }
  if (mode_ == Mode::kOff) return;
  PutAppend(kind, head);
}

void JournalWriter::Cleared(RecordKind kind, ReleasedRecords& released) {
  // A child of fork() has no writer: its records go at once.
  if (Disowned()) return;
  if (Retire(kind, released)) EnsureWriterRuns();
  if (mode_ == Mode::kIdle) return;
  if (AllListsEmpty()) return EndJournal();
  if (mode_ == Mode::kOff) return;
  uint8_t* room = Room(kClearSize);
  if (room != nullptr) Put(EncodeClear(kind, room));
}

// Room for a change in the stream. Whether the journal must stop (its
// writer failed, or fell too far behind) is asked once per chunk of the
// stream or MiB of records, not once per change: the writer discards what
// comes after a failure anyway.
uint8_t* JournalWriter::Room(size_t length) {
  if (!stream_.Fits(length) || referenced_ - referenced_when_asked_ >= kBacklogAskedEvery) {
    referenced_when_asked_ = referenced_;
    if (failed_generation_.load() == ends_put_ || Backlog() > kMaxBacklog) {
      if (failed_generation_.load() != ends_put_) SayOff("its writer fell more than 64 MiB behind");
      PutControl(ChangeTag::kStop);
      return nullptr;
    }
  }
  uint8_t* room = stream_.Reserve(length);
  if (room == nullptr) {
    SayOff("out of memory");
    PutControl(ChangeTag::kStop);
  }
  return room;
}

// The record stays where the list stored it until a clear hands its
// memory to the writer (Retire).
void JournalWriter::PutAppend(RecordKind kind, const RecordHead& record) {
  uint8_t* room = Room(kAppendByAddressSize);
  if (room == nullptr) return;
  room[0] = static_cast<uint8_t>(ChangeTag::kAppend);
  room[1] = static_cast<uint8_t>(kind);
  const RecordHead* address = &record;
  std::memcpy(room + kAppendHeaderSize, &address, sizeof(address));
  referenced_ += kAppendHeaderSize + record.size;
  Put(kAppendByAddressSize);
  last_published_[static_cast<int>(kind)] = &record;
  published_until_[static_cast<int>(kind)] = stream_.Produced();
}

// Records of the list the writer may still read: a share of the memory
// through the last of them goes to the writer, after them; the rest (never
// published, or all read) is left to be freed now. True when the writer
// was handed one.
bool JournalWriter::Retire(RecordKind kind, ReleasedRecords& released) {
  const RecordHead*& last = last_published_[static_cast<int>(kind)];
  uint64_t& until = published_until_[static_cast<int>(kind)];
  bool unread = last != nullptr && until > stream_.Consumed();
  if (unread) HandOver(released, last);
  last = nullptr;
  until = 0;
  return unread;
}

// Only a writer running now will free what it is handed: no thread is
// started and no lock of the journal's taken, since other threads may have
// been ended holding one (process exit); a stream chunk may be allocated,
// as freeing the blocks here would have touched the heap too.
void JournalWriter::Outlived(RecordKind kind, ReleasedRecords& released) {
  if (!Disowned()) Retire(kind, released);
}

// A share of `released` through `last` becomes the writer's. Should the
// stream have no room, the share is let go of, never dropped under the
// writer.
void JournalWriter::HandOver(ReleasedRecords& released, const RecordHead* last) {
  uint8_t* room = stream_.Reserve(kRetireSize);
  std::unique_ptr<ReleasedRecords::Share> share = released.KeepThrough(last);
  if (room == nullptr) {
    share.release();
    return;
  }
  // Counted as a full block each (a block holding one long record is
  // smaller), so that clears while the writer is stalled meet the same
  // 64 MiB rule as records do.
  size_t blocks = released.BlocksThrough(last);
  room[0] = kRetireTag;
  StoreLE32(room + 1, static_cast<uint32_t>(blocks));
  ReleasedRecords::Share* handed = share.release();
  std::memcpy(room + 5, &handed, sizeof(handed));
  referenced_ += blocks * RecordArena::kBlockSize;
  stream_.Publish(kRetireSize);
}

// How far the writer is behind: the records it was told of and has not
// read, the records' memory handed to it and not yet freed, and the rest of
// the stream.
uint64_t JournalWriter::Backlog() const { return stream_.Backlog() + referenced_ - taken_.load(); }

bool JournalWriter::AllListsEmpty() {
  for (RecordKind kind : kSectionOrder) {
    if (recording_.list(kind).count() != 0) return false;
  }
  return true;
}

// The journal's first changes are the lists as they stand, the record
// that starts it included.
void JournalWriter::StartJournal() {
  mode_ = Mode::kActive;
  for (RecordKind kind : kSectionOrder) {
    const RecordList& list = recording_.list(kind);
    for (int32_t i = 0; i < list.count() && mode_ == Mode::kActive; ++i) PutAppend(kind, list.at(i));
  }
}

// The lists were saved or discarded: the journal's file goes now, before
// the host's call returns, while its lock is still held (so no recovery
// can take it in between). What the writer still has of this journal
// goes nowhere.
void JournalWriter::EndJournal() {
  PutControl(ChangeTag::kEnd);
  ++ends_put_;
  mode_ = Mode::kIdle;
  std::lock_guard<std::mutex> lock(file_mutex_);
  ends_done_ = ends_put_;
  if (!file_) return;
  bool removed = file_->RemoveWhileLocked();
  // A name that stays must not bring the game back: emptied, the file
  // holds no block, and recovery removes it.
  bool emptied = !removed && file_->Empty();
  file_.reset();
  if (!removed && !platform::RemoveFile(path_)) {
    diagnose_("Journal: cannot remove " + path_ + ": " + platform::LastErrorText() +
              (emptied ? " (emptied; the next start removes it)" : " (nor empty it)"));
  }
  path_.clear();
}

void JournalWriter::Put(size_t length) {
  stream_.Publish(length);
  EnsureWriterRuns();
}

// Control changes are one byte; the chunk reserve keeps room for them
// whenever memory allows.
void JournalWriter::PutControl(ChangeTag tag) {
  if (tag == ChangeTag::kStop) mode_ = Mode::kOff;
  uint8_t* room = stream_.Reserve(kControlSize);
  if (room == nullptr) return;
  room[0] = static_cast<uint8_t>(tag);
  stream_.Publish(kControlSize);
  EnsureWriterRuns();
}

void JournalWriter::EnsureWriterRuns() {
  if (!WriterRuns() && mode_ == Mode::kActive) mode_ = Mode::kOff;
}

// Starts the writer unless it runs; false when no thread could be started.
bool JournalWriter::WriterRuns() {
  // Orders the change just published before this look at the writer; the
  // writer, ending, makes the heavy barrier between its store and its look.
  platform::LightBarrier();
  if (writer_running_.load() || writer_running_.exchange(true)) return true;
  if (StartWriter()) return true;
  writer_running_ = false;
  return false;
}

// Counted before the thread exists, so that the destructor never misses
// a writer that has not yet begun.
bool JournalWriter::StartWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++writer_loops_;
  }
  if (platform::StartLibraryThread([this] { WriterLoop(); }, "tavlin-journal")) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  --writer_loops_;
  flushed_.notify_all();
  return false;
}

// ---- The writer thread's side. ------------------------------------------------

void JournalWriter::WriterLoop() {
  // Here, not on the recorder's thread: preparing may take milliseconds.
  platform::PrepareHeavyBarrier();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, std::chrono::milliseconds(settings_.interval_ms),
                   [this] { return stopping_ || flushes_asked_ > flushes_done_; });
    uint64_t serving = flushes_asked_;
    bool stopping = stopping_;
    lock.unlock();
    bool took = true;
    try {
      took = WritePending();
    } catch (...) {
      Fail("out of memory");
    }
    lock.lock();
    flushes_done_ = serving;
    flushed_.notify_all();
    if (stopping) break;
    if (took || flushes_asked_ > flushes_done_) continue;
    // Idle: end the thread, unless a change came in meanwhile. Past the
    // barrier, either the recorder's thread sees this store (and starts
    // another writer) or this look sees what it published; without it,
    // a change may have come.
    writer_running_ = false;
    bool ordered = platform::HeavyBarrier();
    if ((ordered && stream_.Backlog() == 0) || writer_running_.exchange(true)) break;
  }
  // The last touch of this object by the thread.
  --writer_loops_;
  flushed_.notify_all();
}

// Nothing thrown leaves a span half taken: a span taken again would free
// its retired blocks twice.
bool JournalWriter::WritePending() {
  bool took = false;
  bool out_of_memory = false;
  stream_.Consume([&](const uint8_t* bytes, size_t length) {
    took = true;
    for (size_t at = 0; at < length; at += StreamChangeLength(bytes + at)) {
      try {
        TakeChange(bytes + at, StreamChangeLength(bytes + at));
      } catch (...) {
        out_of_memory = true;
        StopWriting();
      }
    }
  });
  if (out_of_memory) SayOff("out of memory");
  if (!BlockEmpty() && !discarding_) WriteBlock();
  return took;
}

void JournalWriter::TakeChange(const uint8_t* change, size_t length) {
  if (change[0] == kRetireTag) {
    taken_.fetch_add(RetiredCount(change) * RecordArena::kBlockSize, std::memory_order_relaxed);
    return FreeRetired(change);
  }
  switch (static_cast<ChangeTag>(change[0])) {
    case ChangeTag::kAppend: {
      const RecordHead* record;
      std::memcpy(&record, change + kAppendHeaderSize, sizeof(record));
      taken_.fetch_add(kAppendHeaderSize + record->size, std::memory_order_relaxed);
      if (!discarding_) TakeAppend(static_cast<RecordKind>(change[1]), *record);
      return;
    }
    case ChangeTag::kClear:
      if (discarding_) return;
      // An interval's changes beyond a block's size go in further blocks,
      // each ending between two changes: compressed on this thread alone,
      // in buffers that stay small.
      if (block_.size() + length > kMaxBlockContent) WriteBlock();
      if (!discarding_) block_.insert(block_.end(), change, change + length);
      return;
    case ChangeTag::kStop:
      // What came before is a state the lists did pass through.
      if (!BlockEmpty() && !discarding_) WriteBlock();
      discarding_ = true;
      return;
    case ChangeTag::kEnd:
      // Its file went when the recorder's side ended it.
      ResetBlock();
      discarding_ = false;
      ++ends_taken_;
      return;
  }
}

// The change as the journal holds it, built from the record where the
// list stores it.
void JournalWriter::TakeAppend(RecordKind kind, const RecordHead& record) {
  size_t length = kAppendHeaderSize + record.size;
  if (block_.size() + length > kMaxBlockContent) WriteBlock();
  if (discarding_) return;
  size_t at = block_.size();
  block_.resize(at + length);
  EncodeAppend(kind, record, PayloadOf(record), block_.data() + at);
}

// The buffers are members and never shrink: a steady journal allocates
// nothing per block, and never maps and unmaps large buffers while the
// game's thread may be touching fresh memory.
void JournalWriter::WriteBlock() {
  {
    std::lock_guard<std::mutex> lock(file_mutex_);
    if (ends_taken_ < ends_done_) return Discard();
    if (!file_ && !OpenJournalFile()) return;
  }
  BlockHeader header{sequence_, platform::UnixTime(), static_cast<uint32_t>(block_.size()), 0, 0};
  BlockSeal{journal_id_, header.sequence, header.savedAt}.Encode(block_.data());
  Status sealed =
      Seal(components_, block_.data(), block_.size(), &packed_, &sealed_, kBlockHeaderSize, &header.packedSize);
  ResetBlock();
  if (!sealed.ok()) return Fail("sealing a block failed: " + sealed.message());
  header.sealedSize = static_cast<uint32_t>(sealed_.size() - kBlockHeaderSize);
  header.Encode(sealed_.data());
  std::lock_guard<std::mutex> lock(file_mutex_);
  if (!file_) return Discard();  // ended meanwhile
  if (!file_->Append(sealed_.data(), sealed_.size()) || !file_->Sync()) {
    return Fail("cannot write " + path_ + ": " + platform::LastErrorText());
  }
  ++sequence_;
}

// What is left of a journal that ended goes nowhere.
void JournalWriter::Discard() {
  ResetBlock();
  discarding_ = true;
}

// A block's buffer starts with room for its seal; changes follow.
void JournalWriter::ResetBlock() { block_.resize(kBlockSealSize); }

bool JournalWriter::BlockEmpty() const { return block_.size() <= kBlockSealSize; }

// Opens this journal's file; file_mutex_ is held. A name already taken
// is passed over for the next.
bool JournalWriter::OpenJournalFile() {
  if (!platform::CreateDirectories(settings_.folder)) {
    Fail("cannot create the folder " + settings_.folder + ": " + platform::LastErrorText());
    return false;
  }
  std::unique_ptr<platform::LockedFile> file;
  std::string path;
  for (int attempt = 0; attempt < kNameAttempts && !file; ++attempt) {
    path = settings_.folder + platform::kPathSeparator + settings_.host_name + "-" +
           std::to_string(platform::ProcessId()) + "-" + std::to_string(++files_made_) + kJournalSuffix;
    file = platform::CreateLockedFile(path);
  }
  if (!file) {
    Fail("cannot create a journal in " + settings_.folder + ": " + platform::LastErrorText());
    return false;
  }
  journal_id_ = NewJournalId(files_made_);
  sequence_ = 0;
  uint8_t header[kJournalFileHeaderSize];
  JournalFileHeader{journal_id_}.Encode(header);
  bool written = file->Append(header, sizeof(header)) && file->Sync();
  file_ = std::move(file);
  path_ = path;
  if (!written) Fail("cannot write " + path + ": " + platform::LastErrorText());
  return written;
}

// The journal stops for this recording; the blocks already written stay
// a state the lists passed through, for recovery after a crash.
void JournalWriter::Fail(const std::string& why) {
  StopWriting();
  SayOff(why);
}

void JournalWriter::StopWriting() {
  ResetBlock();
  discarding_ = true;
  failed_generation_ = ends_taken_;
}

// Crash safety being off is said once, with its first reason.
void JournalWriter::SayOff(const std::string& why) {
  if (!said_off_.exchange(true)) diagnose_("Journal off: " + why);
}

void JournalWriter::Flush() {
  uint64_t asked;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    asked = ++flushes_asked_;
  }
  if (!WriterRuns()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.notify_all();
  flushed_.wait(lock, [&] { return flushes_done_ >= asked; });
}

std::string JournalWriter::CurrentPath() {
  std::lock_guard<std::mutex> lock(file_mutex_);
  return path_;
}

}  // namespace tavlin
