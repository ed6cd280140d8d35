/*
 * Gathers the folders to search for journals: the TAVLIN_JOURNAL_DIR setting alone when it is set
 * and not empty, otherwise the per-user root followed by each real subfolder of it.
 */
#include "journal_folders.h"

#include <filesystem>
#include <system_error>

#include "journal/journal_recovery.h"
#include "journal/journal_writer.h"
#include "platform/env.h"
#include "utf8_path.h"

namespace tavlin {
namespace tvr {

std::vector<std::string> KnownJournalFolders() {
  std::string folder;
  if (platform::ReadPathSetting("TAVLIN_JOURNAL_DIR", &folder) && !folder.empty()) return {folder};
  const std::string root = DefaultJournalRoot();
  if (root.empty()) return {};
  std::vector<std::string> folders{root};
  std::error_code error;
  // An error while listing ends the loop quietly, so the root and any folders already found are
  // still returned.
  for (std::filesystem::directory_iterator entry(PathFromUtf8(root), error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code ignored;
    // Symlinks are skipped, and so is an entry whose check fails, because the check then reports
    // false.
    if (entry->is_symlink(ignored) || !entry->is_directory(ignored)) continue;
    std::string path = Utf8FromPath(entry->path());
    // The root's own recovered replays, from before games had folders.
    if (path == RecoveredFolderOf(root)) continue;
    folders.push_back(path);
  }
  return folders;
}

}  // namespace tvr
}  // namespace tavlin
