#include "journal/journal_recovery.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "codec/sealing.h"
#include "journal/journal_format.h"
#include "platform/env.h"
#include "replay/replay_format.h"
#include "replay/replay_writer.h"
#include "util/file_names.h"
#include "util/utc_time.h"

namespace tavlin {

namespace {

// Whether a block's changes are all whole and valid, so that applying
// them cannot stop halfway: a record whose length passes ChangeLength is
// one AddRawRecord takes.
bool ChangesValid(const uint8_t* bytes, size_t length) {
  while (length > 0) {
    size_t change = ChangeLength(bytes, length);
    ChangeTag tag = static_cast<ChangeTag>(bytes[0]);
    if (change == 0 || (tag != ChangeTag::kAppend && tag != ChangeTag::kClear)) return false;
    bytes += change;
    length -= change;
  }
  return true;
}

// Applies one block's checked changes; false only when memory runs out.
bool ApplyChanges(const uint8_t* bytes, size_t length, Recording& recording) {
  while (length > 0) {
    size_t change = ChangeLength(bytes, length);
    if (change == 0) return false;
    RecordKind kind;
    switch (static_cast<ChangeTag>(bytes[0])) {
      case ChangeTag::kAppend:
        DecodeKind(bytes[1], &kind);
        if (recording.AddRawRecord(kind, bytes + kAppendHeaderSize,
                                   static_cast<uint32_t>(change - kAppendHeaderSize)) !=
            Recording::RawResult::kAppended) {
          return false;
        }
        break;
      case ChangeTag::kClear:
        DecodeKind(bytes[1], &kind);
        recording.ClearList(kind);
        break;
      default:
        return false;
    }
    bytes += change;
    length -= change;
  }
  return true;
}

// The bytes of records each list holds, by RecordKind, as blocks apply.
struct HeldBytes {
  uint64_t by_kind[3] = {};
  uint64_t Total() const { return by_kind[0] + by_kind[1] + by_kind[2]; }
};

// Whether a block's checked changes keep every list within a replay's
// section and all of them within `budget` at every step; if so `held`
// becomes what they hold afterwards.
bool FitsBudget(const uint8_t* bytes, size_t length, uint64_t budget, HeldBytes* held) {
  HeldBytes after = *held;
  while (length > 0) {
    size_t change = ChangeLength(bytes, length);
    RecordKind kind;
    DecodeKind(bytes[1], &kind);
    uint64_t& list = after.by_kind[static_cast<int>(kind)];
    list = static_cast<ChangeTag>(bytes[0]) == ChangeTag::kAppend ? list + (change - kAppendHeaderSize) : 0;
    if (list > kMaxSectionRawSize || after.Total() > budget) return false;
    bytes += change;
    length -= change;
  }
  *held = after;
  return true;
}

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

// A journal held in memory, for the fuzzer and tests.
class BytesFile final : public platform::ReadableFile {
 public:
  BytesFile(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  bool Size(uint64_t* size) override {
    *size = size_;
    return true;
  }
  size_t ReadAt(uint64_t offset, void* buffer, size_t length) override {
    if (offset >= size_) return 0;
    size_t count = std::min<uint64_t>(length, size_ - offset);
    std::memcpy(buffer, bytes_ + offset, count);
    return count;
  }

 private:
  const uint8_t* bytes_;
  size_t size_;
};

enum class BlockRead { kWhole, kTorn, kAltered, kUnreadable };

// The header of the block at `offset`, and whether the block is whole, the
// file ending inside it, or states a size no writer produces.
BlockRead ReadBlockHeader(platform::ReadableFile& file, uint64_t size, uint64_t offset, BlockHeader* header) {
  if (size - offset < kBlockHeaderSize) return BlockRead::kTorn;
  uint8_t bytes[kBlockHeaderSize];
  if (file.ReadAt(offset, bytes, sizeof(bytes)) != sizeof(bytes)) return BlockRead::kUnreadable;
  if (!BlockHeader::Decode(bytes, header)) return BlockRead::kTorn;
  if (header->sealedSize > kMaxBlockSealedSize) return BlockRead::kAltered;
  return header->sealedSize <= size - offset - kBlockHeaderSize ? BlockRead::kWhole : BlockRead::kTorn;
}

// Reads and opens one whole block: its content, unsealed, into `content`.
// Every size is checked against the writer's bounds before allocating.
BlockRead OpenBlock(platform::ReadableFile& file, uint64_t at, const BoundComponents& components,
                    const BlockHeader& header, std::vector<uint8_t>* sealed, std::vector<uint8_t>* content) {
  if (header.packedSize == 0 || header.packedSize > header.sealedSize || header.rawSize < kBlockSealSize ||
      header.rawSize > kMaxBlockRawSize || header.rawSize > static_cast<uint64_t>(header.packedSize) * kMaxExpansion) {
    return BlockRead::kAltered;
  }
  sealed->resize(header.sealedSize);
  if (file.ReadAt(at, sealed->data(), sealed->size()) != sealed->size()) return BlockRead::kUnreadable;
  return Unseal(components, sealed->data(), header.sealedSize, header.packedSize, header.rawSize, content) ==
                 UnsealResult::kOpened
             ? BlockRead::kWhole
             : BlockRead::kAltered;
}

// Counts the blocks that follow `offset` by their headers alone.
uint32_t CountBlocksFrom(platform::ReadableFile& file, uint64_t size, uint64_t offset, const std::atomic<bool>* stop) {
  uint32_t count = 0;
  BlockHeader header;
  while (offset < size && !Stopped(stop)) {
    ++count;
    if (ReadBlockHeader(file, size, offset, &header) != BlockRead::kWhole) break;
    offset += kBlockHeaderSize + static_cast<uint64_t>(header.sealedSize);
  }
  return count;
}

bool EndsWith(const std::string& text, const char* end) {
  size_t length = std::strlen(end);
  return text.size() > length && text.compare(text.size() - length, length, end) == 0;
}

// The host of a journal named `<host>-<pid>-<n>.tvj` (or set aside as
// `<host>-<pid>-<n>.failed.tvj`); the whole stem for a name of another form.
std::string HostOf(const std::string& file_name) {
  const char* suffix = EndsWith(file_name, kSetAsideSuffix) ? kSetAsideSuffix : kJournalSuffix;
  std::string host = file_name.substr(0, file_name.size() - std::strlen(suffix));
  size_t last = host.rfind('-');
  size_t before = last == std::string::npos || last == 0 ? std::string::npos : host.rfind('-', last - 1);
  if (before != std::string::npos) host.resize(before);
  return host;
}

char FoldCase(char c) {
  return platform::kNamesIgnoreCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Executable names, whose case counts only where file names' case does.
bool SameHost(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

// `<host>-<stamp>-<id>`: the journal's own, so that a rerun finds the
// replay an earlier recovery of the same journal put in place, and a
// journal of a reused name (pids repeat) never takes it for its own.
std::string ReplayBaseOf(const std::string& journal_name, uint32_t saved_at, uint64_t journal_id) {
  char id[17];
  std::snprintf(id, sizeof(id), "%016llx", static_cast<unsigned long long>(journal_id));
  return SafeFileNamePart(HostOf(journal_name)) + "-" + FormatUtcStamp(saved_at) + "-" + id;
}

// Whether `size` bytes (fewer than a header) are where a journal's header
// starts: a file cut between its creation and its first sync.
bool StartsAsJournalHeader(const uint8_t* bytes, size_t size) {
  uint8_t expected[kJournalFileHeaderSize] = {};
  JournalFileHeader{0}.Encode(expected);
  size_t fixed = 24;  // magic, version and the reserved word; then the id
  return std::memcmp(bytes, expected, std::min(size, fixed)) == 0;
}

// Makes the folder replays go to when missing: the one the user gave as
// asked, the journal folder's own for its owner alone and never a link.
bool MakeOutFolder(const std::string& out_folder, const RecoveryOptions& options) {
  return options.out_folder.empty() ? platform::CreateOwnFolder(out_folder) : platform::CreateDirectories(out_folder);
}

class JournalRecovery {
 public:
  JournalRecovery(const std::string& folder, const BoundComponents& components, const RecoveryOptions& options)
      : folder_(folder), components_(components), options_(options) {}

  // False when the journal went meanwhile (another recovery took it) or
  // the recovery stopped: nothing to report.
  bool Recover(const std::string& name, RecoveredJournal* result) {
    result->journal = name;
    std::string path = folder_ + platform::kPathSeparator + name;
    // Held from here until the journal is removed or left: the lock fails
    // while its own process lives, or while another recovery holds it.
    platform::OpenFailure failure;
    std::unique_ptr<platform::ReadableFile> file = platform::OpenExclusiveForRemoval(path, &failure);
    if (!file) {
      switch (failure) {
        case platform::OpenFailure::kInUse:
          return Keep(result, RecoveredJournal::Outcome::kLive);
        case platform::OpenFailure::kGone:
          return false;
        case platform::OpenFailure::kNotFile:
          return Keep(result, RecoveredJournal::Outcome::kNotJournal);
        case platform::OpenFailure::kOther:
          break;
      }
      return Fail(result, "it cannot be opened: " + platform::LastErrorText());
    }
    bool report;
    try {
      report = RecoverHeld(name, *file, result);
    } catch (const std::exception&) {
      // Out of memory, or a size this target cannot hold.
      report = Fail(result, "out of memory");
    }
    if (report && result->outcome == RecoveredJournal::Outcome::kFailed && options_.set_aside_failures &&
        !options_.dry_run) {
      SetAside(name, *file, result);
    }
    return report;
  }

 private:
  bool RecoverHeld(const std::string& name, platform::ReadableFile& file, RecoveredJournal* result) {
    uint64_t size = 0;
    if (!file.Size(&size)) return Fail(result, "its size cannot be read");
    if (size < kJournalFileHeaderSize) return Unfinished(file, size, result);

    Recording recording;
    result->contents = ReadJournal(file, size, components_, recording, options_.stop, options_.max_record_bytes);
    const JournalContents& contents = result->contents;
    if (contents.stopped) return false;
    if (!contents.header_ok) return Keep(result, RecoveredJournal::Outcome::kNotJournal);
    if (contents.unreadable) return Fail(result, "it cannot be read: " + platform::LastErrorText());
    if (contents.out_of_memory) return Fail(result, "out of memory");
    if (contents.over_budget) {
      return Fail(result, options_.max_record_bytes < kMaxSectionRawSize
                              ? "its records need more than the " + std::to_string(options_.max_record_bytes >> 20) +
                                    " MiB this recovery may hold: recover it with tvr recover"
                              : std::string("a list of its records is larger than a replay can hold"));
    }
    if (contents.good_blocks == 0 && std::strcmp(contents.dropped_reason, "altered") == 0) {
      return Keep(result, RecoveredJournal::Outcome::kSealedElsewhere);
    }
    for (size_t i = 0; i < 3; ++i) result->counts[i] = recording.list(kSectionOrder[i]).count();
    const RecordHead* last_msg = recording.list(RecordKind::kMsg).tail();
    result->duration = last_msg == nullptr ? 0 : last_msg->stamp;
    if (recording.list(RecordKind::kMsg).count() == 0 && recording.list(RecordKind::kMsgPlus).count() == 0) {
      return Discard(file, result);
    }

    std::string out_folder = options_.out_folder.empty() ? RecoveredFolderOf(folder_) : options_.out_folder;
    std::string base =
        out_folder + platform::kPathSeparator + ReplayBaseOf(name, contents.last_block_time, contents.journal_id);
    result->replay = base + kReplaySuffix;
    if (options_.dry_run) return Keep(result, RecoveredJournal::Outcome::kWouldRecover);
    if (!MakeOutFolder(out_folder, options_)) {
      return Fail(result, "the folder " + out_folder + " cannot be made, or is a link");
    }
    // Only this journal gives this name: when it exists, an earlier
    // recovery put it in place and ended before removing the journal.
    if (!platform::PathExists(result->replay)) {
      if (Stopped(options_.stop)) return false;
      // A recovered replay is dated by its last block.
      SaveOptions private_file;
      private_file.owner_only = true;
      Status saved = WriteReplay(recording, components_, result->replay, contents.last_block_time, private_file);
      if (!saved.ok()) return Fail(result, saved.message());
    }
    if (!file.RemoveWhileHeld()) {
      return Fail(result, "its replay is in place but it cannot be removed: " + platform::LastErrorText());
    }
    return Keep(result, RecoveredJournal::Outcome::kRecovered);
  }

  static bool Keep(RecoveredJournal* result, RecoveredJournal::Outcome outcome) {
    result->outcome = outcome;
    return true;
  }

  static bool Fail(RecoveredJournal* result, std::string why) {
    result->why = std::move(why);
    return Keep(result, RecoveredJournal::Outcome::kFailed);
  }

  // Renames a failed journal, still held, so that a start skips it.
  void SetAside(const std::string& name, platform::ReadableFile& file, RecoveredJournal* result) {
    if (EndsWith(name, kSetAsideSuffix)) return;
    std::string aside = name.substr(0, name.size() - std::strlen(kJournalSuffix)) + kSetAsideSuffix;
    if (file.RenameWhileHeld(folder_ + platform::kPathSeparator + aside)) result->set_aside = aside;
  }

  // Nothing to save: removed, still held, unless this is a dry run.
  bool Discard(platform::ReadableFile& file, RecoveredJournal* result) {
    if (!options_.dry_run && !file.RemoveWhileHeld()) {
      return Fail(result, "it holds nothing to save but cannot be removed: " + platform::LastErrorText());
    }
    return Keep(result, RecoveredJournal::Outcome::kEmpty);
  }

  // A file shorter than a journal's header: an unfinished journal when
  // its bytes start one, else not ours.
  bool Unfinished(platform::ReadableFile& file, uint64_t size, RecoveredJournal* result) {
    uint8_t bytes[kJournalFileHeaderSize];
    size_t length = static_cast<size_t>(size);
    if (file.ReadAt(0, bytes, length) != length) return Fail(result, "it cannot be read: " + platform::LastErrorText());
    if (!StartsAsJournalHeader(bytes, length)) return Keep(result, RecoveredJournal::Outcome::kNotJournal);
    return Discard(file, result);
  }

  const std::string& folder_;
  const BoundComponents& components_;
  const RecoveryOptions& options_;
};

}  // namespace

JournalContents ReadJournal(platform::ReadableFile& file, uint64_t size, const BoundComponents& components,
                            Recording& recording, const std::atomic<bool>* stop, uint64_t max_record_bytes) {
  JournalContents contents;
  uint8_t file_header_bytes[kJournalFileHeaderSize];
  JournalFileHeader file_header;
  if (size < kJournalFileHeaderSize) return contents;
  if (file.ReadAt(0, file_header_bytes, sizeof(file_header_bytes)) != sizeof(file_header_bytes)) {
    contents.unreadable = true;
    return contents;
  }
  if (!JournalFileHeader::Decode(file_header_bytes, &file_header)) return contents;
  contents.header_ok = true;
  contents.journal_id = file_header.journalId;
  HeldBytes held;
  uint64_t offset = kJournalFileHeaderSize;
  std::vector<uint8_t> sealed, content;
  while (offset < size) {
    if (Stopped(stop)) {
      contents.stopped = true;
      break;
    }
    BlockHeader header;
    BlockRead read = ReadBlockHeader(file, size, offset, &header);
    if (read == BlockRead::kWhole) {
      read = header.sequence == contents.good_blocks
                 ? OpenBlock(file, offset + kBlockHeaderSize, components, header, &sealed, &content)
                 : BlockRead::kAltered;
    }
    if (read == BlockRead::kWhole) {
      BlockSeal seal = BlockSeal::Decode(content.data());
      bool sealed_here = seal.journalId == file_header.journalId && seal.sequence == header.sequence &&
                         seal.savedAt == header.savedAt;
      // A block counts only when all its changes apply: the lists must
      // never stand where no block left them.
      if (!sealed_here || !ChangesValid(content.data() + kBlockSealSize, content.size() - kBlockSealSize)) {
        read = BlockRead::kAltered;
      }
    }
    if (read == BlockRead::kUnreadable) {
      contents.unreadable = true;
      break;
    }
    if (read != BlockRead::kWhole) {
      contents.dropped_reason = read == BlockRead::kTorn ? "torn" : "altered";
      contents.dropped_blocks = CountBlocksFrom(file, size, offset, stop);
      break;
    }
    if (!FitsBudget(content.data() + kBlockSealSize, content.size() - kBlockSealSize, max_record_bytes, &held)) {
      contents.over_budget = true;
      break;
    }
    if (!ApplyChanges(content.data() + kBlockSealSize, content.size() - kBlockSealSize, recording)) {
      contents.out_of_memory = true;
      break;
    }
    ++contents.good_blocks;
    contents.last_block_time = header.savedAt;
    offset += kBlockHeaderSize + static_cast<uint64_t>(header.sealedSize);
  }
  return contents;
}

JournalContents ReadJournal(const uint8_t* bytes, size_t size, const BoundComponents& components,
                            Recording& recording) {
  BytesFile file(bytes, size);
  return ReadJournal(file, size, components, recording);
}

std::string RecoveredFolderOf(const std::string& journal_folder) {
  return journal_folder + platform::kPathSeparator + "recovered";
}

std::vector<RecoveredJournal> RecoverJournals(const std::string& folder, const BoundComponents& components,
                                              const RecoveryOptions& options) {
  std::vector<RecoveredJournal> results;
  std::vector<std::string> names;
  if (!platform::ListFiles(folder, &names)) return results;
  JournalRecovery recovery(folder, components, options);
  for (const std::string& name : names) {
    if (Stopped(options.stop)) break;
    if (!EndsWith(name, kJournalSuffix)) continue;
    if (options.set_aside_failures && EndsWith(name, kSetAsideSuffix)) continue;
    if (!options.host.empty() && !SameHost(HostOf(name), options.host)) continue;
    RecoveredJournal result;
    if (!recovery.Recover(name, &result)) continue;
    results.push_back(std::move(result));
  }
  return results;
}

}  // namespace tavlin
