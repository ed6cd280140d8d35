/* A host that links against TavlinRecorder.lib, as an MSVC project does,
 * instead of loading the library by name. Built with clang for the MSVC
 * targets and lld-link; it has no C runtime, only kernel32 and the
 * recorder, so that no Windows SDK is needed to build it. It records a
 * message, saves it, opens the replay again and plays the message back. */
#include "TavlinRecorder.h"

__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long length,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static void Say(const char* text) {
  unsigned long length = 0, written = 0;
  while (text[length] != '\0') ++length;
  WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, 0);
}

static void Fail(const char* step) {
  Say("linked host: failed: ");
  Say(step);
  Say("\n");
  ExitProcess(1);
}

static int SameBytes(const unsigned char* a, const char* b, int length) {
  int i;
  for (i = 0; i < length; ++i) {
    if (a[i] != (unsigned char)b[i]) return 0;
  }
  return 1;
}

void __cdecl HostMain(void) {
  static unsigned char buffer[TAVLIN_MAX_PAYLOAD];
  static unsigned char header[TAVLIN_HEADER_SIZE];
  uint32_t type = 0;
  if (InitAll() != 1) Fail("InitAll");
  if (AddMsg("linked", 6, 7) != 1) Fail("AddMsg");
  if (GetMsgByID(0, buffer, &type, 0) != 1 || type != 7 || !SameBytes(buffer, "linked", 6)) Fail("GetMsgByID");
  if (SaveReplay("linked_game") != 1) Fail("SaveReplay");
  if (OpenRepFile("linked_game.tvr", header) != 1) Fail("OpenRepFile");
  if (!SameBytes(header, "TavlinReplay", 12)) Fail("the header");
  if (GetNextMsg(buffer, 1) != 1 || !SameBytes(buffer, "linked", 6)) Fail("GetNextMsg");
  if (GetNextMsg(buffer, 1) != 0) Fail("the end of the list");
  Say("linked host: ok\n");
  ExitProcess(0);
}
