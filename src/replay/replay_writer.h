#ifndef TAVLIN_REPLAY_REPLAY_WRITER_H_
#define TAVLIN_REPLAY_REPLAY_WRITER_H_

#include <cstdint>
#include <string>

#include "codec/component_binding.h"
#include "recorder/recording.h"
#include "replay/compress_ahead.h"
#include "util/status.h"

namespace tavlin {

// `owner_only`: a new file is readable by its owner alone (POSIX).
// `ahead` (observing the recording saved): each section is taken from what
// it compressed during the game where it can give it; the file is the same
// but for the cipher's random nonces.
struct SaveOptions {
  bool owner_only = false;
  CompressAhead* ahead = nullptr;
};
inline SaveOptions AheadOf(CompressAhead* ahead) {
  SaveOptions options;
  options.ahead = ahead;
  return options;
}

// Writes `recording` as the replay file `path`, sealed with `components`
// (their key included) and dated `saved_at` (seconds since 1970 UTC). The
// recording is only read.
//
// A save never loses what is there: every section is sealed before the
// file is touched, the file is written to a new file of a unique name in
// the same folder, flushed to disk and then, still open and locked, put in
// place in one step. Fails, with any existing file untouched and no
// temporary file left, when there is no Msg and no MsgPlus record, a
// component is missing, a component fails, memory runs out, a section is
// beyond what the format can hold, the target is read-only or not a regular
// file, or the file cannot be written; the message says what failed and why
// (the path and the system's words for a file that failed). On success
// `last_sealed_size`, when given, receives the sealed size of the last
// section written.
Status WriteReplay(const Recording& recording, const BoundComponents& components, const std::string& path,
                   uint32_t saved_at, const SaveOptions& options = {}, uint32_t* last_sealed_size = nullptr);

}  // namespace tavlin

#endif  // TAVLIN_REPLAY_REPLAY_WRITER_H_
