#include "replay/replay_reader.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "codec/sealing.h"
#include "platform/env.h"
#include "replay/integrity_trailer.h"
#include "replay/replay_format.h"

namespace tavlin {

namespace {

using Bytes = std::vector<uint8_t>;

// Reads exactly `length` bytes at `offset`, or fails.
bool ReadExactly(platform::ReadableFile& file, uint64_t offset, void* buffer, size_t length) {
  return file.ReadAt(offset, buffer, length) == length;
}

class SectionLoader {
 public:
  SectionLoader(const BoundComponents& components, Recording& recording, platform::ReadableFile& file,
                uint64_t file_size, LoadReport& report)
      : components_(components), recording_(recording), file_(file), file_size_(file_size), report_(report) {}

  // Loads the section at `*offset` holding `count` entries into the list
  // of `kind`, and moves `*offset` past it.
  // The digest of every section whose bytes were read, in file order.
  const std::vector<SectionDigest>& digests() const { return digests_; }

  LoadOutcome Load(RecordKind kind, int32_t count, uint64_t* offset) {
    try {
      Bytes entries;
      LoadOutcome unsealed = Unseal(kind, count, offset, &entries);
      if (unsealed != LoadOutcome::kLoaded) return unsealed;
      return AddEntries(kind, count, entries);
    } catch (const std::exception&) {
      return LoadOutcome::kOutOfMemory;
    }
  }

 private:
  LoadOutcome Unseal(RecordKind kind, int32_t count, uint64_t* offset, Bytes* entries) {
    uint8_t header_bytes[kSectionHeaderSize];
    if (!ReadExactly(file_, *offset, header_bytes, sizeof(header_bytes))) {
      return LoadOutcome::kSectionHeaderUnreadable;
    }
    *offset += kSectionHeaderSize;
    SectionHeader header = SectionHeader::Decode(header_bytes);
    report_.sections.push_back({kind, header.rawSize, header.packedSize, header.sealedSize});
    if (header.rawSize == 0 || header.packedSize == 0 || header.sealedSize == 0) return LoadOutcome::kZeroSectionSize;
    // No buffer larger than the file can back.
    if (*offset > file_size_ || header.sealedSize > file_size_ - *offset) return LoadOutcome::kSectionBeyondFile;
    if (header.packedSize > header.sealedSize) return LoadOutcome::kPackedAboveSealed;
    if (header.rawSize > static_cast<uint64_t>(count) * kMaxEntrySize ||
        header.rawSize > header.packedSize * kMaxExpansion) {
      return LoadOutcome::kRawTooLarge;
    }

    // The section header, then its sealed bytes: what the trailer's digest
    // covers, hashed as read.
    if (header.sealedSize > SIZE_MAX - kSectionHeaderSize) return LoadOutcome::kOutOfMemory;
    Bytes sealed(kSectionHeaderSize + static_cast<size_t>(header.sealedSize));
    std::memcpy(sealed.data(), header_bytes, kSectionHeaderSize);
    if (!ReadExactly(file_, *offset, sealed.data() + kSectionHeaderSize, header.sealedSize)) {
      return LoadOutcome::kSealedUnreadable;
    }
    *offset += header.sealedSize;
    digests_.push_back({kind, {}, false, false});
    digests_.back().hashed = DigestOf(sealed.data(), sealed.size(), digests_.back().digest);

    switch (tavlin::Unseal(components_, sealed.data() + kSectionHeaderSize, header.sealedSize, header.packedSize,
                           header.rawSize, entries)) {
      case UnsealResult::kOpened:
        digests_.back().opened = true;
        return LoadOutcome::kLoaded;
      case UnsealResult::kDecryptFailed:
        return LoadOutcome::kDecryptFailed;
      case UnsealResult::kUncompressFailed:
        break;
    }
    return LoadOutcome::kUncompressFailed;
  }

  LoadOutcome AddEntries(RecordKind kind, int32_t count, const Bytes& entries) {
    size_t position = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (entries.size() - position < kRecordFrameSize) return LoadOutcome::kEntryOutsideSection;
      uint32_t length = LoadLE32(entries.data() + position);
      if (length == 0) return LoadOutcome::kZeroRecordLength;
      position += kRecordFrameSize;
      if (entries.size() - position < length) return LoadOutcome::kEntryOutsideSection;
      Recording::RawResult added = recording_.AddRawRecord(kind, entries.data() + position, length);
      // A record that cannot be stored is skipped; running out of memory
      // is not a reason to drop one silently.
      if (added == Recording::RawResult::kNoMemory) return LoadOutcome::kOutOfMemory;
      if (added != Recording::RawResult::kAppended) report_.skipped.push_back({kind, i, length, added});
      position += length;
    }
    // A valid section holds its records and nothing else; bytes left over
    // mean the header's count and the section disagree.
    return position == entries.size() ? LoadOutcome::kLoaded : LoadOutcome::kSectionNotFilled;
  }

