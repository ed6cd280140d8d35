#include "replay/replay_writer.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "codec/sealing.h"
#include "platform/env.h"
#include "replay/integrity_trailer.h"
#include "replay/load_report.h"
#include "replay/replay_format.h"

namespace tavlin {

namespace {

using Bytes = std::vector<uint8_t>;

// The section as the file holds it: `bytes` is its 16-byte header, then
// its sealed bytes.
struct SealedSection {
  RecordKind kind;
  SectionHeader header;
  Bytes bytes;

  // States the sizes, the sealed one as `bytes` holds it, in the header.
  void EncodeHeader(uint32_t raw_size, uint32_t packed_size) {
    header = SectionHeader{raw_size, packed_size, static_cast<uint32_t>(bytes.size() - kSectionHeaderSize)};
    header.Encode(bytes.data());
  }
};

// A list this short is staged and compressed whole beside other lists:
// the memory that takes at once stays small.
constexpr uint64_t kShortList = 1u << 20;

// Seals one list's entries, compressed ahead where `ahead` can give them,
// else staged and compressed now, but only when they are at most
// `stage_at_most` bytes. False, with nothing done, when they were not.
bool SealList(const BoundComponents& components, RecordKind kind, const RecordList& list, CompressAhead* ahead,
              uint64_t stage_at_most, SealedSection* section, Status* status) {
  // Sized in 64 bits before anything is allocated: a section's sizes are
  // 32-bit in the file, and on a 32-bit build a larger sum would wrap.
  uint64_t raw_size = EntriesSize(list);
  if (raw_size > kMaxSectionRawSize) {
    *status = Status::Error(Status::Code::kTooLarge, "larger than the 4 GiB a section can hold");
    return true;
  }
  Bytes packed;
  if (ahead != nullptr && ahead->Section(kind, raw_size, CompressCapacity(raw_size), &packed)) {
    *status = SealPacked(components, packed.data(), static_cast<uint32_t>(packed.size()), &section->bytes,
                         kSectionHeaderSize);
    if (status->ok()) section->EncodeHeader(static_cast<uint32_t>(raw_size), static_cast<uint32_t>(packed.size()));
    return true;
  }
  if (raw_size > stage_at_most) return false;
  Bytes staged = EncodeEntries(list, raw_size);
  uint32_t packed_size = 0;
  *status = Seal(components, staged.data(), staged.size(), &packed, &section->bytes, kSectionHeaderSize, &packed_size);
  if (status->ok()) section->EncodeHeader(static_cast<uint32_t>(raw_size), packed_size);
  return true;
}

// Seals every list. Compressed ahead, what is left of a list is one
// thread's work (its last chunk), and so is a short list whole: these are
// sealed side by side. A long list compressed now (without compressing
// ahead, or where it gave up) spreads over every processor and stages a
// copy of its entries on its own: such lists go one after another.
Status SealLists(const Recording& recording, const BoundComponents& components, CompressAhead* ahead,
                 std::vector<SealedSection>* sections) {
  std::vector<Status> sealed(sections->size());
  std::vector<char> done(sections->size(), 0);
  if (ahead != nullptr) {
    platform::RunInParallel(sections->size(), platform::ProcessorCount(), [&](size_t i) {
      SealedSection& section = (*sections)[i];
      done[i] =
          SealList(components, section.kind, recording.list(section.kind), ahead, kShortList, &section, &sealed[i]);
    });
  }
  for (size_t i = 0; i < sections->size(); ++i) {
    SealedSection& section = (*sections)[i];
    if (!done[i])
      SealList(components, section.kind, recording.list(section.kind), nullptr, UINT64_MAX, &section, &sealed[i]);
    if (!sealed[i].ok()) return sealed[i].Within(std::string("the ") + KindName(section.kind) + " section");
  }
  return Status::Ok();
}

// The trailer that ties `header_bytes` and `sections` to this file.
Status SealTrailer(const BoundComponents& components, const uint8_t* header_bytes,
                   const std::vector<SealedSection>& sections, Bytes* trailer) {
  uint8_t header_digest[platform::kSha256Size];
  std::vector<SectionDigest> digests;
  bool hashed = DigestOf(header_bytes, kReplayHeaderSize, header_digest);
  for (const SealedSection& section : sections) {
    digests.push_back({section.kind, {}, true, true});
    hashed = hashed && DigestOf(section.bytes.data(), section.bytes.size(), digests.back().digest);
  }
  if (!hashed) return Status::Error(Status::Code::kComponentFailed, "the system's SHA-256 failed");
  return BuildTrailer(components, header_digest, digests, trailer);
}

Status WriteFailed(const std::string& path) {
  return Status::Error(Status::Code::kIOError,
                       "cannot write the new file for " + path + ": " + platform::LastErrorText());
}

Status FlushFailed(const std::string& path) {
  return Status::Error(Status::Code::kIOError,
                       "cannot flush the new file for " + path + " to disk: " + platform::LastErrorText());
}

// The header and the sections, flushed: most of the file, written while
// the trailer is sealed. The system's words are taken on the thread that
// met the failure.
Status WriteSections(platform::ReplacementFile& file, const std::string& path, const uint8_t* header_bytes,
                     const std::vector<SealedSection>& sections) {
  bool written = file.Append(header_bytes, kReplayHeaderSize);
  for (const SealedSection& section : sections) {
    written = written && file.Append(section.bytes.data(), section.bytes.size());
  }
  if (!written) return WriteFailed(path);
  return file.Sync() ? Status::Ok() : FlushFailed(path);
}

// Writes the file in one step; a failure says which step, the path and the
// operating system's words. The trailer, which needs the sections' digests,
// is sealed on another processor while the sections are written.
Status WriteReplayFile(const std::string& path, const BoundComponents& components, const uint8_t* header_bytes,
                       const std::vector<SealedSection>& sections, bool owner_only) {
  // Removed on every path that does not put it in place.
  std::unique_ptr<platform::ReplacementFile> file = platform::CreateReplacement(path, owner_only);
  if (!file)
    return Status::Error(Status::Code::kIOError,
                         "cannot create a new file for " + path + ": " + platform::LastErrorText());
  Bytes trailer;
  Status written;
  Status trailer_sealed;
  platform::RunInParallel(2, platform::ProcessorCount(), [&](size_t task) {
    if (task == 0) {
      written = WriteSections(*file, path, header_bytes, sections);
    } else {
      trailer_sealed = SealTrailer(components, header_bytes, sections, &trailer);
    }
  });
  if (!written.ok()) return written;
  if (!trailer_sealed.ok()) return trailer_sealed;
  if (!file->Append(trailer.data(), trailer.size())) return WriteFailed(path);
  if (!file->Sync()) return FlushFailed(path);
  if (!file->Commit())
    return Status::Error(Status::Code::kIOError,
                         "cannot put the new file in place of " + path + ": " + platform::LastErrorText());
  return Status::Ok();
}

ReplayHeader BuildHeader(const Recording& recording, uint32_t saved_at) {
  ReplayHeader header;
  std::memset(header.magic, 0, sizeof(header.magic));
  std::memcpy(header.magic, kReplayMagic, std::strlen(kReplayMagic));
  header.headerSize = kReplayHeaderSize;
  header.staticInfoCount = recording.list(RecordKind::kStaticInfo).count();
  header.msgPlusCount = recording.list(RecordKind::kMsgPlus).count();
  header.msgCount = recording.list(RecordKind::kMsg).count();
  const RecordHead* last_msg = recording.list(RecordKind::kMsg).tail();
  header.duration = last_msg == nullptr ? 0 : last_msg->stamp;
  header.savedAt = saved_at;
  return header;
}

}  // namespace

Status WriteReplay(const Recording& recording, const BoundComponents& components, const std::string& path,
                   uint32_t saved_at, const SaveOptions& options, uint32_t* last_sealed_size) {
  if (recording.list(RecordKind::kMsg).count() == 0 && recording.list(RecordKind::kMsgPlus).count() == 0) {
    return Status::Error(Status::Code::kInvalidArgument, "there is no Msg or MsgPlus record to save");
  }
  if (components.cipher == nullptr)
    return Status::Error(Status::Code::kMissingComponent, "no cipher component is bound");
  if (components.compressor == nullptr) {
    return Status::Error(Status::Code::kMissingComponent, "no compressor component is bound");
  }
  try {
    ReplayHeader header = BuildHeader(recording, saved_at);
    std::vector<SealedSection> sections;
    for (RecordKind kind : kSectionOrder) {
      if (recording.list(kind).count() == 0) continue;
      sections.emplace_back();
      sections.back().kind = kind;
    }
    Status sealed = SealLists(recording, components, options.ahead, &sections);
    if (!sealed.ok()) return sealed;
    uint8_t header_bytes[kReplayHeaderSize];
    header.Encode(header_bytes);
    Status written = WriteReplayFile(path, components, header_bytes, sections, options.owner_only);
    if (!written.ok()) return written;
    if (last_sealed_size != nullptr) *last_sealed_size = sections.back().header.sealedSize;
  } catch (const std::exception&) {
    return Status::Error(Status::Code::kNoMemory, "out of memory");
  }
  return Status::Ok();
}

}  // namespace tavlin
