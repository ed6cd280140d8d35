// How a host binds the recorder at run time: load the library from the
// host's own directory and resolve the sixteen exported names, with the
// public header and the system's loader alone.
#ifndef TAVLIN_EXAMPLES_RECORDER_API_H_
#define TAVLIN_EXAMPLES_RECORDER_API_H_

#include <string>

#include "TavlinRecorder.h"

namespace tavlin {

#if defined(_WIN32)
constexpr const char kRecorderLibraryName[] = "TavlinRecorder.dll";
#else
constexpr const char kRecorderLibraryName[] = "libTavlinRecorder.so";
#endif

struct RecorderApi {
  TavlinAddMsgFn AddMsg = nullptr;
  TavlinAddMsgPlusFn AddMsgPlus = nullptr;
  TavlinAddStaticInfoFn AddStaticInfo = nullptr;
  TavlinClearMessageFn ClearMessage = nullptr;
  TavlinInitAllFn InitAll = nullptr;
  TavlinInitNewRoundFn InitNewRound = nullptr;
  TavlinGetNextFn GetNextMsg = nullptr;
  TavlinGetLastFn GetLastMsg = nullptr;
  TavlinGetMsgByIDFn GetMsgByID = nullptr;
  TavlinGetNextFn GetNextMsgPlus = nullptr;
  TavlinGetLastFn GetLastMsgPlus = nullptr;
  TavlinGetMsgPlusByIDFn GetMsgPlusByID = nullptr;
  TavlinGetNextFn GetNextStaticInfo = nullptr;
  TavlinSeekToBeginFn SeekToBegin = nullptr;
  TavlinSaveReplayFn SaveReplay = nullptr;
  TavlinOpenRepFileFn OpenRepFile = nullptr;
  void* library = nullptr;
};

// Loads kRecorderLibraryName from the host executable's directory and fills
// `api`. On failure returns false and says why in `error`.
bool LoadRecorderApi(RecorderApi* api, std::string* error);

// Unloads the library LoadRecorderApi loaded (FreeLibrary, dlclose) and
// empties `api`.
void UnloadRecorderApi(RecorderApi* api);

}  // namespace tavlin

#endif  // TAVLIN_EXAMPLES_RECORDER_API_H_
