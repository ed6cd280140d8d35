/* A minimal host linked against the recorder: records a message, saves it,
 * opens the replay again and plays the message back. */
#include <stdio.h>
#include <string.h>

#include "TavlinRecorder.h"

static int Fail(const char* step) {
  printf("linked host: failed: %s\n", step);
  return 1;
}

int main(void) {
  static unsigned char buffer[TAVLIN_MAX_PAYLOAD];
  static unsigned char header[TAVLIN_HEADER_SIZE];
  uint32_t type = 0;
  if (InitAll() != 1) return Fail("InitAll");
  if (AddMsg("linked", 6, 7) != 1) return Fail("AddMsg");
  if (GetMsgByID(0, buffer, &type, 0) != 1 || type != 7 || memcmp(buffer, "linked", 6) != 0) return Fail("GetMsgByID");
  if (SaveReplay("linked_game") != 1) return Fail("SaveReplay");
  if (OpenRepFile("linked_game.tvr", header) != 1) return Fail("OpenRepFile");
  if (memcmp(header, "TavlinReplay", 12) != 0) return Fail("the header");
  if (GetNextMsg(buffer, 1) != 1 || memcmp(buffer, "linked", 6) != 0) return Fail("GetNextMsg");
  if (GetNextMsg(buffer, 1) != 0) return Fail("the end of the list");
  printf("linked host: ok\n");
  return 0;
}
