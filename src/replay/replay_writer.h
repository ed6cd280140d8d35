#ifndef TAVLIN_REPLAY_REPLAY_WRITER_H_
#define TAVLIN_REPLAY_REPLAY_WRITER_H_

#include <string>

#include "recorder/replay_recorder.h"

namespace tavlin {

// Saves the recording to `name` + ".tvr" and then empties all three lists.
// Traces "Save Replay!" and the name first.
//
// A save never loses the recording: every section is sealed before any
// list is touched, the file is written to `name`.tvr.tmp in the same
// folder, flushed to disk and then put in place in one step. Returns
// false, with the lists, cursors, sealed length and any existing file
// untouched and no temporary file left, when there is no Msg and no
// MsgPlus record, a component is missing, a component fails, memory runs
// out or the file cannot be written.
bool SaveReplay(CReplayRecorder& recorder, const std::string& name);

}  // namespace tavlin

#endif  // TAVLIN_REPLAY_REPLAY_WRITER_H_