  const BoundComponents& components_;
  Recording& recording_;
  platform::ReadableFile& file_;
  uint64_t file_size_;
  LoadReport& report_;
  std::vector<SectionDigest> digests_;
};

bool HasReplaySuffix(const std::string& path) {
  std::string name = platform::FileNameOf(path);
  size_t suffix_length = std::strlen(kReplaySuffix);
  std::string tail = name.size() < suffix_length ? name : name.substr(name.size() - suffix_length);
  return tail == kReplaySuffix;
}

// Reads the header into the stored header: its first 60 bytes, whatever
// headerSize says beyond them. Sets where the sections start. A header
// shorter than 60 bytes is refused: the stored header would keep bytes of
// whatever was opened before.
LoadOutcome ReadStoredHeader(platform::ReadableFile& file, uint8_t* stored, uint64_t* sections_at) {
  uint8_t header[kReplayHeaderSize];
  if (!ReadExactly(file, 0, header, sizeof(header))) return LoadOutcome::kHeaderUnreadable;
  uint32_t header_size = LoadLE32(header + ReplayHeader::kHeaderSizeAt);
  if (header_size < kReplayHeaderSize) return LoadOutcome::kHeaderTooShort;
  std::memcpy(stored, header, sizeof(header));
  *sections_at = header_size;
  return LoadOutcome::kLoaded;
}

// Loads every section the header states, then checks the file against
// its trailer with the digests taken on the way.
LoadOutcome LoadSections(const BoundComponents& components, platform::ReadableFile& file, uint64_t file_size,
                         Recording& recording, uint8_t* stored_header, LoadReport& report) {
  uint8_t magic[kMagicSize];
  if (!ReadExactly(file, 0, magic, sizeof(magic))) return LoadOutcome::kHeaderUnreadable;
  if (!MagicMatches(magic)) return LoadOutcome::kBadMagic;
  uint64_t offset = 0;
  LoadOutcome header_read = ReadStoredHeader(file, stored_header, &offset);
  if (header_read != LoadOutcome::kLoaded) return header_read;

  ReadSections read{ReplayHeader::Decode(stored_header), {}, false, 0};
  SectionLoader loader(components, recording, file, file_size, report);
  LoadOutcome outcome = LoadOutcome::kLoaded;
  for (RecordKind kind : kSectionOrder) {
    int32_t count = read.header.CountOf(kind);
    if (count < 1) continue;
    outcome = loader.Load(kind, count, &offset);
    if (outcome == LoadOutcome::kLoaded) continue;
    report.failed_section = kind;
    // A zero record length empties everything; any other failure only the
    // failing section's list.
    if (outcome == LoadOutcome::kZeroRecordLength) {
      recording.ClearAll();
    } else {
      recording.ClearList(kind);
    }
    break;
  }
  read.digests = loader.digests();
  read.complete = outcome == LoadOutcome::kLoaded;
  read.end = offset;
  bool trailer_unreadable = false;
  report.integrity = CheckTrailer(components, file, file_size, read, &trailer_unreadable);
  if (trailer_unreadable && outcome == LoadOutcome::kLoaded) {
    // Nothing of a file that could not be checked is kept.
    recording.ClearAll();
    return LoadOutcome::kTrailerUnreadable;
  }
  return outcome;
}

void Tell(ReadProgress* progress, ReadProgress::Step step) {
  if (progress != nullptr) progress->Passed(step);
}

LoadOutcome Load(const BoundComponents& components, const std::string& path, Recording& recording,
                 uint8_t* stored_header, LoadReport& report, FileAccess access, ReadProgress* progress) {
  // A cipher that cannot size a full record's output cannot have sealed one.
  if (components.cipher == nullptr || components.cipher->GetOutputLength(kCipherProbeLength) == 0) {
    return LoadOutcome::kNoCipher;
  }
  Tell(progress, ReadProgress::Step::kCipherBound);
  if (components.compressor == nullptr) return LoadOutcome::kNoCompressor;
  Tell(progress, ReadProgress::Step::kCompressorBound);

  std::unique_ptr<platform::ReadableFile> file =
      access == FileAccess::kShared ? platform::OpenSharedForRead(path) : platform::OpenExclusiveForRead(path);
  if (!file) return LoadOutcome::kCannotOpen;
  Tell(progress, ReadProgress::Step::kFileOpened);
  if (!HasReplaySuffix(path)) return LoadOutcome::kBadName;
  uint64_t file_size = 0;
  if (!file->Size(&file_size)) return LoadOutcome::kCannotOpen;
  if (file_size <= kReplayHeaderSize) return LoadOutcome::kTooShort;

  recording.ClearAll();
  return LoadSections(components, *file, file_size, recording, stored_header, report);
}

Status StatusOf(const LoadReport& report) {
  switch (report.outcome) {
    case LoadOutcome::kLoaded:
      return IntegrityFailed(report.integrity) ? Status::Error(Status::Code::kCorruption, FailureText(report))
                                               : Status::Ok();
    case LoadOutcome::kNoCipher:
    case LoadOutcome::kNoCompressor:
      return Status::Error(Status::Code::kMissingComponent, FailureText(report));
    case LoadOutcome::kCannotOpen:
    case LoadOutcome::kHeaderUnreadable:
    case LoadOutcome::kSectionHeaderUnreadable:
    case LoadOutcome::kSealedUnreadable:
    case LoadOutcome::kTrailerUnreadable:
      return Status::Error(Status::Code::kIOError, FailureText(report));
    case LoadOutcome::kBadName:
      return Status::Error(Status::Code::kInvalidArgument, FailureText(report));
    case LoadOutcome::kOutOfMemory:
      return Status::Error(Status::Code::kNoMemory, FailureText(report));
    default:
      return Status::Error(Status::Code::kCorruption, FailureText(report));
  }
}

}  // namespace

Status ReadReplay(const BoundComponents& components, const std::string& path, Recording& recording,
                  uint8_t* stored_header, LoadReport* report, FileAccess access, ReadProgress* progress) {
  LoadReport local;
  LoadReport& filled = report != nullptr ? *report : local;
  try {
    filled.outcome = Load(components, path, recording, stored_header, filled, access, progress);
  } catch (const std::exception&) {
    // Out of memory outside a section: the lists stay as far as the load
    // had come, as after any failure.
    filled.outcome = LoadOutcome::kOutOfMemory;
  }
  try {
    return StatusOf(filled);
  } catch (const std::exception&) {
    return Status::Error(Status::Code::kNoMemory, "out of memory");  // short enough to need no allocation
  }
}

}  // namespace tavlin
