#include <windows.h>

#include "platform/env.h"
#include "platform/test_hooks.h"

namespace tavlin {
namespace platform {

namespace {
// On by default: a trace line per call is what hosts have always seen.
bool TracingEnabled() {
  static const bool enabled = ReadSwitchSetting("TAVLIN_TRACE", true);
  return enabled;
}
}  // namespace

void DebugOutput(const char* line) {
  if (TracingEnabled()) OutputDebugStringA(line);
}

void DiagnosticOutput(const char* line) { OutputDebugStringA(line); }

// OutputDebugStringA raises DBG_PRINTEXCEPTION_C before anything else sees
// the text; a vectored handler takes the line and lets the call return.
struct DebugOutputCapture::State {
  PVOID handler = nullptr;
  std::vector<std::string> lines;
};

namespace {
DebugOutputCapture::State* g_capture = nullptr;

LONG CALLBACK CaptureDebugString(EXCEPTION_POINTERS* info) {
  EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (g_capture == nullptr || record->ExceptionCode != DBG_PRINTEXCEPTION_C ||
      record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  g_capture->lines.emplace_back(reinterpret_cast<const char*>(record->ExceptionInformation[1]));
  return EXCEPTION_CONTINUE_EXECUTION;
}
}  // namespace

DebugOutputCapture::DebugOutputCapture() : state_(new State) {
  g_capture = state_;
  state_->handler = AddVectoredExceptionHandler(1, CaptureDebugString);
}

std::vector<std::string> DebugOutputCapture::Lines() {
  if (state_->handler != nullptr) {
    RemoveVectoredExceptionHandler(state_->handler);
    state_->handler = nullptr;
    g_capture = nullptr;
  }
  return state_->lines;
}

DebugOutputCapture::~DebugOutputCapture() {
  Lines();
  delete state_;
}

}  // namespace platform
}  // namespace tavlin
