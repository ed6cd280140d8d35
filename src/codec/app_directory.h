#ifndef TAVLIN_CODEC_APP_DIRECTORY_H_
#define TAVLIN_CODEC_APP_DIRECTORY_H_

#include <string>

namespace tavlin {

// The directory of the host process's executable (not of this library),
// in UTF-8, ending in the platform's path separator; empty when the path
// has none or the system cannot tell.
// Computed on first use and kept for the process, asked again only while
// it is empty.
std::string GetAppDirectory();

// The part of `path` up to and including its last `separator`.
std::string DirectoryOf(const std::string& path, char separator);

}  // namespace tavlin

#endif  // TAVLIN_CODEC_APP_DIRECTORY_H_
