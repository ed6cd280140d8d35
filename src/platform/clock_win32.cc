#include <windows.h>

#include "platform/env.h"

namespace tavlin {
namespace platform {

uint32_t TickCount() { return GetTickCount(); }

}  // namespace platform
}  // namespace tavlin
