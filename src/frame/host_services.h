// What the host-facing recorder takes from outside: a clock, and a sink for
// its trace lines. The library wires both to the operating system; tests
// pass fakes.
#ifndef TAVLIN_FRAME_HOST_SERVICES_H_
#define TAVLIN_FRAME_HOST_SERVICES_H_

#include <cstdint>

#include "recorder/recording.h"
#include "util/trace_sink.h"

namespace tavlin {

// Milliseconds from TickCount (TickSource), and the date.
class Clock : public TickSource {
 public:
  // Seconds since 1970-01-01 00:00 UTC.
  virtual uint32_t UnixTime() = 0;

 protected:
  ~Clock() = default;
};

// The operating system's clocks and debug output.
class SystemClock final : public Clock {
 public:
  uint32_t TickCount() override;
  uint32_t UnixTime() override;
};

class DebugOutputSink final : public TraceSink {
 public:
  void Trace(const char* line) override;
  void Diagnose(const char* line) override;
};

}  // namespace tavlin

#endif  // TAVLIN_FRAME_HOST_SERVICES_H_
