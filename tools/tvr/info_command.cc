/*
 * Opens each named file as a replay session and prints its header, the sizes of each section, the
 * cipher and compressor in use, the integrity result and, when the file did not load, why. Files
 * that fail through a missing component or cannot be opened are reported by OpenOrFail and move
 * on, setting status kExitUsage. Other failures still print all that is known, reading the header
 * straight from disk when the session could not give it. The status then becomes kExitFailed, but
 * never replaces an earlier kExitUsage.
 */
#include <cstdio>
#include <memory>

#include "commands.h"
#include "platform/env.h"
#include "replay_session.h"
#include "text_format.h"

namespace tavlin {
namespace tvr {

namespace {

// The magic as text, anything unprintable shown as '.'.
std::string MagicText(const ReplayHeader& header) {
  // Takes the first 12 magic bytes and turns any byte outside printable ASCII (0x20 to 0x7e) into
  // '.', so a damaged magic cannot send control characters to the terminal.
  std::string text(header.magic, header.magic + 12);
  for (char& c : text) {
    if (c < 0x20 || c > 0x7e) c = '.';
  }
  return text;
}

void PrintHeader(const ReplayHeader& header, const std::string& path) {
  std::printf("%s\n", path.c_str());
  std::printf("  magic         %s\n", MagicText(header).c_str());
  std::printf("  headerSize    %u\n", header.headerSize);
  std::printf("  staticInfo    %d records\n", header.staticInfoCount);
  std::printf("  msgPlus       %d records\n", header.msgPlusCount);
  std::printf("  msg           %d records\n", header.msgCount);
  std::printf("  duration      %s (%u ms)\n", FormatDuration(header.duration).c_str(), header.duration);
  std::printf("  savedAt       %s (%u)\n", FormatUtc(header.savedAt).c_str(), header.savedAt);
}

// Each section's sizes, and for a damaged file its state: opened, failed
// and why, or not read.
void PrintSections(ReplaySession& session, const ReplayHeader& header, bool loaded) {
  const LoadReport& report = session.report();
  for (const SectionSizes& section : report.sections) {
    // A packed size of zero gives ratio 0.00 instead of a division by zero; raw 4000 and packed
    // 1000 give 4.00.
    double ratio = section.packedSize == 0 ? 0.0 : static_cast<double>(section.rawSize) / section.packedSize;
    std::printf("  section %-10s raw %u  packed %u  sealed %u  ratio %.2f", KindName(section.kind), section.rawSize,
                section.packedSize, section.sealedSize, ratio);
    if (!loaded) {
      // Only the section named by report.failed_section is marked failed, and only when
      // FailedInSection accepts the outcome; every other listed section was opened.
      bool failed = FailedInSection(report.outcome) && section.kind == report.failed_section;
      std::printf("  %s%s", failed ? "failed: " : "opened", failed ? Describe(report.outcome) : "");
    }
    std::printf("\n");
  }
  if (loaded) return;
  // Sections the load never reached have no SectionSizes entry; they are reported as not read only
  // when the header promises records for them.
  for (RecordKind kind : kSectionOrder) {
    bool reached = false;
    for (const SectionSizes& section : report.sections) reached |= section.kind == kind;
    if (!reached && header.CountOf(kind) > 0) std::printf("  section %-10s not read\n", KindName(kind));
  }
}

void PrintComponents(ReplaySession& session) {
  std::printf("  cipher        %s\n", session.CipherName().c_str());
  std::printf("  compressor    %s\n", session.CompressorName().c_str());
}

// The first 60 bytes as the file holds them: the header is not sealed, so
// it can be shown even when the file cannot be opened as a replay.
bool ReadRawHeader(const std::string& path, ReplayHeader* header) {
  std::unique_ptr<platform::ReadableFile> file = platform::OpenExclusiveForRead(path);
  uint8_t bytes[kReplayHeaderSize];
  // A file that cannot be opened, or a read shorter than kReplayHeaderSize, returns false without
  // touching the header.
  if (!file || file->ReadAt(0, bytes, sizeof(bytes)) != sizeof(bytes)) return false;
  *header = ReplayHeader::Decode(bytes);
  return true;
}

}  // namespace

int RunInfo(const Args& args) {
  if (args.empty()) return Fail("info: no file given (usage: tvr info FILE...)");
  int status = kExitOk;
  for (const std::string& path : args) {
    ReplaySession session;
    bool loaded = session.Open(path);
    // The session's report shows outcomes such as a missing cipher or compressor, or a file that
    // cannot be opened; OpenOrFail prints the reason for them.
    if (!loaded && IsUnreadable(session.report().outcome)) {
      OpenOrFail(session, path);
      status = kExitUsage;
      continue;
    }
    ReplayHeader header = session.header();
    // When the file loaded or failed inside a section, the session's header is used as it is;
    // otherwise the header bytes are read from the file itself.
    bool header_read = FailedInSection(session.report().outcome) || loaded || ReadRawHeader(path, &header);
    if (header_read) {
      PrintHeader(header, path);
    } else {
      std::printf("%s\n  header        shorter than 60 bytes\n", path.c_str());
    }
    PrintSections(session, header, loaded);
    PrintComponents(session);
    std::printf("  integrity     %s\n", Describe(session.report().integrity));
    if (!loaded) {
      std::printf("  state         %s\n", session.FailureText().c_str());
      // A failed file sets status 1 only while status is still 0, so an earlier unreadable file
      // keeps the run at 2.
      if (status == kExitOk) status = kExitFailed;
    }
  }
  return status;
}

}  // namespace tvr
}  // namespace tavlin
