/*
 * Turns load and integrity results into the short lines that tools print. The three Describe
 * overloads and KindName map enum values to fixed text, and each falls back to a final return for
 * values outside its switch. FailureText puts these together into one line: the load outcome, the
 * failing section's name when the outcome is a section failure, and a failed whole-file check.
 * SkippedText sums up the skipped records by counting them and describing only the first.
 */
#include "replay/load_report.h"

namespace tavlin {

const char* Describe(LoadOutcome outcome) {
  switch (outcome) {
    case LoadOutcome::kLoaded:
      return "ok";
    case LoadOutcome::kNoCipher:
      return "no cipher component";
    case LoadOutcome::kNoCompressor:
      return "no compressor component";
    case LoadOutcome::kCannotOpen:
      return "cannot open the file (missing, unreadable or in use)";
    case LoadOutcome::kBadName:
      return "bad name: it does not end in .tvr";
    case LoadOutcome::kTooShort:
      return "too short: a replay file has more than 60 bytes";
    case LoadOutcome::kBadMagic:
      return "bad magic: not a replay file";
    case LoadOutcome::kHeaderUnreadable:
      return "the header cannot be read";
    case LoadOutcome::kHeaderTooShort:
      return "headerSize is below 60: no replay file has a shorter header";
    case LoadOutcome::kTrailerUnreadable:
      return "the integrity trailer could not be read";
    case LoadOutcome::kSectionHeaderUnreadable:
      return "the file ends inside the section header";
    case LoadOutcome::kZeroSectionSize:
      return "a section size is 0";
    case LoadOutcome::kSectionBeyondFile:
      return "the sealed size runs past the end of the file";
    case LoadOutcome::kPackedAboveSealed:
      return "the packed size exceeds the sealed size";
    case LoadOutcome::kRawTooLarge:
      return "the raw size exceeds what its records can fill";
    case LoadOutcome::kSealedUnreadable:
      return "the sealed bytes cannot be read";
    case LoadOutcome::kDecryptFailed:
      return "decryption failed (damaged, altered, or sealed under another key)";
    case LoadOutcome::kUncompressFailed:
      return "decompression did not give the raw size";
    case LoadOutcome::kEntryOutsideSection:
      return "an entry runs past the end of the section";
    case LoadOutcome::kSectionNotFilled:
      return "the records do not fill the section";
    case LoadOutcome::kZeroRecordLength:
      return "a record length is 0";
    case LoadOutcome::kOutOfMemory:
      return "out of memory";
  }
  // Reached only for a value that matches no enumerator, such as an integer cast to LoadOutcome.
  return "unknown";
}

const char* Describe(Recording::RawResult reason) {
  switch (reason) {
    case Recording::RawResult::kAppended:
      return "appended";
    case Recording::RawResult::kNoHead:
      return "shorter than a record head";
    case Recording::RawResult::kTooLong:
      return "longer than 1296 bytes";
    case Recording::RawResult::kSizeMismatch:
      return "size field differs from the frame";
    case Recording::RawResult::kNoMemory:
      return "out of memory";
  }
  return "unknown";
}

// Any kind other than kMsg or kMsgPlus, including kStaticInfo, falls through to the final return
// and is named "StaticInfo".
const char* KindName(RecordKind kind) {
  switch (kind) {
    case RecordKind::kMsg:
      return "Msg";
    case RecordKind::kMsgPlus:
      return "MsgPlus";
    case RecordKind::kStaticInfo:
      break;
  }
  return "StaticInfo";
}

const char* Describe(IntegrityState state) {
  switch (state) {
    case IntegrityState::kIntact:
      return "intact";
    case IntegrityState::kNoTrailer:
      return "no trailer: an older file";
    case IntegrityState::kTrailerDamaged:
      return "integrity trailer damaged";
    case IntegrityState::kHeaderAltered:
      return "header altered since it was saved";
    case IntegrityState::kSectionMissing:
      return "a section saved is missing";
    case IntegrityState::kSectionAltered:
      return "a section altered since it was saved";
    case IntegrityState::kSectionSwapped:
      return "a section swapped in from another file";
    case IntegrityState::kCheckFailed:
      return "integrity trailer present but the file could not be checked against it";
    // kNotChecked shares its text with the fallback, so any value outside the enum also reads as
    // not checked.
    case IntegrityState::kNotChecked:
      break;
  }
  return "integrity not checked: the file could not be read far enough";
}

std::string FailureText(const LoadReport& report) {
  // A load that succeeded but whose trailer did not match reports only the check: kLoaded with
  // kSectionAltered gives "whole-file check failed: a section altered since it was saved".
  if (report.outcome == LoadOutcome::kLoaded && IntegrityFailed(report.integrity)) {
    return std::string("whole-file check failed: ") + Describe(report.integrity);
  }
  std::string text = Describe(report.outcome);
  // Section failures are prefixed with the section's name: kDecryptFailed in Msg gives "section
  // Msg: decryption failed (...)".
  if (FailedInSection(report.outcome)) {
    text = std::string("section ") + KindName(report.failed_section) + ": " + text;
  }
  // A failed load can also carry a failed check, and that is appended after a semicolon.
  if (IntegrityFailed(report.integrity)) text += std::string("; whole-file check failed: ") + Describe(report.integrity);
  return text;
}

std::string SkippedText(const LoadReport& report) {
  // The caller must ensure skipped is not empty, because front() needs an element.
  const SkippedRecord& first = report.skipped.front();
  // Three skipped, the first being Msg entry 7 of length 1400 with kTooLong, gives "3 records
  // skipped: Msg entry 7 (length 1400) longer than 1296 bytes, and others".
  std::string text = std::to_string(report.skipped.size()) + " record" + (report.skipped.size() == 1 ? "" : "s") +
                     " skipped: " + KindName(first.kind) + " entry " + std::to_string(first.entry) + " (length " +
                     std::to_string(first.length) + ") " + Describe(first.reason);
  if (report.skipped.size() > 1) text += ", and others";
  return text;
}

}  // namespace tavlin
