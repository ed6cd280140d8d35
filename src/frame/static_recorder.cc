// The library frame. The C runtime's library entry (DllMainCRTStartup on
// Windows, the ELF initialisers on Linux) runs the constructors below in
// the order they are defined, before the loader returns to the host, and
// their destructors in reverse order at unload.
#include "frame/static_recorder.h"

#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "journal/journal_service.h"
#include "platform/env.h"

namespace tavlin {

namespace {
platform::RecursiveMutex g_lock;
SystemClock g_clock;
DebugOutputSink g_trace;
// Binding the components is the last step of building the recorder.
HostRecorder g_recorder(g_clock, g_trace, BindComponents(GetAppDirectory(), ReplayKeyText(), &g_trace));
// With TAVLIN_DIAGNOSTICS=1, failures are explained on the trace channel,
// starting with what binding could not find.
bool TurnOnDiagnostics() {
  std::string value;
  if (!platform::ReadSetting("TAVLIN_DIAGNOSTICS", &value) || value != "1") return false;
  g_recorder.set_diagnostics(true);
  for (const std::string& problem : g_recorder.components().problems) g_recorder.Diagnose(problem);
  return true;
}
const bool g_diagnostics = TurnOnDiagnostics();
// Compressing ahead. Made after the journal, so that it observes the
// lists in front of the journal's writer, and stopped before it; destroyed
// after it, so that its last join of the library's threads comes once the
// journal has stopped its own.
struct CompressAheadHolder {
  std::unique_ptr<CompressAhead> ahead;
  ~CompressAheadHolder() { CompressAhead::Dispose(std::move(ahead)); }
} g_compress_ahead;
// The crash-safe journal, when the settings ask for it; destroyed first.
JournalService g_journal(g_recorder.recording(), g_recorder.components(), g_recorder.DiagnosticChannel(),
                         ReadJournalSettings());
bool StartCompressAhead() {
  std::string value;
  if (!platform::ReadSetting("TAVLIN_COMPRESS_AHEAD", &value) || value != "on") return false;
  if (!CompressAhead::Possible(g_recorder.components())) return false;
  g_compress_ahead.ahead.reset(new CompressAhead(g_recorder.recording(), g_recorder.components()));
  return true;
}
const bool g_compress_ahead_started = StartCompressAhead();
struct CompressAheadStop {
  ~CompressAheadStop() {
    if (g_compress_ahead.ahead) g_compress_ahead.ahead->Stop();
  }
} g_compress_ahead_stop;
}  // namespace

HostRecorder& TheRecorder() { return g_recorder; }

platform::RecursiveMutex& TheRecorderLock() { return g_lock; }

CompressAhead* TheCompressAhead() { return g_compress_ahead.ahead.get(); }

}  // namespace tavlin
