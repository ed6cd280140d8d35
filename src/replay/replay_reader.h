#ifndef TAVLIN_REPLAY_REPLAY_READER_H_
#define TAVLIN_REPLAY_REPLAY_READER_H_

#include <cstdint>
#include <string>

#include "recorder/replay_recorder.h"
#include "replay/load_report.h"

namespace tavlin {

// Replaces the recorder's lists with the records of the replay file at
// `path` and keeps its header as the stored header. Traces, as far as it
// gets: "Encrypt DLL Load OK", "Zip Module Load OK", "File Opened Ok!".
//
// Refusals before the lists are touched: no cipher or a sealed length of
// 0, no compressor, a file that cannot be opened exclusively, a name not
// ending in ".tvr", a file of 60 bytes or less. Then the lists are
// cleared, and a wrong magic or a headerSize below 60 (whose counts would
// be those of the file opened before) ends the load, the stored header
// untouched. A section that fails (short
// reads, sizes that the file cannot back, a component that does not give
// back exactly the sizes stated, an entry running past the section) leaves
// the lists of the sections before it loaded and the others empty; a zero
// record length empties all three. Records whose length cannot be stored
// or whose size field differs from their frame are skipped. Nothing is
// allocated on the file's word beyond what the file itself can back, and
// nothing for a section's raw size before its seal holds.
// When `report` is given it receives the outcome, the section sizes read
// and the records skipped.
bool LoadReplay(CReplayRecorder& recorder, const std::string& path, LoadReport* report = nullptr);

// LoadReplay behind the exported OpenRepFile: traces the path, loads, and
// on success copies the 60-byte stored header to `header` and traces
// "Open Ok!". `header` is written only on success.
bool OpenReplay(CReplayRecorder& recorder, const std::string& path, uint8_t* header, LoadReport* report = nullptr);

}  // namespace tavlin

#endif  // TAVLIN_REPLAY_REPLAY_READER_H_
