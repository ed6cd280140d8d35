#ifndef TAVLIN_REPLAY_REPLAY_READER_H_
#define TAVLIN_REPLAY_REPLAY_READER_H_

#include <cstdint>
#include <string>

#include "codec/component_binding.h"
#include "recorder/recording.h"
#include "replay/load_report.h"
#include "util/status.h"

namespace tavlin {

// Replaces the lists of `recording` with the records of the replay file at
// `path`, opened and unsealed with `components` (their key included), and
// keeps the file's first 60 bytes in `stored_header`. Needs nothing else:
// no clock, no trace.
//
// Refusals before the lists are touched: no cipher, no compressor, a file
// that cannot be opened exclusively, a name not ending in ".tvr", a file of
// 60 bytes or less. Then the lists are cleared, and a wrong magic or a
// headerSize below 60 (whose counts would be those of the file opened
// before) ends the load, `stored_header` untouched. A section that fails
// (short reads, sizes that the file cannot back, a component that does not
// give back exactly the sizes stated, an entry running past the section)
// leaves the lists of the sections before it loaded and the others empty;
// a zero record length empties all three. Records whose length cannot be
// stored or whose size field differs from their frame are skipped.
// Nothing is allocated on the file's word beyond what the file itself can
// back, and nothing for a section's raw size before its seal holds.
//
// Ok when every section loaded (records may have been skipped); otherwise
// the failure, its message the one FailureText gives. `report`, when
// given, receives the outcome, whether the file was opened, the section
// sizes read and the records skipped.
//
// The file is held exclusively while read, as a recorder opens it; a
// reader of its own that may open the same file from several threads
// asks for kShared (see platform::OpenSharedForRead).
enum class FileAccess { kExclusive, kShared };
Status ReadReplay(const BoundComponents& components, const std::string& path, Recording& recording,
                  uint8_t* stored_header, LoadReport* report = nullptr, FileAccess access = FileAccess::kExclusive);

}  // namespace tavlin

#endif  // TAVLIN_REPLAY_REPLAY_READER_H_
