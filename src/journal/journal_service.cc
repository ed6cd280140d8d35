#include "journal/journal_service.h"

#include "journal/journal_recovery.h"
#include "platform/env.h"

namespace tavlin {

namespace {

// Whether a journal asked for can run, and why not.
Status JournalPossible(const JournalSettings& settings, const BoundComponents& components) {
  if (settings.folder.empty() && settings.folder_setting) {
    return Status::Error(Status::Code::kInvalidArgument,
                         "TAVLIN_JOURNAL_DIR cannot be made absolute (the working folder cannot be read)");
  }
  if (settings.folder.empty()) {
    return Status::Error(Status::Code::kInvalidArgument,
                         "no journal folder (the system names no per-user folder; set TAVLIN_JOURNAL_DIR)");
  }
  if (components.cipher == nullptr)
    return Status::Error(Status::Code::kMissingComponent, "no cipher bound to seal it with");
  if (components.compressor == nullptr) {
    return Status::Error(Status::Code::kMissingComponent, "no compressor bound to pack it with");
  }
  return Status::Ok();
}

}  // namespace

JournalService::JournalService(Recording& recording, const BoundComponents& components, DiagnosticFn diagnose,
                               JournalSettings settings) {
  if (!settings.enabled) return;
  Status possible = JournalPossible(settings, components);
  if (!possible.ok()) {
    diagnose("Journal off: " + possible.message());
    return;
  }
  std::string folder = settings.folder;
  RecoveryOptions options;
  options.host = settings.host_name;  // other games' journals are theirs to recover
  options.stop = &stop_recovery_;
  // A start holds little, and never retries what failed: tvr recover takes it.
  options.max_record_bytes = kStartRecoveryBudget;
  options.set_aside_failures = true;
  writer_.reset(new JournalWriter(recording, components, std::move(diagnose), std::move(settings)));
  // Starting a thread in the load path is safe; nothing waits for it there.
  const BoundComponents* bound = &components;
  platform::StartLibraryThread([folder, bound, options] { RecoverJournals(folder, *bound, options); },
                               "tavlin-recover");
}

JournalService::~JournalService() {
  if (!writer_) return;
  if (platform::UnloadIsProcessExit() || platform::InForkedChild() || platform::OnLibraryThread()) {
    // At process exit other threads were ended wherever they stood; in a
    // child of fork() the writer is the parent's; an exit() on a library
    // thread (a crash handler run there) comes from a thread that may be
    // the writer itself, in the middle of a block. Either way: take no
    // lock, free nothing, touch no file. An open journal stays for the
    // next start to recover (the lists were neither saved nor discarded)
    // or stays the parent's.
    writer_.release();
    return;
  }
  stop_recovery_ = true;
  writer_.reset();  // stops the writer and waits for the library's threads where that is safe
}

}  // namespace tavlin
