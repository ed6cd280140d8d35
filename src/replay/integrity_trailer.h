// The integrity trailer: what ties a replay's header and sections to the
// file they were saved in. Readers of the original format ignore bytes
// after the last section, so it sits there:
//
//   sealed digest block   sealedSize bytes, sealed by the cipher alone
//   footer, 24 bytes      u32 sealedSize, u32 version (1), 16 bytes magic
//                         "TavlinTrailer" and 3 zeros: the file's last bytes
//
// The digest block, plain: u32 version (1), u32 sectionCount, the SHA-256
// of the header bytes [0, headerSize), then per section in file order u32
// list code (0 StaticInfo, 1 MsgPlus, 2 Msg) and the SHA-256 of the
// section's 16-byte header followed by its sealed bytes.
#ifndef TAVLIN_REPLAY_INTEGRITY_TRAILER_H_
#define TAVLIN_REPLAY_INTEGRITY_TRAILER_H_

#include <cstdint>
#include <vector>

#include "codec/component_binding.h"
#include "platform/crypto.h"
#include "platform/env.h"
#include "recorder/record.h"
#include "replay/load_report.h"
#include "replay/replay_format.h"
#include "util/status.h"

namespace tavlin {

constexpr uint32_t kTrailerVersion = 1;
constexpr uint32_t kTrailerFooterSize = 24;
constexpr uint32_t kTrailerMagicSize = 16;
constexpr char kTrailerMagic[kTrailerMagicSize + 1] = "TavlinTrailer\0\0";
constexpr uint32_t kDigestEntrySize = 4 + platform::kSha256Size;
constexpr uint32_t kDigestBlockFixedSize = 8 + platform::kSha256Size;
// Three sections at most: anything larger is refused before it costs memory.
constexpr uint32_t kMaxDigestBlockSize = kDigestBlockFixedSize + 3 * kDigestEntrySize;

struct SectionDigest {
  RecordKind kind;
  uint8_t digest[platform::kSha256Size];
  bool hashed;  // the platform computed it
  bool opened;  // its seal opened: the section came from a file under the key
};

// The SHA-256 of `length` bytes at `bytes`; false when the platform fails.
bool DigestOf(const uint8_t* bytes, size_t length, uint8_t digest[platform::kSha256Size]);

// The trailer for a file whose header bytes hash to `header_digest` and
// whose sections hash to `sections`, sealed with `components`, into
// `*trailer`. Fails when the cipher does.
Status BuildTrailer(const BoundComponents& components, const uint8_t header_digest[platform::kSha256Size],
                    const std::vector<SectionDigest>& sections, std::vector<uint8_t>* trailer);

// What a read found, for the check against the trailer.
struct ReadSections {
  ReplayHeader header;
  std::vector<SectionDigest> digests;  // of every section whose bytes were read, in file order
  bool complete;                       // every section the header states loaded
  uint64_t end;                        // where the last section ended, when complete
};

// Checks the file against its trailer, if it has one. Reads only the
// header, the footer and the small digest block; allocates nothing larger
// than kMaxDigestBlockSize on the file's word beyond the header bytes.
// A read that fails sets `*read_failed` and gives kCheckFailed once a
// footer was found, else kNotChecked; a digest that cannot be computed
// gives kCheckFailed.
IntegrityState CheckTrailer(const BoundComponents& components, platform::ReadableFile& file, uint64_t file_size,
                            const ReadSections& read, bool* read_failed);

}  // namespace tavlin

#endif  // TAVLIN_REPLAY_INTEGRITY_TRAILER_H_
