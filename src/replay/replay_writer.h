#ifndef TAVLIN_REPLAY_REPLAY_WRITER_H_
#define TAVLIN_REPLAY_REPLAY_WRITER_H_

#include <string>

#include "recorder/replay_recorder.h"
#include "replay/compress_ahead.h"

namespace tavlin {

// Saves the recording to `name` + ".tvr" and then empties all three lists.
// Traces "Save Replay!" and the name first.
//
// A save never loses the recording: every section is sealed before any
// list is touched, the file is written to a new file of a unique name in
// the same folder, flushed to disk and then, still open and locked, put in
// place in one step. Returns false, with the lists, cursors, sealed length
// and any existing file untouched and no temporary file left, when there
// is no Msg and no MsgPlus record, a component is missing, a component
// fails, memory runs out, a section is beyond what the format can hold,
// the target is read-only or not a regular file, or the file cannot be
// written. Then `why`, when given, receives one line saying what failed
// and why (the path and the system's words for a file that failed).
//
// `options.owner_only`: a new file is readable by its owner alone (POSIX).
// `options.ahead` (observing this recorder): each section is taken from what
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
bool SaveReplay(CReplayRecorder& recorder, const std::string& name, std::string* why = nullptr,
                const SaveOptions& options = {});

}  // namespace tavlin

#endif  // TAVLIN_REPLAY_REPLAY_WRITER_H_
