#include "replay_session.h"

#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "platform/env.h"
#include "replay/replay_reader.h"

namespace tavlin {
namespace tvr {

namespace {
std::string VersionText(uint32_t version) {
  return std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
}
}  // namespace

ReplaySession::ReplaySession() : components_(BindComponents(GetAppDirectory(), ReplayKeyText())) {}

bool ReplaySession::Open(const std::string& path) {
  report_ = LoadReport();
  return ReadReplay(components_, path, recording_, stored_header_, &report_).ok();
}

std::string ReplaySession::CipherName() const {
  ICipher* cipher = components_.cipher;
  return cipher == nullptr ? "none" : std::string(cipher->Name()) + " " + VersionText(cipher->Version());
}

std::string ReplaySession::CompressorName() const {
  ICompressor* compressor = components_.compressor;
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
