/*
 * ReplaySession takes the components cached for the application directory and replay key when it
 * is built. Open loads a file through them, and the report, name and failure helpers describe what
 * that load found.
 */
#include "replay_session.h"

#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "platform/env.h"
#include "reader/component_cache.h"

namespace tavlin {
namespace tvr {

namespace {
std::string VersionText(uint32_t version) {
  // The high 16 bits give the major number and the low 16 the minor: 0x00020003 gives "2.3".
  return std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
}
}  // namespace

ReplaySession::ReplaySession() : components_(CachedComponents(GetAppDirectory(), ReplayKeyText())) {}

bool ReplaySession::Open(const std::string& path) {
  file_ = ReplayFile::Open(*components_, path);
  // A file that loaded but failed its integrity check still returns false, so callers treat it as
  // damaged.
  return report().outcome == LoadOutcome::kLoaded && !file_->integrity_failed();
}

std::string ReplaySession::CipherName() const {
  ICipher* cipher = components_->cipher;
  return cipher == nullptr ? "none" : std::string(cipher->Name()) + " " + VersionText(cipher->Version());
}

std::string ReplaySession::CompressorName() const {
  ICompressor* compressor = components_->compressor;
  return compressor == nullptr ? "none"
                               : std::string(compressor->Name()) + " " + VersionText(compressor->Version());
}

std::string ReplaySession::FailureText() const {
  std::string text = tavlin::FailureText(report());
  // When a component is missing, the text also names the full path that was searched for it.
  if (report().outcome == LoadOutcome::kNoCipher) text += " (looked for " + GetAppDirectory() + kCipherLibraryName + ")";
  if (report().outcome == LoadOutcome::kNoCompressor) {
    text += " (looked for " + GetAppDirectory() + kCompressorLibraryPath + ")";
  }
  return text;
}

// These outcomes come from a missing component or a file that cannot be opened rather than from
// the file's contents; RunInfo treats them as usage errors.
bool IsUnreadable(LoadOutcome outcome) {
  return outcome == LoadOutcome::kNoCipher || outcome == LoadOutcome::kNoCompressor ||
         outcome == LoadOutcome::kCannotOpen;
}

}  // namespace tvr
}  // namespace tavlin
