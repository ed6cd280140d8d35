#include "replay_session.h"

#include "codec/component_binding.h"
#include "platform/env.h"
#include "recorder/app_directory.h"
#include "replay/replay_reader.h"

namespace tavlin {
namespace tvr {

namespace {
std::string VersionText(uint32_t version) {
  return std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
}
}  // namespace

ReplaySession::ReplaySession()
    : recorder_(clock_, trace_, BindComponents(GetAppDirectory(), ReplayKeyText(), trace_)) {}

bool ReplaySession::Open(const std::string& path) {
  report_ = LoadReport();
  return LoadReplay(recorder_, path, &report_);
}

std::string ReplaySession::CipherName() const {
  ICipher* cipher = recorder_.components().cipher;
  return cipher == nullptr ? "none" : std::string(cipher->Name()) + " " + VersionText(cipher->Version());
}

std::string ReplaySession::CompressorName() const {
  ICompressor* compressor = recorder_.components().compressor;
  return compressor == nullptr ? "none"
                               : std::string(compressor->Name()) + " " + VersionText(compressor->Version());
}

std::string ReplaySession::FailureText() const {
  std::string text = tavlin::FailureText(report_);
  if (report_.outcome == LoadOutcome::kNoCipher) text += " (looked for " + GetAppDirectory() + kCipherLibraryName + ")";
  if (report_.outcome == LoadOutcome::kNoCompressor) {
    text += " (looked for " + GetAppDirectory() + kCompressorLibraryPath + ")";
  }
  return text;
}

bool IsUnreadable(LoadOutcome outcome) {
  return outcome == LoadOutcome::kNoCipher || outcome == LoadOutcome::kNoCompressor ||
         outcome == LoadOutcome::kCannotOpen;
}

}  // namespace tvr
}  // namespace tavlin
