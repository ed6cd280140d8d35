#include <windows.h>

#include <ctime>

#include "platform/env.h"

namespace tavlin {
namespace platform {

uint32_t TickCount() { return GetTickCount(); }

uint32_t UnixTime() { return static_cast<uint32_t>(time(nullptr)); }

}  // namespace platform
}  // namespace tavlin
