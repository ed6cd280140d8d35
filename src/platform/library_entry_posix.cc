#include "platform/env.h"

namespace tavlin {
namespace platform {

// dlclose and exit() run the destructors while every thread still runs.
bool UnloadIsProcessExit() { return false; }

}  // namespace platform
}  // namespace tavlin
