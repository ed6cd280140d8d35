/*
 * Recovers journals left in one named folder or in every known journal folder. The cipher and
 * compressor are bound from the application directory with the replay key, and each folder is then
 * handed to RecoverJournals. One line is printed per journal, with a second line of counts when
 * its header was read. Option errors, an unreadable named folder or missing components fail the
 * whole command. A journal that failed, was not a journal or was sealed with another key sets
 * status kExitFailed.
 */
#include <cstdio>

#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "commands.h"
#include "journal/journal_recovery.h"
#include "journal_folders.h"
#include "platform/env.h"
#include "text_format.h"

namespace tavlin {
namespace tvr {

namespace {

// dry_run changes only the wording for an empty journal; kFailed, and any value the switch does
// not name, fall through to the final text.
const char* OutcomeText(RecoveredJournal::Outcome outcome, bool dry_run) {
  switch (outcome) {
    case RecoveredJournal::Outcome::kRecovered:
      return "recovered";
    case RecoveredJournal::Outcome::kWouldRecover:
      return "would recover";
    case RecoveredJournal::Outcome::kEmpty:
      return dry_run ? "nothing to save: would be removed without a replay" : "nothing to save: removed without a replay";
    case RecoveredJournal::Outcome::kLive:
      return "in use by a running game: left alone";
    case RecoveredJournal::Outcome::kSealedElsewhere:
      return "no block opens with this key: kept; it may need another key (run tvr recover again with "
             "TAVLIN_REPLAY_KEY set to the key of the game that wrote it)";
    case RecoveredJournal::Outcome::kNotJournal:
      return "not a journal: left alone";
    case RecoveredJournal::Outcome::kFailed:
      break;
  }
  return "not recovered: kept";
}

// Live and empty journals, and journals recovered or that would be, do not make the run fail.
bool NeedsAttention(RecoveredJournal::Outcome outcome) {
  return outcome == RecoveredJournal::Outcome::kFailed || outcome == RecoveredJournal::Outcome::kNotJournal ||
         outcome == RecoveredJournal::Outcome::kSealedElsewhere;
}

void Print(const RecoveredJournal& result, bool dry_run) {
  // The reason is wrapped in parentheses only when it is not empty. The replay path follows " -> "
  // only when set, and its temporary string lasts until printf returns.
  std::printf("%s: %s%s%s%s%s\n", result.journal.c_str(), OutcomeText(result.outcome, dry_run),
              result.why.empty() ? "" : " (", result.why.c_str(), result.why.empty() ? "" : ")",
              result.replay.empty() ? "" : (" -> " + result.replay).c_str());
  // Live journals and journals whose header could not be read get no counts line; counts holds
  // StaticInfo, MsgPlus and Msg in that order.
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
  std::vector<std::string> folders;
  if (folder.empty()) {
    folders = KnownJournalFolders();
    if (folders.empty()) return Fail("recover: no journal folder given and no per-user folder known");
  } else {
    folders.push_back(folder);
  }

  BoundComponents components = BindComponents(GetAppDirectory(), ReplayKeyText());
  // Both components are required before any folder is touched: if either is missing, the command
  // fails.
  if (components.cipher == nullptr || components.compressor == nullptr) {
    return Fail("recover: the Ciphra and Vedrin components were not found beside tvr");
  }
  RecoveryOptions options;
  options.out_folder = out_folder;
  options.dry_run = dry_run;
  int status = kExitOk;
  for (const std::string& each : folders) {
    std::vector<std::string> names;
    // The listing only checks that the folder can be read before recovery runs on it.
    if (!platform::ListFiles(each, &names)) {
      // A folder named on the command line must exist; the known ones may not yet.
      if (!folder.empty()) return Fail("recover: cannot read the folder " + each);
      continue;
    }
    std::vector<RecoveredJournal> results = RecoverJournals(each, components, options);
    // A readable folder with no journals prints a note and leaves status unchanged.
    if (results.empty()) std::printf("%s: no journals\n", each.c_str());
    for (const RecoveredJournal& result : results) {
      Print(result, dry_run);
      // Status only moves to failed and is never reset by a later good journal.
      if (NeedsAttention(result.outcome)) status = kExitFailed;
    }
  }
  return status;
}

}  // namespace tvr
}  // namespace tavlin
