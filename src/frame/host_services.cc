/*
 * Binds Clock and TraceSink to the platform layer: tick count, Unix time, and separate outputs for
 * trace and diagnostic lines.
 */
#include "frame/host_services.h"

#include "platform/env.h"

namespace tavlin {

uint32_t SystemClock::TickCount() { return platform::TickCount(); }

uint32_t SystemClock::UnixTime() { return platform::UnixTime(); }

void DebugOutputSink::Trace(const char* line) { platform::DebugOutput(line); }

void DebugOutputSink::Diagnose(const char* line) { platform::DiagnosticOutput(line); }

}  // namespace tavlin
