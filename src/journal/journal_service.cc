#include "journal/journal_service.h"

#include "journal/journal_recovery.h"
#include "platform/env.h"

namespace tavlin {

JournalService::JournalService(CReplayRecorder& recorder, JournalSettings settings) {
  const BoundComponents& components = recorder.components();
  if (!settings.enabled || settings.folder.empty() || components.cipher == nullptr ||
      components.compressor == nullptr) {
    return;
  }
  std::string folder = settings.folder;
  RecoveryOptions options;
  options.host = settings.host_name;  // other games' journals are theirs to recover
  options.stop = &stop_recovery_;
  // A start holds little, and never retries what failed: tvr recover takes it.
  options.max_record_bytes = kStartRecoveryBudget;
  options.set_aside_failures = true;
  writer_.reset(new JournalWriter(recorder, std::move(settings)));
  // Starting a thread in the load path is safe; nothing waits for it there.
  const BoundComponents* bound = &recorder.components();
  platform::StartLibraryThread([folder, bound, options] { RecoverJournals(folder, *bound, options); });
}

JournalService::~JournalService() {
  if (!writer_) return;
  if (platform::UnloadIsProcessExit()) {
    // Other threads were ended wherever they stood; take no lock, free
    // nothing, only take the journal away: the host chose not to save.
    writer_->AbandonAtProcessExit();
    writer_.release();
    return;
  }
  stop_recovery_ = true;
  writer_.reset();  // stops the writer and waits for the library's threads where that is safe
}

}  // namespace tavlin
