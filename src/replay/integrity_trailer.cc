#include "replay/integrity_trailer.h"

#include <algorithm>
#include <cstring>

#include "codec/sealing.h"
#include "util/little_endian.h"

namespace tavlin {

namespace {

constexpr size_t kDigestSize = platform::kSha256Size;
// The cipher's room for the largest digest block, bounded whatever a
// component answers.
constexpr uint32_t kMaxSealedBlockSize = 4096;

uint32_t ListCode(RecordKind kind) {
  return kind == RecordKind::kStaticInfo ? 0 : kind == RecordKind::kMsgPlus ? 1 : 2;
}

uint32_t MaxSealedSize(const BoundComponents& components) {
  if (components.cipher == nullptr) return kMaxSealedBlockSize;
  return std::min(components.cipher->GetOutputLength(kMaxDigestBlockSize), kMaxSealedBlockSize);
}

bool MagicAt(const uint8_t* bytes) { return std::memcmp(bytes, kTrailerMagic, kTrailerMagicSize) == 0; }

// Reads within the file's size only, so a short read is a failing
// device, noted in `failed`.
class TrailerReader {
 public:
  TrailerReader(platform::ReadableFile& file, bool* failed) : file_(file), failed_(failed) {}
  bool Read(uint64_t offset, void* buffer, size_t length) {
    if (file_.ReadAt(offset, buffer, length) == length) return true;
    *failed_ = true;
    return false;
  }

 private:
  platform::ReadableFile& file_;
  bool* failed_;
};

// The footer ends the file; bytes added after it leave its magic within a
// trailer's reach of the end. Looks backwards from the end, in the last
// MaxSealedSize + footer bytes after the header, for the magic nearest the
// end, so that no count in the header decides where to look.
bool FindFooter(const BoundComponents& components, TrailerReader& file, uint64_t file_size, uint64_t* footer_at) {
  if (file_size < kReplayHeaderSize + kTrailerFooterSize) return false;
  uint64_t reach = std::min<uint64_t>(file_size - kReplayHeaderSize,
                                      MaxSealedSize(components) + uint64_t{kTrailerFooterSize});
  uint64_t window_start = file_size - reach;
  std::vector<uint8_t> window(static_cast<size_t>(reach));
  if (!file.Read(window_start, window.data(), window.size())) return false;
  // The footer holds 8 bytes before its magic.
  for (size_t at = window.size() - kTrailerFooterSize + 1; at-- > 0;) {
    if (MagicAt(window.data() + at + 8)) {
      *footer_at = window_start + at;
      return true;
    }
  }
  return false;
}

struct SavedDigests {
  uint8_t header[kDigestSize];
  std::vector<SectionDigest> sections;
};

// Parses the plain digest block; false when it is malformed.
bool ParseBlock(const uint8_t* block, uint32_t size, SavedDigests* saved) {
  if (size < kDigestBlockFixedSize || LoadLE32(block) != kTrailerVersion) return false;
  uint32_t count = LoadLE32(block + 4);
  if (count > 3 || size != kDigestBlockFixedSize + count * kDigestEntrySize) return false;
  std::memcpy(saved->header, block + 8, kDigestSize);
  int32_t previous = -1;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = block + kDigestBlockFixedSize + i * kDigestEntrySize;
    uint32_t code = LoadLE32(entry);
    // Each list once, in file order.
    if (code > 2 || static_cast<int32_t>(code) <= previous) return false;
    previous = static_cast<int32_t>(code);
    SectionDigest digest{kSectionOrder[code], {}, true, false};
    std::memcpy(digest.digest, entry + 4, kDigestSize);
    saved->sections.push_back(digest);
  }
  return true;
}

// Reads the footer and opens the digest block; false when either is not
// what a trailer holds. Sets where the trailer starts.
bool OpenTrailer(const BoundComponents& components, TrailerReader& file, uint64_t file_size,
                 uint64_t footer_at, SavedDigests* saved, uint64_t* start) {
  uint8_t footer[kTrailerFooterSize];
  if (!file.Read(footer_at, footer, sizeof(footer))) return false;
  uint32_t sealed_size = LoadLE32(footer);
  if (LoadLE32(footer + 4) != kTrailerVersion || sealed_size == 0 || sealed_size > MaxSealedSize(components) ||
      sealed_size > footer_at - kReplayHeaderSize) {
    return false;
  }
  // Bytes after the footer: the file is not the one saved.
  if (footer_at + kTrailerFooterSize != file_size) return false;
  *start = footer_at - sealed_size;
  std::vector<uint8_t> sealed(sealed_size);
  if (!file.Read(*start, sealed.data(), sealed_size)) return false;
  uint8_t block[kMaxDigestBlockSize];
  uint32_t opened = OpenSealed(components, sealed.data(), sealed_size, block, sizeof(block));
  return opened != 0 && ParseBlock(block, opened, saved);
}

const SectionDigest* FindKind(const std::vector<SectionDigest>& digests, RecordKind kind) {
  for (const SectionDigest& digest : digests) {
    if (digest.kind == kind) return &digest;
  }
  return nullptr;
}

bool SameDigest(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, kDigestSize) == 0; }

