// The library's entry point: the C runtime calls it before it runs the
// static destructors, which need to know whether the process is exiting.
#include <windows.h>

#include "platform/env.h"

namespace {
bool g_process_exit = false;
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH) g_process_exit = reserved != nullptr;
  return TRUE;
}

namespace tavlin {
namespace platform {

bool UnloadIsProcessExit() { return g_process_exit; }

}  // namespace platform
}  // namespace tavlin
