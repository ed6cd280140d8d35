#include "replay/replay_reader.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/env.h"
#include "replay/replay_format.h"

namespace tavlin {

namespace {

using Bytes = std::vector<uint8_t>;

enum class SectionResult { kLoaded, kFailed, kZeroRecordLength };

// Reads exactly `length` bytes at `offset`, or fails.
bool ReadExactly(platform::ReadableFile& file, uint64_t offset, void* buffer, size_t length) {
  return file.ReadAt(offset, buffer, length) == length;
}

class SectionLoader {
 public:
  SectionLoader(CReplayRecorder& recorder, platform::ReadableFile& file, uint64_t file_size)
      : recorder_(recorder), components_(recorder.components()), file_(file), file_size_(file_size) {}

  // Loads the section at `*offset` holding `count` entries into the list
  // of `kind`, and moves `*offset` past it.
  SectionResult Load(RecordKind kind, int32_t count, uint64_t* offset) {
    try {
      Bytes entries;
      if (!Unseal(count, offset, &entries)) return SectionResult::kFailed;
      return AddEntries(kind, count, entries);
    } catch (const std::exception&) {
      return SectionResult::kFailed;  // out of memory
    }
  }

 private:
  bool Unseal(int32_t count, uint64_t* offset, Bytes* entries) {
    uint8_t header_bytes[kSectionHeaderSize];
    if (!ReadExactly(file_, *offset, header_bytes, sizeof(header_bytes))) return false;
    *offset += kSectionHeaderSize;
    SectionHeader header = SectionHeader::Decode(header_bytes);
    if (header.rawSize == 0 || header.packedSize == 0 || header.sealedSize == 0) return false;
    // No buffer larger than the file can back.
    if (*offset > file_size_ || header.sealedSize > file_size_ - *offset) return false;
    if (header.packedSize > header.sealedSize) return false;
    if (header.rawSize > static_cast<uint64_t>(count) * kMaxEntrySize) return false;

    Bytes sealed(header.sealedSize);
    if (!ReadExactly(file_, *offset, sealed.data(), sealed.size())) return false;
    *offset += header.sealedSize;

    Bytes packed(header.packedSize);
    uint32_t packed_size = header.packedSize;
    components_.cipher->Decrypt(sealed.data(), header.sealedSize, components_.key.c_str(), packed.data(),
                                &packed_size);
    if (packed_size != header.packedSize) return false;
    Bytes().swap(sealed);

    entries->resize(header.rawSize);
    uint32_t raw_size = header.rawSize;
    components_.compressor->Uncompress(entries->data(), &raw_size, packed.data(), header.packedSize);
    return raw_size == header.rawSize;
  }

  SectionResult AddEntries(RecordKind kind, int32_t count, const Bytes& entries) {
    size_t position = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (entries.size() - position < kRecordFrameSize) return SectionResult::kFailed;
      uint32_t length = LoadLE32(entries.data() + position);
      if (length == 0) return SectionResult::kZeroRecordLength;
      position += kRecordFrameSize;
      if (entries.size() - position < length) return SectionResult::kFailed;
      // A record that cannot be stored is skipped; running out of memory
      // is not a reason to drop one silently.
      if (recorder_.AddRawRecord(kind, entries.data() + position, length) ==
          CReplayRecorder::RawResult::kNoMemory) {
        return SectionResult::kFailed;
      }
      position += length;
    }
    return SectionResult::kLoaded;
  }

  CReplayRecorder& recorder_;
  const BoundComponents& components_;
  platform::ReadableFile& file_;
  uint64_t file_size_;
};

bool HasReplaySuffix(const std::string& path) {
  std::string name = platform::FileNameOf(path);
  size_t suffix_length = std::strlen(kReplaySuffix);
  std::string tail = name.size() < suffix_length ? name : name.substr(name.size() - suffix_length);
  return tail == kReplaySuffix;
}

// Reads the header into the stored header: its first headerSize bytes, at
// most 60. Returns where the sections start.
bool ReadStoredHeader(platform::ReadableFile& file, uint8_t* stored, uint64_t* sections_at) {
  uint8_t size_bytes[4];
  if (!ReadExactly(file, ReplayHeader::kHeaderSizeAt, size_bytes, sizeof(size_bytes))) return false;
  uint32_t header_size = LoadLE32(size_bytes);
  size_t kept = header_size < kReplayHeaderSize ? header_size : kReplayHeaderSize;
  uint8_t header[kReplayHeaderSize];
  if (!ReadExactly(file, 0, header, kept)) return false;
  std::memcpy(stored, header, kept);
  *sections_at = header_size;
  return true;
}

}  // namespace

bool LoadReplay(CReplayRecorder& recorder, const std::string& path) {
  const BoundComponents& components = recorder.components();
  if (recorder.sealed_length() == 0 || components.cipher == nullptr) return false;
  recorder.Trace("Encrypt DLL Load OK");
  if (components.compressor == nullptr) return false;
  recorder.Trace("Zip Module Load OK");

  std::unique_ptr<platform::ReadableFile> file = platform::OpenExclusiveForRead(path);
  if (!file) return false;
  recorder.Trace("File Opened Ok!");
  uint64_t file_size = 0;
  if (!HasReplaySuffix(path) || !file->Size(&file_size) || file_size <= kReplayHeaderSize) return false;

  recorder.ClearAll();
  uint8_t magic[kMagicSize];
  if (!ReadExactly(*file, 0, magic, sizeof(magic)) || !MagicMatches(magic)) return false;
  uint64_t offset = 0;
  if (!ReadStoredHeader(*file, recorder.mutable_stored_header(), &offset)) return false;

  ReplayHeader header = ReplayHeader::Decode(recorder.stored_header());
  SectionLoader loader(recorder, *file, file_size);
  const struct {
    RecordKind kind;
    int32_t count;
  } sections[] = {{RecordKind::kStaticInfo, header.staticInfoCount},
                  {RecordKind::kMsgPlus, header.msgPlusCount},
                  {RecordKind::kMsg, header.msgCount}};
  for (const auto& section : sections) {
    if (section.count < 1) continue;
    switch (loader.Load(section.kind, section.count, &offset)) {
      case SectionResult::kLoaded:
        break;
      case SectionResult::kFailed:
        recorder.list(section.kind).Clear();
        return false;
      case SectionResult::kZeroRecordLength:
        recorder.ClearAll();
        return false;
    }
  }
  return true;
}

bool OpenReplay(CReplayRecorder& recorder, const std::string& path, uint8_t* header) {
  recorder.Trace(path.c_str());
  if (!LoadReplay(recorder, path)) return false;
  std::memcpy(header, recorder.stored_header(), kReplayHeaderSize);
  recorder.Trace("Open Ok!");
  return true;
}

}  // namespace tavlin
