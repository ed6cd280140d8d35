#ifndef TAVLIN_FRAME_STATIC_RECORDER_H_
#define TAVLIN_FRAME_STATIC_RECORDER_H_

#include "frame/host_recorder.h"
#include "platform/env.h"
#include "replay/compress_ahead.h"

namespace tavlin {

// The library's one recorder, constructed while the library loads (before
// the host can call any export) and destroyed when it unloads.
HostRecorder& TheRecorder();

// The lock every export holds for the length of its call, so that hosts may
// call from any thread. Re-entrant: a call made from inside a trace line's
// handler on the same thread goes through.
platform::RecursiveMutex& TheRecorderLock();

// What compresses the recorder's sections during the game: with the
// setting TAVLIN_COMPRESS_AHEAD=on and a compressor that can, else null.
CompressAhead* TheCompressAhead();

}  // namespace tavlin

#endif  // TAVLIN_FRAME_STATIC_RECORDER_H_
