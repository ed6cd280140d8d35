// Where trace lines and diagnostics go. The library wires a sink to the
// operating system's debug output; tools and tests pass their own, or the
// silent one.
#ifndef TAVLIN_UTIL_TRACE_SINK_H_
#define TAVLIN_UTIL_TRACE_SINK_H_

namespace tavlin {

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

// Drops every line and allocates nothing.
class SilentTrace final : public TraceSink {
 public:
  void Trace(const char*) override {}
};

}  // namespace tavlin

#endif  // TAVLIN_UTIL_TRACE_SINK_H_
