// The journal as the library runs it: read the settings at load, start
// recovering orphans off the caller's thread, mirror the recorder's lists,
// and at unload end both without ever waiting in a way that could hang the
// host's loader.
#ifndef TAVLIN_JOURNAL_JOURNAL_SERVICE_H_
#define TAVLIN_JOURNAL_JOURNAL_SERVICE_H_

#include <atomic>
#include <memory>

#include "journal/journal_writer.h"

namespace tavlin {

class JournalService {
 public:
  // Does nothing unless `settings` ask for a journal and both components
  // are bound; else journals `recording`, sealed with `components` (which
  // must outlive the service), and says why it stops on `diagnose`.
  JournalService(Recording& recording, const BoundComponents& components, DiagnosticFn diagnose,
                 JournalSettings settings);
  ~JournalService();
  JournalService(const JournalService&) = delete;
  JournalService& operator=(const JournalService&) = delete;

 private:
  std::unique_ptr<JournalWriter> writer_;
  std::atomic<bool> stop_recovery_{false};
};

}  // namespace tavlin

#endif  // TAVLIN_JOURNAL_JOURNAL_SERVICE_H_
