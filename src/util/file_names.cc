/*
 * Turns each byte outside ASCII letters, digits, '_' and '.' into '_'; a two-byte character gives
 * "__".
 */
#include "util/file_names.h"

namespace tavlin {

std::string SafeFileNamePart(std::string text) {
  for (char& c : text) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!safe) c = '_';
  }
  return text;
}

}  // namespace tavlin
