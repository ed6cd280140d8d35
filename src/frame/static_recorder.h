#ifndef TAVLIN_FRAME_STATIC_RECORDER_H_
#define TAVLIN_FRAME_STATIC_RECORDER_H_

#include "recorder/replay_recorder.h"

namespace tavlin {

// The library's one recorder, constructed while the library loads (before
// the host can call any export) and destroyed when it unloads.
CReplayRecorder& TheRecorder();

}  // namespace tavlin

#endif  // TAVLIN_FRAME_STATIC_RECORDER_H_
