// Making outside text safe to stand inside a file name.
#ifndef TAVLIN_UTIL_FILE_NAMES_H_
#define TAVLIN_UTIL_FILE_NAMES_H_

#include <string>

namespace tavlin {

// `text` with every character but letters, digits, '_' and '.' turned to
// '_', so that it can stand in a file name and say nothing of a path.
std::string SafeFileNamePart(std::string text);

}  // namespace tavlin

#endif  // TAVLIN_UTIL_FILE_NAMES_H_
