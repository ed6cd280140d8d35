/*
 * Heap in use is glibc mallinfo2's allocated bytes plus its mmapped block bytes.
 */
#include <malloc.h>

#include "platform/env.h"

namespace tavlin {
namespace platform {

size_t HeapBytesInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace platform
}  // namespace tavlin
