// What a recorder takes from outside: clocks and a sink for
// its trace lines. The library wires both to the operating system; tests
// pass fakes.
#ifndef TAVLIN_RECORDER_RECORDER_SERVICES_H_
#define TAVLIN_RECORDER_RECORDER_SERVICES_H_

#include <cstdint>

namespace tavlin {

class Clock {
 public:
  // Milliseconds from an arbitrary origin, wrapping at 2^32.
  virtual uint32_t TickCount() = 0;
  // Seconds since 1970-01-01 00:00 UTC.
  virtual uint32_t UnixTime() = 0;

 protected:
  ~Clock() = default;
};

class TraceSink {
 public:
  // Receives one whole line, without a line end.
  virtual void Trace(const char* line) = 0;
  // Receives one diagnostic line: on the trace's channel, but sent even
  // when trace lines are off. A sink that keeps no channel of its own for
  // them takes them as trace lines.
  virtual void Diagnose(const char* line) { Trace(line); }

 protected:
  ~TraceSink() = default;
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

#endif  // TAVLIN_RECORDER_RECORDER_SERVICES_H_
