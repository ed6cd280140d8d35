// Where tvr looks for journals when no folder is given.
#ifndef TAVLIN_TOOLS_TVR_JOURNAL_FOLDERS_H_
#define TAVLIN_TOOLS_TVR_JOURNAL_FOLDERS_H_

#include <string>
#include <vector>

namespace tavlin {
namespace tvr {

// TAVLIN_JOURNAL_DIR when it is set; else the per-user root of the games'
// journal folders and every game's folder in it (each game journals in a
// folder of its own there). Empty when no per-user folder is known.
std::vector<std::string> KnownJournalFolders();

}  // namespace tvr
}  // namespace tavlin

#endif  // TAVLIN_TOOLS_TVR_JOURNAL_FOLDERS_H_
