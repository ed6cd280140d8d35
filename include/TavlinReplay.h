/*
 * TavlinReplay: reading ".tvr" replay files outside the game, for viewers,
 * statistics, archives and review tools.
 *
 * A file is opened by path into a handle that holds its records in memory
 * (each record once) until it is closed; nothing else is kept open. Handles
 * are independent: open as many as you like, from any threads. One handle
 * may be read from several threads at once; closing it must wait until no
 * thread reads it. Pointers a handle gives (payloads, texts) stay valid
 * until it is closed.
 *
 * Paths are UTF-8 on every system (Windows included). The library binds the
 * two component libraries that unseal replay files (Ciphra and Vedrin) from
 * the folder named in the options, else from the folder of the library
 * itself, laid out as a game installs them: Ciphra beside the library,
 * Vedrin in the folder above. The key text is the options' key, else the
 * environment variable TAVLIN_REPLAY_KEY, else the default that the
 * recorder uses; an empty key (options' or variable's) counts as none. A
 * failed binding is not kept: once the components are installed, the next
 * open binds them.
 *
 * A damaged file opens as far as it can be read: the lists of the sections
 * that passed are there, the others are empty, and TavlinReplayStatus says
 * what failed. Records dropped while reading (a length no record can have,
 * a size field that differs from its frame) count as damage too: the
 * status is then DAMAGED with a message naming them, whatever loaded.
 * Opening fails outright only when nothing of the file can be read (no
 * components, no such file, not a replay file, or out of memory).
 *
 * Every function is safe to call with null or out-of-range arguments: it
 * then returns an error code, 0 or an empty value, and never crashes.
 */
#ifndef TAVLIN_REPLAY_H
#define TAVLIN_REPLAY_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define TAVLIN_REPLAY_CALL __cdecl
#else
#define TAVLIN_REPLAY_CALL
#endif

#if defined(TAVLIN_BUILDING_REPLAY_LIBRARY) && !defined(_WIN32)
#define TAVLIN_REPLAY_EXPORT __attribute__((visibility("default")))
#else
#define TAVLIN_REPLAY_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The three lists, in the order a file holds them. */
typedef enum TavlinReplayList {
  TAVLIN_REPLAY_STATIC_INFO = 0,
  TAVLIN_REPLAY_MSG_PLUS = 1,
  TAVLIN_REPLAY_MSG = 2
} TavlinReplayList;

/* Result codes. */
typedef enum TavlinReplayCode {
  TAVLIN_REPLAY_OK = 0,
  TAVLIN_REPLAY_INVALID_ARGUMENT = 1, /* a null or out-of-range argument */
  TAVLIN_REPLAY_NO_COMPONENTS = 2,    /* Ciphra or Vedrin not found or not usable */
  TAVLIN_REPLAY_CANNOT_OPEN = 3,      /* missing, unreadable, in use, or not a regular file */
  TAVLIN_REPLAY_NOT_A_REPLAY = 4,     /* too short, wrong magic, or a header no replay has */
  TAVLIN_REPLAY_DAMAGED = 5,          /* opened as far as it could be read: see the message */
  TAVLIN_REPLAY_INTEGRITY = 6,        /* the whole-file check failed: see TavlinReplayIntegrity */
  TAVLIN_REPLAY_NO_MEMORY = 7
} TavlinReplayCode;

/* What the whole-file check found. Files written before the check existed
 * carry no trailer; everything else is read as before for them. */
typedef enum TavlinReplayIntegrity {
  TAVLIN_INTEGRITY_INTACT = 0,          /* the trailer matches the header and every section */
  TAVLIN_INTEGRITY_NO_TRAILER = 1,      /* an older file: nothing to check against */
  TAVLIN_INTEGRITY_TRAILER_DAMAGED = 2, /* a trailer is there but is malformed, does not open under the
                                         * key, or bytes follow it */
  TAVLIN_INTEGRITY_HEADER_ALTERED = 3,  /* the header is not the one that was saved */
  TAVLIN_INTEGRITY_SECTION_MISSING = 4, /* a section saved is not in the file */
  TAVLIN_INTEGRITY_SECTION_ALTERED = 5, /* a section's bytes differ from those saved, or bytes lie
                                         * between the sections and the trailer */
  TAVLIN_INTEGRITY_SECTION_SWAPPED = 6, /* a valid section, but not the one saved here */
  TAVLIN_INTEGRITY_NOT_CHECKED = 7,     /* the file could not be read far enough */
  TAVLIN_INTEGRITY_CHECK_FAILED = 8     /* a trailer is there, but the file could not be checked against
                                         * it (a digest not computed, the file not read): a failure */
} TavlinReplayIntegrity;

