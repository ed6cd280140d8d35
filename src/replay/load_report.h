// What a load found, for tools that explain a replay file: the outcome,
// the sizes of each section header read, and every record skipped.
#ifndef TAVLIN_REPLAY_LOAD_REPORT_H_
#define TAVLIN_REPLAY_LOAD_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "recorder/recording.h"

namespace tavlin {

enum class LoadOutcome {
  kLoaded,
  // Refused before the lists are touched.
  kNoCipher,
  kNoCompressor,
  kCannotOpen,
  kBadName,
  kTooShort,
  // Refused after the lists were cleared.
  kBadMagic,
  kHeaderUnreadable,
  kHeaderTooShort,
  // A section failed; LoadReport::failed_section names it. Every outcome
  // from here on counts as a section's (FailedInSection).
  kSectionHeaderUnreadable,
  kZeroSectionSize,
  kSectionBeyondFile,
  kPackedAboveSealed,
  kRawTooLarge,
  kSealedUnreadable,
  kDecryptFailed,
  kUncompressFailed,
  kEntryOutsideSection,
  kSectionNotFilled,
  kZeroRecordLength,
  kOutOfMemory,
};

// Whether `outcome` came from reading a section, so that
// LoadReport::failed_section names where: the header was read and kept.
// Running out of memory counts, wherever it happened.
inline bool FailedInSection(LoadOutcome outcome) { return outcome >= LoadOutcome::kSectionHeaderUnreadable; }

struct SectionSizes {
  RecordKind kind;
  uint32_t rawSize;
  uint32_t packedSize;
  uint32_t sealedSize;
};

struct SkippedRecord {
  RecordKind kind;
  int32_t entry;  // position in its section
  uint32_t length;
  Recording::RawResult reason;
};

struct LoadReport {
  LoadOutcome outcome = LoadOutcome::kLoaded;
  RecordKind failed_section = RecordKind::kMsg;
  std::vector<SectionSizes> sections;
  std::vector<SkippedRecord> skipped;
};

// Short lower-case explanations, for one-line messages.
const char* Describe(LoadOutcome outcome);
const char* Describe(Recording::RawResult reason);
// "StaticInfo", "MsgPlus" or "Msg".
const char* KindName(RecordKind kind);

// One line for a failed load: the reason, and the section it concerns.
// The library's diagnostics and tvr say the same.
std::string FailureText(const LoadReport& report);
// One line for the records a load skipped (report.skipped not empty).
std::string SkippedText(const LoadReport& report);

}  // namespace tavlin

#endif  // TAVLIN_REPLAY_LOAD_REPORT_H_
