// Fakes for what a recorder takes from outside.
#ifndef TAVLIN_TESTS_TEST_SERVICES_H_
#define TAVLIN_TESTS_TEST_SERVICES_H_

#include <string>
#include <vector>

#include "frame/host_services.h"

namespace tavlin {

// A clock that moves only when told; each reading can also step it, to
// show which readings the recorder takes.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(uint32_t now = 1000) : now_(now) {}
  uint32_t TickCount() override {
    ++readings;
    return now_;
  }
  uint32_t UnixTime() override { return unix_time; }
  void Advance(uint32_t ms) { now_ += ms; }
  void Set(uint32_t now) { now_ = now; }
  int readings = 0;
  uint32_t unix_time = 1700000000;

 private:
  uint32_t now_;
};

class CapturedTrace final : public TraceSink {
 public:
  void Trace(const char* line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

}  // namespace tavlin

#endif  // TAVLIN_TESTS_TEST_SERVICES_H_
