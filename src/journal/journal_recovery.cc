#include "journal/journal_recovery.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codec/sealing.h"
#include "journal/journal_format.h"
#include "platform/env.h"
#include "replay/replay_writer.h"

namespace tavlin {

namespace {

class SilentTrace final : public TraceSink {
 public:
  void Trace(const char*) override {}
};

// Recovery stamps nothing; a recovered replay is dated by its last block.
class RecoveryClock final : public Clock {
 public:
  uint32_t TickCount() override { return 1; }
  uint32_t UnixTime() override { return saved_at; }
  uint32_t saved_at = 0;
};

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
bool ApplyChanges(const uint8_t* bytes, size_t length, CReplayRecorder& recorder) {
  while (length > 0) {
    size_t change = ChangeLength(bytes, length);
    if (change == 0) return false;
    RecordKind kind;
    switch (static_cast<ChangeTag>(bytes[0])) {
      case ChangeTag::kAppend:
        DecodeKind(bytes[1], &kind);
        if (recorder.AddRawRecord(kind, bytes + kAppendHeaderSize, static_cast<uint32_t>(change - kAppendHeaderSize)) !=
            CReplayRecorder::RawResult::kAppended) {
          return false;
        }
        break;
      case ChangeTag::kClear:
        DecodeKind(bytes[1], &kind);
        recorder.ClearList(kind);
        break;
      default:
        return false;
    }
    bytes += change;
    length -= change;
  }
  return true;
}

// Opens one block: its content, unsealed, into `content`; false when it
// fails its seal or sizes.
bool OpenBlock(const BoundComponents& components, const BlockHeader& header, const uint8_t* sealed,
               std::vector<uint8_t>* content) {
  if (header.packedSize == 0 || header.packedSize > header.sealedSize || header.rawSize < kBlockSealSize ||
      header.rawSize > static_cast<uint64_t>(header.packedSize) * kMaxExpansion) {
    return false;
  }
  content->resize(header.rawSize);
  return Unseal(components, sealed, header.sealedSize, header.packedSize, content) == UnsealResult::kOpened;
}

// Counts the blocks that follow `offset` by their headers alone.
uint32_t CountBlocksFrom(const uint8_t* bytes, size_t size, size_t offset) {
  uint32_t count = 0;
  while (offset < size) {
    ++count;
    BlockHeader header;
    if (size - offset < kBlockHeaderSize || !BlockHeader::Decode(bytes + offset, &header)) break;
    offset += kBlockHeaderSize + static_cast<size_t>(header.sealedSize);
  }
  return count;
}

std::string JournalHostName(const std::string& file_name) {
  // <host>-<pid>-<n>.tvj
  std::string name = file_name.substr(0, file_name.size() - std::strlen(kJournalSuffix));
  for (int dashes = 0; dashes < 2; ++dashes) {
    size_t dash = name.rfind('-');
    if (dash == std::string::npos) break;
    name.resize(dash);
  }
  return SafeFileNamePart(name);
}

// `<host>-<stamp>`, or with "-2", "-3", ... when a replay of that name
// is already in `out_folder`.
std::string UnusedReplayBase(const std::string& out_folder, const std::string& host, uint32_t saved_at) {
  std::vector<std::string> taken;
  platform::ListFiles(out_folder, &taken);
  std::string base = host + "-" + FormatUtcStamp(saved_at);
  std::string candidate = base;
  for (int n = 2; std::find(taken.begin(), taken.end(), candidate + kReplaySuffix) != taken.end(); ++n) {
    candidate = base + "-" + std::to_string(n);
  }
  return out_folder + platform::kPathSeparator + candidate;
}

RecoveredJournal RecoverOne(const std::string& folder, const std::string& name, const std::string& out_folder,
                            const BoundComponents& components, bool dry_run) {
  RecoveredJournal result;
  result.journal = name;
  std::string path = folder + platform::kPathSeparator + name;
  std::vector<uint8_t> bytes;
  {
    // The lock fails while the journal's own process lives.
    std::unique_ptr<platform::ReadableFile> file = platform::OpenExclusiveForRead(path);
    uint64_t size = 0;
    if (!file || !file->Size(&size)) {
      result.outcome = RecoveredJournal::Outcome::kLive;
      return result;
    }
    bytes.resize(static_cast<size_t>(size));
    if (file->ReadAt(0, bytes.data(), bytes.size()) != bytes.size()) return result;
  }
  RecoveryClock clock;
  SilentTrace trace;
  CReplayRecorder recorder(clock, trace, components);
  result.contents = ReadJournal(bytes.data(), bytes.size(), recorder);
  // Not a journal of ours, or not all of it could be read: left alone.
  if (!result.contents.header_ok || result.contents.out_of_memory) return result;
  for (size_t i = 0; i < 3; ++i) result.counts[i] = recorder.list(kSectionOrder[i]).count();
  const RecordHead* last_msg = recorder.list(RecordKind::kMsg).tail();
  result.duration = last_msg == nullptr ? 0 : last_msg->stamp;

  if (recorder.list(RecordKind::kMsg).count() == 0 && recorder.list(RecordKind::kMsgPlus).count() == 0) {
    result.outcome = RecoveredJournal::Outcome::kEmpty;
    if (!dry_run) platform::RemoveFile(path);
    return result;
  }
  std::string base = UnusedReplayBase(out_folder, JournalHostName(name), result.contents.last_block_time);
  result.replay = base + kReplaySuffix;
  if (dry_run) {
    result.outcome = RecoveredJournal::Outcome::kWouldRecover;
    return result;
  }
  // The replay is flushed and in place before SaveReplay returns true.
  clock.saved_at = result.contents.last_block_time;
  if (!platform::CreateDirectories(out_folder) || !SaveReplay(recorder, base)) return result;
  platform::RemoveFile(path);
  result.outcome = RecoveredJournal::Outcome::kRecovered;
  return result;
}

}  // namespace

JournalContents ReadJournal(const uint8_t* bytes, size_t size, CReplayRecorder& recorder) {
  JournalContents contents;
  JournalFileHeader file_header;
  if (size < kJournalFileHeaderSize || !JournalFileHeader::Decode(bytes, &file_header)) return contents;
  contents.header_ok = true;
  const BoundComponents& components = recorder.components();
  size_t offset = kJournalFileHeaderSize;
  std::vector<uint8_t> content;
  while (offset < size) {
    BlockHeader header;
    bool whole = size - offset >= kBlockHeaderSize && BlockHeader::Decode(bytes + offset, &header) &&
                 header.sealedSize <= size - offset - kBlockHeaderSize;
    if (!whole) {
      contents.dropped_reason = "torn";
      contents.dropped_blocks = CountBlocksFrom(bytes, size, offset);
      break;
    }
    bool good = header.sequence == contents.good_blocks &&
                OpenBlock(components, header, bytes + offset + kBlockHeaderSize, &content);
    if (good) {
      BlockSeal seal = BlockSeal::Decode(content.data());
      good = seal.journalId == file_header.journalId && seal.sequence == header.sequence &&
             seal.savedAt == header.savedAt;
    }
    // A block counts only when all its changes apply: the lists must
    // never stand where no block left them.
    if (good) good = ChangesValid(content.data() + kBlockSealSize, content.size() - kBlockSealSize);
    if (good && !ApplyChanges(content.data() + kBlockSealSize, content.size() - kBlockSealSize, recorder)) {
      contents.out_of_memory = true;
      break;
    }
    if (!good) {
      contents.dropped_reason = "altered";
      contents.dropped_blocks = CountBlocksFrom(bytes, size, offset);
      break;
    }
    ++contents.good_blocks;
    contents.last_block_time = header.savedAt;
    offset += kBlockHeaderSize + header.sealedSize;
  }
  return contents;
}

std::string RecoveredFolderOf(const std::string& journal_folder) {
  return journal_folder + platform::kPathSeparator + "recovered";
}

std::vector<RecoveredJournal> RecoverJournals(const std::string& folder, const std::string& out_folder,
                                              const BoundComponents& components, bool dry_run,
                                              const std::atomic<bool>* stop) {
  std::vector<RecoveredJournal> results;
  std::vector<std::string> names;
  if (!platform::ListFiles(folder, &names)) return results;
  for (const std::string& name : names) {
    if (stop != nullptr && stop->load()) break;
    size_t suffix = std::strlen(kJournalSuffix);
    if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kJournalSuffix) != 0) continue;
    results.push_back(RecoverOne(folder, name, out_folder, components, dry_run));
  }
  return results;
}

}  // namespace tavlin