// Every section saved against what was read: a list the header no longer
// counts is hidden (its bytes still lie before the trailer: the header was
// altered) or missing (cut out); a saved section read where another
// belongs is missing; different bytes that open under the key were
// swapped in, others altered.
IntegrityState CheckSections(const SavedDigests& saved, const ReadSections& read, uint64_t start) {
  for (const SectionDigest& expected : saved.sections) {
    if (read.header.CountOf(expected.kind) < 1) {
      return read.complete && read.end < start ? IntegrityState::kHeaderAltered : IntegrityState::kSectionMissing;
    }
    const SectionDigest* found = FindKind(read.digests, expected.kind);
    if (found == nullptr) continue;  // not reached
    if (!found->hashed) return IntegrityState::kCheckFailed;
    if (SameDigest(found->digest, expected.digest)) continue;
    for (const SectionDigest& other : saved.sections) {
      if (SameDigest(found->digest, other.digest)) return IntegrityState::kSectionMissing;
    }
    return found->opened ? IntegrityState::kSectionSwapped : IntegrityState::kSectionAltered;
  }
  for (const SectionDigest& digest : read.digests) {
    if (FindKind(saved.sections, digest.kind) == nullptr) return IntegrityState::kHeaderAltered;
  }
  return IntegrityState::kIntact;
}

IntegrityState CheckHeader(TrailerReader& file, const SavedDigests& saved, uint32_t header_size,
                           uint64_t start) {
  // The header cannot reach into the trailer; below that the file backs it.
  if (header_size > start) return IntegrityState::kHeaderAltered;
  std::vector<uint8_t> header(header_size);
  uint8_t digest[kDigestSize];
  if (!file.Read(0, header.data(), header_size) || !DigestOf(header.data(), header_size, digest)) {
    return IntegrityState::kCheckFailed;
  }
  return SameDigest(digest, saved.header) ? IntegrityState::kIntact : IntegrityState::kHeaderAltered;
}

// Sets `*trailer_found` once a footer is found.
IntegrityState Check(const BoundComponents& components, platform::ReadableFile& raw_file, uint64_t file_size,
                     const ReadSections& read, bool* read_failed, bool* trailer_found) {
  TrailerReader file(raw_file, read_failed);
  uint64_t footer_at = 0;
  if (!FindFooter(components, file, file_size, &footer_at)) {
    return read.complete ? IntegrityState::kNoTrailer : IntegrityState::kNotChecked;
  }
  *trailer_found = true;
  SavedDigests saved;
  uint64_t start = 0;
  if (!OpenTrailer(components, file, file_size, footer_at, &saved, &start)) return IntegrityState::kTrailerDamaged;
  IntegrityState sections = CheckSections(saved, read, start);
  if (sections != IntegrityState::kIntact) return sections;
  IntegrityState header = CheckHeader(file, saved, read.header.headerSize, start);
  if (header != IntegrityState::kIntact) return header;
  if (!read.complete) return IntegrityState::kNotChecked;
  // The trailer starts where the last section ends: bytes between them
  // belong to no section saved.
  return start == read.end ? IntegrityState::kIntact : IntegrityState::kSectionAltered;
}

}  // namespace

bool DigestOf(const uint8_t* bytes, size_t length, uint8_t digest[platform::kSha256Size]) {
  return platform::Sha256(bytes, length, digest);
}

Status BuildTrailer(const BoundComponents& components, const uint8_t header_digest[platform::kSha256Size],
                    const std::vector<SectionDigest>& sections, std::vector<uint8_t>* trailer) {
  if (sections.size() > 3) return Status::Error(Status::Code::kInvalidArgument, "more than three sections");
  uint8_t block[kMaxDigestBlockSize];
  StoreLE32(block, kTrailerVersion);
  StoreLE32(block + 4, static_cast<uint32_t>(sections.size()));
  std::memcpy(block + 8, header_digest, kDigestSize);
  uint32_t size = kDigestBlockFixedSize;
  for (const SectionDigest& section : sections) {
    StoreLE32(block + size, ListCode(section.kind));
    std::memcpy(block + size + 4, section.digest, kDigestSize);
    size += kDigestEntrySize;
  }
  trailer->clear();
  Status sealed = SealPacked(components, block, size, trailer, 0);
  if (!sealed.ok()) return sealed.Within("the integrity trailer");
  uint32_t sealed_size = static_cast<uint32_t>(trailer->size());
  trailer->resize(sealed_size + kTrailerFooterSize);
  uint8_t* footer = trailer->data() + sealed_size;
  StoreLE32(footer, sealed_size);
  StoreLE32(footer + 4, kTrailerVersion);
  std::memcpy(footer + 8, kTrailerMagic, kTrailerMagicSize);
  return Status::Ok();
}

IntegrityState CheckTrailer(const BoundComponents& components, platform::ReadableFile& file, uint64_t file_size,
                            const ReadSections& read, bool* read_failed) {
  *read_failed = false;
  bool trailer_found = false;
  IntegrityState state = Check(components, file, file_size, read, read_failed, &trailer_found);
  if (!*read_failed) return state;
  // A trailer that cannot be checked protects nothing: the file fails.
  return trailer_found ? IntegrityState::kCheckFailed : IntegrityState::kNotChecked;
}

}  // namespace tavlin
