#include <cstdio>

#include "commands.h"
#include "replay_session.h"
#include "text_format.h"

namespace tavlin {
namespace tvr {

namespace {

void PrintInfo(ReplaySession& session, const std::string& path) {
  ReplayHeader header = session.header();
  std::printf("%s\n", path.c_str());
  std::printf("  magic         %.*s\n", 12, header.magic);
  std::printf("  headerSize    %u\n", header.headerSize);
  std::printf("  staticInfo    %d records\n", header.staticInfoCount);
  std::printf("  msgPlus       %d records\n", header.msgPlusCount);
  std::printf("  msg           %d records\n", header.msgCount);
  std::printf("  duration      %s (%u ms)\n", FormatDuration(header.duration).c_str(), header.duration);
  std::printf("  savedAt       %s (%u)\n", FormatUtc(header.savedAt).c_str(), header.savedAt);
  for (const SectionSizes& section : session.report().sections) {
    double ratio = section.packedSize == 0 ? 0.0 : static_cast<double>(section.rawSize) / section.packedSize;
    std::printf("  section %-10s raw %u  packed %u  sealed %u  ratio %.2f\n", KindName(section.kind), section.rawSize,
                section.packedSize, section.sealedSize, ratio);
  }
  std::printf("  cipher        %s\n", session.CipherName().c_str());
  std::printf("  compressor    %s\n", session.CompressorName().c_str());
}

}  // namespace

int RunInfo(const Args& args) {
  if (args.empty()) return Fail("info: no file given (usage: tvr info FILE...)");
  int status = kExitOk;
  for (const std::string& path : args) {
    ReplaySession session;
    if (OpenOrFail(session, path) != kExitOk) {
      status = kExitUsage;
      continue;
    }
    PrintInfo(session, path);
  }
  return status;
}

}  // namespace tvr
}  // namespace tavlin
