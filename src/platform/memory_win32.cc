/*
 * Walks the CRT heap and sums the sizes of entries in use.
 */
#include <malloc.h>

#include "platform/env.h"

namespace tavlin {
namespace platform {

size_t HeapBytesInUse() {
  _HEAPINFO entry;
  // A null entry starts _heapwalk at the first block.
  entry._pentry = nullptr;
  size_t used = 0;
  while (_heapwalk(&entry) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) used += entry._size;
  }
  return used;
}

}  // namespace platform
}  // namespace tavlin
