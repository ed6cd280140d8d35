#include "replay/replay_writer.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "codec/sealing.h"
#include "platform/env.h"
#include "replay/load_report.h"
#include "replay/replay_format.h"

namespace tavlin {

namespace {

using Bytes = std::vector<uint8_t>;

struct SealedSection {
  SectionHeader header;
  Bytes sealed;
};

// Seals one list's entries, compressed ahead where `ahead` can give them,
// else staged and compressed now. Returns null, or why not.
const char* SealList(const BoundComponents& components, RecordKind kind, const RecordList& list,
                     CompressAhead* ahead, SealedSection* section) {
  // Sized in 64 bits before anything is allocated: a section's sizes are
  // 32-bit in the file, and on a 32-bit build a larger sum would wrap.
  uint64_t raw_size = EntriesSize(list);
  if (raw_size > kMaxSectionRawSize) return "larger than the 4 GiB a section can hold";
  Bytes packed;
  if (ahead != nullptr && ahead->Section(kind, raw_size, CompressCapacity(raw_size), &packed)) {
    if (const char* failed =
            SealPacked(components, packed.data(), static_cast<uint32_t>(packed.size()), &section->sealed, 0)) {
      return failed;
    }
    section->header = SectionHeader{static_cast<uint32_t>(raw_size), static_cast<uint32_t>(packed.size()),
                                    static_cast<uint32_t>(section->sealed.size())};
    return nullptr;
  }
  Bytes staged = EncodeEntries(list, raw_size);
  uint32_t packed_size = 0;
  if (const char* failed = Seal(components, staged.data(), staged.size(), &packed, &section->sealed, 0, &packed_size)) {
    return failed;
  }
  section->header = SectionHeader{static_cast<uint32_t>(staged.size()), packed_size,
                                  static_cast<uint32_t>(section->sealed.size())};
  return nullptr;
}

// Empty, or why the file could not be written: the step, the path and the
// operating system's words.
std::string WriteReplayFile(const std::string& path, const ReplayHeader& header,
                            const std::vector<SealedSection>& sections, bool owner_only) {
  uint8_t header_bytes[kReplayHeaderSize];
  header.Encode(header_bytes);
  // Removed on every path that does not put it in place.
  std::unique_ptr<platform::ReplacementFile> file = platform::CreateReplacement(path, owner_only);
  if (!file) return "cannot create a new file for " + path + ": " + platform::LastErrorText();
  bool written = file->Append(header_bytes, sizeof(header_bytes));
  for (const SealedSection& section : sections) {
    uint8_t section_bytes[kSectionHeaderSize];
    section.header.Encode(section_bytes);
    written = written && file->Append(section_bytes, sizeof(section_bytes)) &&
              file->Append(section.sealed.data(), section.sealed.size());
  }
  if (!written) return "cannot write the new file for " + path + ": " + platform::LastErrorText();
  if (!file->Sync()) return "cannot flush the new file for " + path + " to disk: " + platform::LastErrorText();
  if (!file->Commit()) return "cannot put the new file in place of " + path + ": " + platform::LastErrorText();
  return std::string();
}

ReplayHeader BuildHeader(CReplayRecorder& recorder) {
  ReplayHeader header;
  std::memset(header.magic, 0, sizeof(header.magic));
  std::memcpy(header.magic, kReplayMagic, std::strlen(kReplayMagic));
  header.headerSize = kReplayHeaderSize;
  header.staticInfoCount = recorder.list(RecordKind::kStaticInfo).count();
  header.msgPlusCount = recorder.list(RecordKind::kMsgPlus).count();
  header.msgCount = recorder.list(RecordKind::kMsg).count();
  const RecordHead* last_msg = recorder.list(RecordKind::kMsg).tail();
  header.duration = last_msg == nullptr ? 0 : last_msg->stamp;
  header.savedAt = recorder.UnixTime();
  return header;
}

}  // namespace

bool SaveReplay(CReplayRecorder& recorder, const std::string& name, std::string* why, const SaveOptions& options) {
  std::string ignored;
  std::string& reason = why != nullptr ? *why : ignored;
  recorder.Trace("Save Replay!");
  try {
    // The name as the host wrote it; inside, paths are UTF-8.
    recorder.Trace(platform::InHostCodePage(name).c_str());
  } catch (const std::exception&) {
    reason = "out of memory";
    return false;
  }
  if (recorder.list(RecordKind::kMsg).count() == 0 && recorder.list(RecordKind::kMsgPlus).count() == 0) {
    reason = "there is no Msg or MsgPlus record to save";
    return false;
  }
  const BoundComponents& components = recorder.components();
  if (components.cipher == nullptr || components.compressor == nullptr) {
    reason = components.cipher == nullptr ? "no cipher component is bound" : "no compressor component is bound";
    return false;
  }
  try {
    ReplayHeader header = BuildHeader(recorder);
    std::vector<SealedSection> sections;
    for (RecordKind kind : kSectionOrder) {
      const RecordList& list = recorder.list(kind);
      if (list.count() == 0) continue;
      sections.emplace_back();
      if (const char* failed = SealList(components, kind, list, options.ahead, &sections.back())) {
        reason = std::string("the ") + KindName(kind) + " section: " + failed;
        return false;
      }
    }
    reason = WriteReplayFile(name + kReplaySuffix, header, sections, options.owner_only);
    if (!reason.empty()) return false;
    recorder.set_sealed_length(sections.back().header.sealedSize);
  } catch (const std::exception&) {
    reason = "out of memory";
    return false;
  }
  recorder.ClearAll();
  return true;
}

}  // namespace tavlin
