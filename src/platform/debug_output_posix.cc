#include <stdio.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>


#include "platform/env.h"
#include "platform/test_hooks.h"

namespace tavlin {
namespace platform {

namespace {
bool TracingEnabled() {
  static const bool enabled = ReadSwitchSetting("TAVLIN_TRACE", false);
  return enabled;
}

// One write per line keeps lines whole when several modules trace, and
// nothing is allocated, so tracing cannot fail.
void WriteLine(const char* line) {
  char newline = '\n';
  iovec parts[2] = {{const_cast<char*>(line), strlen(line)}, {&newline, 1}};
  ssize_t ignored = writev(STDERR_FILENO, parts, 2);
  (void)ignored;
}
}  // namespace

void DebugOutput(const char* line) {
  if (TracingEnabled()) WriteLine(line);
}

void DiagnosticOutput(const char* line) { WriteLine(line); }

// Redirects standard error into a temporary file; the lines are read back
// from it. TAVLIN_TRACE must say yes before a module emits its first line for
// trace lines to be captured.
struct DebugOutputCapture::State {
  FILE* file = nullptr;
  int saved_stderr = -1;
};

DebugOutputCapture::DebugOutputCapture() : state_(new State) {
  fflush(stderr);
  state_->file = tmpfile();
  if (state_->file == nullptr) return;
  state_->saved_stderr = dup(STDERR_FILENO);
  dup2(fileno(state_->file), STDERR_FILENO);
}

std::vector<std::string> DebugOutputCapture::Lines() {
  std::vector<std::string> lines;
  if (state_->file == nullptr) return lines;
  fflush(stderr);
  dup2(state_->saved_stderr, STDERR_FILENO);
  close(state_->saved_stderr);
  rewind(state_->file);
  std::string line;
  int c;
  while ((c = fgetc(state_->file)) != EOF) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  fclose(state_->file);
  state_->file = nullptr;
  return lines;
}

DebugOutputCapture::~DebugOutputCapture() {
  Lines();
  delete state_;
}

}  // namespace platform
}  // namespace tavlin
