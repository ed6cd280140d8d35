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
  // Every section loaded, but the trailer could not be read: nothing is
  // kept.
  kTrailerUnreadable,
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

// What the whole-file check found (see the trailer in replay_format.h),
// in the order and with the meanings of the reader library's
// TavlinReplayIntegrity.
enum class IntegrityState {
  kIntact,          // the trailer matches the header and every section
  kNoTrailer,       // an older file: nothing to check against
  kTrailerDamaged,  // a trailer is there but is malformed, does not open
                    // under the key, or bytes follow it
  kHeaderAltered,   // the header is not the one saved
  kSectionMissing,  // a section saved is not in the file
  kSectionAltered,  // a section's bytes differ from those saved and do not
                    // open, or bytes lie between the sections and the trailer
  kSectionSwapped,  // a section that opens, but not the one saved here
  kNotChecked,      // the read stopped before the sections ended
  kCheckFailed,     // a trailer is there, but the file could not be checked
                    // against it (a digest could not be computed, or the
                    // file not read)
};

// Whether a file found so must not be played back: its trailer is there
// and does not match, or could not be checked. A file without one, or one
// whose sections could not be read far enough to check, is judged by its
// load alone.
inline bool IntegrityFailed(IntegrityState state) {
  return state != IntegrityState::kIntact && state != IntegrityState::kNoTrailer &&
         state != IntegrityState::kNotChecked;
}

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
  IntegrityState integrity = IntegrityState::kNotChecked;
  std::vector<SectionSizes> sections;
  std::vector<SkippedRecord> skipped;
};

// Short lower-case explanations, for one-line messages.
const char* Describe(LoadOutcome outcome);
const char* Describe(Recording::RawResult reason);
const char* Describe(IntegrityState state);
// "StaticInfo", "MsgPlus" or "Msg".
const char* KindName(RecordKind kind);

// One line for a failed load: the reason, and the section it concerns;
// then what the whole-file check found when it failed.
// The library's diagnostics and tvr say the same.
std::string FailureText(const LoadReport& report);
// One line for the records a load skipped (report.skipped not empty).
std::string SkippedText(const LoadReport& report);

}  // namespace tavlin

#endif  // TAVLIN_REPLAY_LOAD_REPORT_H_
