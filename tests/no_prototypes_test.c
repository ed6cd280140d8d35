/* A host that binds by name under the exported names themselves: with
 * TAVLIN_NO_PROTOTYPES the header declares no function, so these
 * variables of the header's pointer types compile; the prototypes would
 * clash with them. Built as C, as a host in C would include it. */
#define TAVLIN_NO_PROTOTYPES
#include "TavlinRecorder.h"

static TavlinAddMsgFn AddMsg;
static TavlinSaveReplayFn SaveReplay;
static TavlinOpenRepFileFn OpenRepFile;

int main(void) {
  return AddMsg == 0 && SaveReplay == 0 && OpenRepFile == 0 && TAVLIN_MAX_PAYLOAD == 1280 ? 0 : 1;
}
