// Every fixed line the library traces for its host. Hosts and their tools
// match these texts exactly, so they are part of the library's contract:
// the odd ones ("Oout!!", "InitNewRoundn", the mixed "Ok"/"OK") are the
// texts hosts have always seen, not typos to fix. Other traced lines are
// paths (the compressor's, a saved name, an opened path) and diagnostics,
// which are off by default.
#ifndef TAVLIN_FRAME_TRACE_TEXTS_H_
#define TAVLIN_FRAME_TRACE_TEXTS_H_

namespace tavlin {
namespace trace_text {

// Traced by the exports as they are called.
constexpr char kAddMsg[] = "Add Msg";
constexpr char kAddStaticInfo[] = "Add Static Info";
constexpr char kClearMessage[] = "Call ClearMessage Oout!!";
constexpr char kInitAll[] = "Call InitAll Out";
constexpr char kInitNewRound[] = "Call InitNewRoundn Now!";

// SaveReplay: this, then the name as the host gave it.
constexpr char kSaveReplay[] = "Save Replay!";

// OpenRepFile: the path as the host gave it, then each step passed.
constexpr char kCipherBound[] = "Encrypt DLL Load OK";
constexpr char kCompressorBound[] = "Zip Module Load OK";
constexpr char kFileOpened[] = "File Opened Ok!";
constexpr char kOpened[] = "Open Ok!";

}  // namespace trace_text
}  // namespace tavlin

#endif  // TAVLIN_FRAME_TRACE_TEXTS_H_
