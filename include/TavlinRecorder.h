/*
 * TavlinRecorder: a replay recorder for game clients.
 *
 * The library keeps one recorder per process. A host records messages into
 * three lists (Msg, MsgPlus, StaticInfo), steps back through them, saves them
 * to a ".tvr" replay file and opens such files again.
 *
 * Every function but InitNewRound returns 1 for success and 0 for failure or
 * for "no such record". Payloads are copied in and out; the library keeps no
 * reference to a host buffer. Playback buffers must hold 1280 bytes, the
 * largest payload the library accepts; a null buffer or type pointer gives 0
 * and moves no cursor. Any thread may call any function at any time: each
 * call holds the recorder's one lock for its whole length (SaveReplay and
 * OpenRepFile too), and the lock is re-entrant on the calling thread.
 *
 * A host that binds the functions by name (GetProcAddress, dlsym) and keeps
 * pointers under the same names defines TAVLIN_NO_PROTOTYPES before it
 * includes this header: the prototypes go, the pointer types stay.
 */
#ifndef TAVLIN_RECORDER_H
#define TAVLIN_RECORDER_H

#include <stdint.h>

#if defined(_WIN32)
#define TAVLIN_CALL __cdecl
#else
#define TAVLIN_CALL
#endif

#if defined(TAVLIN_BUILDING_LIBRARY) && !defined(_WIN32)
#define TAVLIN_EXPORT __attribute__((visibility("default")))
#else
#define TAVLIN_EXPORT
#endif

#define TAVLIN_MAX_PAYLOAD 1280
#define TAVLIN_HEADER_SIZE 60

#ifdef __cplusplus
extern "C" {
#endif

#ifndef TAVLIN_NO_PROTOTYPES

/* Recording. Each copies `length` bytes into a new record stamped with the
 * milliseconds since the first Msg or MsgPlus record. A null payload or one
 * longer than TAVLIN_MAX_PAYLOAD is refused. MsgPlus records carry type 3. */
TAVLIN_EXPORT int TAVLIN_CALL AddMsg(const void* payload, uint32_t length, uint32_t type);
TAVLIN_EXPORT int TAVLIN_CALL AddMsgPlus(const void* payload, uint32_t length);
TAVLIN_EXPORT int TAVLIN_CALL AddStaticInfo(const void* payload, uint32_t length, uint32_t type);

/* Clearing. ClearMessage: kinds 0-2 clear Msg, 3 MsgPlus, 4 StaticInfo, any
 * other value all three; always 1. InitAll clears all three; always 1.
 * InitNewRound clears Msg and MsgPlus and keeps StaticInfo. */
TAVLIN_EXPORT int TAVLIN_CALL ClearMessage(int32_t kind);
TAVLIN_EXPORT int TAVLIN_CALL InitAll(void);
TAVLIN_EXPORT void TAVLIN_CALL InitNewRound(void);

/* Playback. Each copies one record's payload to `buffer` (no length, no
 * terminator) and returns 1, or returns 0 and writes nothing. A cursor sits
 * between records: GetNext returns the record after it, GetLast the one
 * before it; either moves it only when `advance` is non-zero. The ByID calls
 * look a sequence number up and, with `setCursor`, put the cursor before it. */
TAVLIN_EXPORT int TAVLIN_CALL GetNextMsg(void* buffer, int32_t advance);
TAVLIN_EXPORT int TAVLIN_CALL GetLastMsg(void* buffer, int32_t advance);
TAVLIN_EXPORT int TAVLIN_CALL GetMsgByID(int32_t id, void* buffer, uint32_t* type, int32_t setCursor);
TAVLIN_EXPORT int TAVLIN_CALL GetNextMsgPlus(void* buffer, int32_t advance);
TAVLIN_EXPORT int TAVLIN_CALL GetLastMsgPlus(void* buffer, int32_t advance);
TAVLIN_EXPORT int TAVLIN_CALL GetMsgPlusByID(int32_t id, void* buffer, int32_t setCursor);
TAVLIN_EXPORT int TAVLIN_CALL GetNextStaticInfo(void* buffer, int32_t advance);
/* Rewinds all three cursors; the argument is ignored. Always 1. */
TAVLIN_EXPORT int TAVLIN_CALL SeekToBegin(uint32_t ignored);

/* Files. SaveReplay writes name + ".tvr" and empties the lists on success.
 * OpenRepFile loads a replay file into the lists and copies its 60-byte
 * header to `header`. A null name or path gives 0. */
TAVLIN_EXPORT int TAVLIN_CALL SaveReplay(const char* name);
TAVLIN_EXPORT int TAVLIN_CALL OpenRepFile(const char* path, void* header);

#endif /* TAVLIN_NO_PROTOTYPES */

/* Pointer types for hosts that load the library by name. */
typedef int(TAVLIN_CALL* TavlinAddMsgFn)(const void*, uint32_t, uint32_t);
typedef int(TAVLIN_CALL* TavlinAddMsgPlusFn)(const void*, uint32_t);
typedef int(TAVLIN_CALL* TavlinAddStaticInfoFn)(const void*, uint32_t, uint32_t);
typedef int(TAVLIN_CALL* TavlinClearMessageFn)(int32_t);
typedef int(TAVLIN_CALL* TavlinInitAllFn)(void);
typedef void(TAVLIN_CALL* TavlinInitNewRoundFn)(void);
typedef int(TAVLIN_CALL* TavlinGetNextFn)(void*, int32_t);
typedef int(TAVLIN_CALL* TavlinGetLastFn)(void*, int32_t);
typedef int(TAVLIN_CALL* TavlinGetMsgByIDFn)(int32_t, void*, uint32_t*, int32_t);
typedef int(TAVLIN_CALL* TavlinGetMsgPlusByIDFn)(int32_t, void*, int32_t);
typedef int(TAVLIN_CALL* TavlinSeekToBeginFn)(uint32_t);
typedef int(TAVLIN_CALL* TavlinSaveReplayFn)(const char*);
typedef int(TAVLIN_CALL* TavlinOpenRepFileFn)(const char*, void*);

#ifdef __cplusplus
}
#endif

#endif /* TAVLIN_RECORDER_H */