typedef struct TavlinReplay TavlinReplay;

typedef struct TavlinReplayOptions {
  size_t size;                  /* sizeof(TavlinReplayOptions); less: INVALID_ARGUMENT */
  const char* component_folder; /* UTF-8, the folder holding Ciphra; null: beside this library */
  const char* key;              /* the key text; null or "": TAVLIN_REPLAY_KEY, else the default */
} TavlinReplayOptions;

/* Why an open failed. */
typedef struct TavlinReplayError {
  TavlinReplayCode code;
  char message[512]; /* one line, UTF-8, always terminated */
} TavlinReplayError;

typedef struct TavlinReplayHeader {
  uint32_t header_size;
  int32_t static_info_count; /* as the header states them; the lists hold what was read */
  int32_t msg_plus_count;
  int32_t msg_count;
  uint32_t duration_ms; /* the last Msg record's stamp */
  uint32_t saved_at;    /* seconds since 1970-01-01 UTC */
} TavlinReplayHeader;

typedef struct TavlinReplayRecord {
  uint32_t stamp; /* ms since recording began; StaticInfo: equals seq */
  uint32_t type;
  uint32_t seq;
  uint32_t size; /* the record's size in the file: 16 + payload_length */
  const uint8_t* payload;
  uint32_t payload_length;
} TavlinReplayRecord;

/* "major.minor.patch" of this library. */
TAVLIN_REPLAY_EXPORT const char* TAVLIN_REPLAY_CALL TavlinReplayVersion(void);

/* Opens the replay file at `path`. Returns a handle, or null with `error`
 * (when given) filled. `options` may be null. A damaged file gives a handle:
 * check TavlinReplayStatus. */
TAVLIN_REPLAY_EXPORT TavlinReplay* TAVLIN_REPLAY_CALL TavlinReplayOpen(const char* path,
                                                                       const TavlinReplayOptions* options,
                                                                       TavlinReplayError* error);

/* Frees the handle and everything it gave. Null is ignored. */
TAVLIN_REPLAY_EXPORT void TAVLIN_REPLAY_CALL TavlinReplayClose(TavlinReplay* replay);

/* TAVLIN_REPLAY_OK when every section was read whole and the whole-file
 * check found nothing wrong; else DAMAGED or INTEGRITY, with a one-line
 * message (valid while the handle lives) in `*message` when given. */
TAVLIN_REPLAY_EXPORT TavlinReplayCode TAVLIN_REPLAY_CALL TavlinReplayStatus(const TavlinReplay* replay,
                                                                            const char** message);

/* The header as the file states it. */
TAVLIN_REPLAY_EXPORT TavlinReplayCode TAVLIN_REPLAY_CALL TavlinReplayGetHeader(const TavlinReplay* replay,
                                                                               TavlinReplayHeader* header);

/* The whole-file check's finding (NOT_CHECKED for a null handle), and a
 * one-line text for it ("unknown" for a value not listed above). */
TAVLIN_REPLAY_EXPORT TavlinReplayIntegrity TAVLIN_REPLAY_CALL TavlinReplayGetIntegrity(const TavlinReplay* replay);
TAVLIN_REPLAY_EXPORT const char* TAVLIN_REPLAY_CALL TavlinReplayIntegrityText(TavlinReplayIntegrity integrity);

/* The records read into `list`; 0 for a null handle or an unknown list. */
TAVLIN_REPLAY_EXPORT int32_t TAVLIN_REPLAY_CALL TavlinReplayCount(const TavlinReplay* replay, TavlinReplayList list);

/* Record `index` (0 to count - 1) of `list`. */
TAVLIN_REPLAY_EXPORT TavlinReplayCode TAVLIN_REPLAY_CALL TavlinReplayGetRecord(const TavlinReplay* replay,
                                                                               TavlinReplayList list, int32_t index,
                                                                               TavlinReplayRecord* record);

/* The index of the first record of `list` whose stamp is at or after
 * `stamp_ms`; the list's count when there is none. O(log n) when the list's
 * stamps never decrease (as recorded), and correct in any case. */
TAVLIN_REPLAY_EXPORT int32_t TAVLIN_REPLAY_CALL TavlinReplaySeek(const TavlinReplay* replay, TavlinReplayList list,
                                                                 uint32_t stamp_ms);

#ifdef __cplusplus
}
#endif

#endif /* TAVLIN_REPLAY_H */
