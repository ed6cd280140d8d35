/*
 * Implements tvr scan, which prints one JSON object per replay found under the inputs. ScanHeader
 * repeats the reader's checks on the header, the ones made before any section is read. When verify
 * is set and the header pass left no error, ScanWhole opens the whole file through ReplaySession
 * and replaces the error with its own verdict. ScanLine turns the ScanResult into the output line.
 * The run succeeds only when every file ends with an empty error and the file search was complete.
 */
#include <cstdio>
#include <memory>
#include <new>

#include "archive_walk.h"
#include "commands.h"
#include "platform/env.h"
#include "replay/load_report.h"
#include "replay/replay_format.h"
#include "replay_session.h"
#include "text_format.h"

namespace tavlin {
namespace tvr {

namespace {

// What a scan finds of one file.
struct ScanResult {
  // has_size and has_header record whether size and header were actually read. ScanLine prints
  // null for the fields of any that were not.
  uint64_t size = 0;
  bool has_size = false;
  bool has_header = false;
  ReplayHeader header = {};
  // This stays kNotChecked unless ScanWhole ran.
  IntegrityState integrity = IntegrityState::kNotChecked;
  std::string error;  // empty when the file read whole
};

// kNotChecked, and any value not named in the switch, both fall through to "not-checked".
const char* IntegrityName(IntegrityState state) {
  switch (state) {
    case IntegrityState::kIntact:
      return "intact";
    case IntegrityState::kNoTrailer:
      return "no-trailer";
    case IntegrityState::kTrailerDamaged:
      return "trailer-damaged";
    case IntegrityState::kHeaderAltered:
      return "header-altered";
    case IntegrityState::kSectionMissing:
      return "section-missing";
    case IntegrityState::kSectionAltered:
      return "section-altered";
    case IntegrityState::kSectionSwapped:
      return "section-swapped";
    case IntegrityState::kCheckFailed:
      return "check-failed";
    case IntegrityState::kNotChecked:
      break;
  }
  return "not-checked";
}

// The header alone, with the checks the reader makes of it before any
// section: the name, the size, the magic and the header's own size.
void ScanHeader(const std::string& path, ScanResult* result) {
  // Each failed check below sets a failure outcome. The final comparison against kLoaded decides
  // whether an error text is produced at all.
  LoadReport report;
  // Shared, so that other readers of the file (another scan, a viewer)
  // never make a good file look unreadable.
  std::unique_ptr<platform::ReadableFile> file = platform::OpenSharedForRead(path);
  uint8_t bytes[kReplayHeaderSize];
  if (!file || !file->Size(&result->size)) {
    report.outcome = LoadOutcome::kCannotOpen;
  } else {
    // The size is known from here on, so it is reported even when a later check fails.
    result->has_size = true;
    std::string name = platform::FileNameOf(path);
    // This is the suffix length without its terminating NUL. A name shorter than that fails before
    // compare could index before its start.
    size_t suffix = sizeof(kReplaySuffix) - 1;
    if (name.size() < suffix || name.compare(name.size() - suffix, suffix, kReplaySuffix) != 0) {
      report.outcome = LoadOutcome::kBadName;
    } else if (result->size <= kReplayHeaderSize) {
      report.outcome = LoadOutcome::kTooShort;
    } else if (file->ReadAt(0, bytes, sizeof(bytes)) != sizeof(bytes)) {
      report.outcome = LoadOutcome::kHeaderUnreadable;
    } else if (!MagicMatches(bytes)) {
      report.outcome = LoadOutcome::kBadMagic;
    } else {
      result->header = ReplayHeader::Decode(bytes);
      result->has_header = true;
      // The header's own size field may not claim less than the fixed header it was read from.
      if (result->header.headerSize < kReplayHeaderSize) report.outcome = LoadOutcome::kHeaderTooShort;
    }
  }
  if (report.outcome != LoadOutcome::kLoaded) result->error = tavlin::FailureText(report);
}

// The whole file, as OpenRepFile reads it: every section, its seal, and
// the integrity trailer when there is one.
void ScanWhole(const std::string& path, ScanResult* result) {
  ReplaySession session;
  bool loaded = session.Open(path);
  const LoadReport& report = session.report();
  result->integrity = report.integrity;
  // A load that succeeded but skipped sections still counts as an error. Only a complete load
  // leaves the error empty.
  if (!loaded) {
    result->error = session.FailureText();
  } else if (!report.skipped.empty()) {
    result->error = SkippedText(report);
  } else {
    result->error.clear();
  }
}

// A field whose value was never read prints as JSON null rather than as 0.
std::string Number(bool known, uint64_t value) { return known ? std::to_string(value) : "null"; }

std::string ScanLine(const std::string& path, const ScanResult& r) {
  const ReplayHeader& h = r.header;
  bool k = r.has_header;
  std::string line = "{\"path\":" + JsonString(path) + ",\"size\":" + Number(r.has_size, r.size);
  line += ",\"staticInfo\":" + (k ? std::to_string(h.staticInfoCount) : "null");
  line += ",\"msgPlus\":" + (k ? std::to_string(h.msgPlusCount) : "null");
  line += ",\"msg\":" + (k ? std::to_string(h.msgCount) : "null");
  line += ",\"duration\":" + Number(k, h.duration);
  line += ",\"savedAt\":" + Number(k, h.savedAt);
  line += ",\"savedAtUtc\":" + (k ? JsonString(FormatUtc(h.savedAt)) : "null");
  line += ",\"integrity\":" + JsonString(IntegrityName(r.integrity));
  // ok is derived only from whether error is empty, so ok and error never disagree.
  line += std::string(",\"ok\":") + (r.error.empty() ? "true" : "false");
  line += ",\"error\":" + (r.error.empty() ? "null" : JsonString(r.error));
  return line + "}\n";
}

}  // namespace

int RunScan(const Args& args) {
  ArchiveOptions options;
  std::string problem = ParseArchiveArgs(args, true, &options);
  if (!problem.empty()) return Fail("scan: " + problem + " (see tvr scan --help)");
  std::vector<std::string> paths;
  bool incomplete = false;
  if (!FindReplays(options.inputs, &paths, &incomplete)) return kExitUsage;
  // Each call handles the path at index i and sets ok from whether that file's result carries an
  // error.
  bool all_ok = RunInOrder(paths.size(), options.jobs, "scanned", [&](size_t i, bool* ok) {
    ScanResult result;
    try {
      ScanHeader(paths[i], &result);
      if (options.verify && result.error.empty()) ScanWhole(paths[i], &result);
    } catch (const std::bad_alloc&) {
      result.error = "out of memory";
    }
    *ok = result.error.empty();
    return TextOutput(ScanLine(paths[i], result));
  });
  // A search that could not list every input fails the run even when every scanned file is fine.
  return all_ok && !incomplete ? kExitOk : kExitFailed;
}

}  // namespace tvr
}  // namespace tavlin
