#include "replay/replay_reader.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "codec/sealing.h"
#include "platform/env.h"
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
  SectionLoader(CReplayRecorder& recorder, platform::ReadableFile& file, uint64_t file_size, LoadReport& report)
      : recorder_(recorder), components_(recorder.components()), file_(file), file_size_(file_size), report_(report) {}

  // Loads the section at `*offset` holding `count` entries into the list
  // of `kind`, and moves `*offset` past it.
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

    Bytes sealed(header.sealedSize);
    if (!ReadExactly(file_, *offset, sealed.data(), sealed.size())) return LoadOutcome::kSealedUnreadable;
    *offset += header.sealedSize;

    switch (tavlin::Unseal(components_, sealed.data(), header.sealedSize, header.packedSize, header.rawSize, entries)) {
      case UnsealResult::kOpened:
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
      CReplayRecorder::RawResult added = recorder_.AddRawRecord(kind, entries.data() + position, length);
      // A record that cannot be stored is skipped; running out of memory
      // is not a reason to drop one silently.
      if (added == CReplayRecorder::RawResult::kNoMemory) return LoadOutcome::kOutOfMemory;
      if (added != CReplayRecorder::RawResult::kAppended) report_.skipped.push_back({kind, i, length, added});
      position += length;
    }
    // A valid section holds its records and nothing else; bytes left over
    // mean the header's count and the section disagree.
    return position == entries.size() ? LoadOutcome::kLoaded : LoadOutcome::kSectionNotFilled;
  }

  CReplayRecorder& recorder_;
  const BoundComponents& components_;
  platform::ReadableFile& file_;
  uint64_t file_size_;
  LoadReport& report_;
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

LoadOutcome LoadSections(CReplayRecorder& recorder, platform::ReadableFile& file, uint64_t file_size,
                         LoadReport& report) {
  uint8_t magic[kMagicSize];
  if (!ReadExactly(file, 0, magic, sizeof(magic))) return LoadOutcome::kHeaderUnreadable;
  if (!MagicMatches(magic)) return LoadOutcome::kBadMagic;
  uint64_t offset = 0;
  LoadOutcome header_read = ReadStoredHeader(file, recorder.mutable_stored_header(), &offset);
  if (header_read != LoadOutcome::kLoaded) return header_read;

  ReplayHeader header = ReplayHeader::Decode(recorder.stored_header());
  SectionLoader loader(recorder, file, file_size, report);
  for (RecordKind kind : kSectionOrder) {
    int32_t count = header.CountOf(kind);
    if (count < 1) continue;
    LoadOutcome outcome = loader.Load(kind, count, &offset);
    if (outcome == LoadOutcome::kLoaded) continue;
    report.failed_section = kind;
    // A zero record length empties everything; any other failure only the
    // failing section's list.
    if (outcome == LoadOutcome::kZeroRecordLength) {
      recorder.ClearAll();
    } else {
      recorder.ClearList(kind);
    }
    return outcome;
  }
  return LoadOutcome::kLoaded;
}

LoadOutcome Load(CReplayRecorder& recorder, const std::string& path, LoadReport& report) {
  const BoundComponents& components = recorder.components();
  if (recorder.sealed_length() == 0 || components.cipher == nullptr) return LoadOutcome::kNoCipher;
  recorder.Trace("Encrypt DLL Load OK");
  if (components.compressor == nullptr) return LoadOutcome::kNoCompressor;
  recorder.Trace("Zip Module Load OK");

  std::unique_ptr<platform::ReadableFile> file = platform::OpenExclusiveForRead(path);
  if (!file) return LoadOutcome::kCannotOpen;
  recorder.Trace("File Opened Ok!");
  if (!HasReplaySuffix(path)) return LoadOutcome::kBadName;
  uint64_t file_size = 0;
  if (!file->Size(&file_size)) return LoadOutcome::kCannotOpen;
  if (file_size <= kReplayHeaderSize) return LoadOutcome::kTooShort;

  recorder.ClearAll();
  return LoadSections(recorder, *file, file_size, report);
}

}  // namespace

bool LoadReplay(CReplayRecorder& recorder, const std::string& path, LoadReport* report) {
  LoadReport local;
  LoadReport& filled = report != nullptr ? *report : local;
  try {
    filled.outcome = Load(recorder, path, filled);
  } catch (const std::exception&) {
    // Out of memory outside a section: the lists stay as far as the load
    // had come, as after any failure.
    filled.outcome = LoadOutcome::kOutOfMemory;
  }
  return filled.outcome == LoadOutcome::kLoaded;
}

bool OpenReplay(CReplayRecorder& recorder, const std::string& path, uint8_t* header, LoadReport* report) {
  recorder.Trace(path.c_str());
  if (!LoadReplay(recorder, path, report)) return false;
  std::memcpy(header, recorder.stored_header(), kReplayHeaderSize);
  recorder.Trace("Open Ok!");
  return true;
}

}  // namespace tavlin
