#include <cstdio>

#include "codec/component_binding.h"
#include "commands.h"
#include "journal/journal_recovery.h"
#include "journal/journal_writer.h"
#include "platform/env.h"
#include "recorder/app_directory.h"
#include "recorder/recorder_services.h"
#include "text_format.h"

namespace tavlin {
namespace tvr {

namespace {

class SilentTrace final : public TraceSink {
 public:
  void Trace(const char*) override {}
};

const char* OutcomeText(RecoveredJournal::Outcome outcome) {
  switch (outcome) {
    case RecoveredJournal::Outcome::kRecovered:
      return "recovered";
    case RecoveredJournal::Outcome::kWouldRecover:
      return "would recover";
    case RecoveredJournal::Outcome::kEmpty:
      return "no Msg or MsgPlus record: removed without a replay";
    case RecoveredJournal::Outcome::kLive:
      return "in use by a running game: left alone";
    case RecoveredJournal::Outcome::kFailed:
      break;
  }
  return "not recovered (not a journal, or the replay could not be written): left alone";
}

void Print(const RecoveredJournal& result, bool dry_run) {
  const char* outcome = OutcomeText(result.outcome);
  if (dry_run && result.outcome == RecoveredJournal::Outcome::kEmpty) {
    outcome = "no Msg or MsgPlus record: would be removed without a replay";
  }
  std::printf("%s: %s%s%s\n", result.journal.c_str(), outcome, result.replay.empty() ? "" : " -> ",
              result.replay.c_str());
  if (result.outcome == RecoveredJournal::Outcome::kLive || !result.contents.header_ok) return;
  std::printf("  StaticInfo %d  MsgPlus %d  Msg %d  duration %s  blocks %u good, %u dropped%s%s%s\n",
              result.counts[0], result.counts[1], result.counts[2], FormatDuration(result.duration).c_str(),
              result.contents.good_blocks, result.contents.dropped_blocks,
              result.contents.dropped_blocks != 0 ? " (" : "", result.contents.dropped_reason,
              result.contents.dropped_blocks != 0 ? ")" : "");
}

}  // namespace

int RunRecover(const Args& args) {
  std::string folder, out_folder;
  bool dry_run = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--list") {
      dry_run = true;
    } else if (args[i] == "--out" && i + 1 < args.size()) {
      out_folder = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return Fail("recover: unknown option '" + args[i] + "' (see tvr recover --help)");
    } else if (folder.empty()) {
      folder = args[i];
    } else {
      return Fail("recover: one journal folder at most (see tvr recover --help)");
    }
  }
  if (folder.empty()) folder = ReadJournalSettings().folder;
  if (folder.empty()) return Fail("recover: no journal folder given and no per-user folder known");
  if (out_folder.empty()) out_folder = RecoveredFolderOf(folder);
  std::vector<std::string> names;
  if (!platform::ListFiles(folder, &names)) return Fail("recover: cannot read the folder " + folder);

  SilentTrace trace;
  BoundComponents components = BindComponents(GetAppDirectory(), ReplayKeyText(), trace);
  if (components.cipher == nullptr || components.compressor == nullptr) {
    return Fail("recover: the Ciphra and Vedrin components were not found beside tvr");
  }
  std::vector<RecoveredJournal> results = RecoverJournals(folder, out_folder, components, dry_run);
  if (results.empty()) std::printf("%s: no journals\n", folder.c_str());
  int status = kExitOk;
  for (const RecoveredJournal& result : results) {
    Print(result, dry_run);
    if (result.outcome == RecoveredJournal::Outcome::kFailed) status = kExitFailed;
  }
  return status;
}

}  // namespace tvr
}  // namespace tavlin
