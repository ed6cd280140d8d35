// The C boundary of the reader library: arguments checked, every exception
// caught, results mapped to the header's codes. The work is ReplayFile's.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "TavlinReplay.h"
#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "platform/env.h"
#include "reader/component_cache.h"
#include "reader/replay_file.h"

// The handle the C caller holds; it owns the opened file, which TavlinReplayClose frees with it.
struct TavlinReplay {
  std::unique_ptr<tavlin::ReplayFile> file;
};

namespace {

using tavlin::LoadOutcome;
using tavlin::RecordKind;
using tavlin::ReplayFile;

// A null `error` is allowed and skipped. The "%s" format copies the message without reading it as
// a format, cut to fit the fixed buffer and always terminated.
void Fill(TavlinReplayError* error, TavlinReplayCode code, const char* message) {
  if (error == nullptr) return;
  error->code = code;
  std::snprintf(error->message, sizeof(error->message), "%s", message);
}

// Missing cipher or compressor is a components problem, an unopenable file or unreadable header an
// open failure, memory exhaustion its own code, and every other refused outcome counts as not a
// replay.
TavlinReplayCode RefusalCode(LoadOutcome outcome) {
  switch (outcome) {
    case LoadOutcome::kNoCipher:
    case LoadOutcome::kNoCompressor:
      return TAVLIN_REPLAY_NO_COMPONENTS;
    case LoadOutcome::kCannotOpen:
    case LoadOutcome::kHeaderUnreadable:
      return TAVLIN_REPLAY_CANNOT_OPEN;
    case LoadOutcome::kOutOfMemory:
      return TAVLIN_REPLAY_NO_MEMORY;
    default:
      return TAVLIN_REPLAY_NOT_A_REPLAY;
  }
}

// The whole-file check's finding for an opened file.
TavlinReplayIntegrity IntegrityOf(const ReplayFile& file) {
  // kNotChecked breaks to the final return, which also answers any value outside the listed
  // states.
  switch (file.report().integrity) {
    case tavlin::IntegrityState::kIntact:
      return TAVLIN_INTEGRITY_INTACT;
    case tavlin::IntegrityState::kNoTrailer:
      return TAVLIN_INTEGRITY_NO_TRAILER;
    case tavlin::IntegrityState::kTrailerDamaged:
      return TAVLIN_INTEGRITY_TRAILER_DAMAGED;
    case tavlin::IntegrityState::kHeaderAltered:
      return TAVLIN_INTEGRITY_HEADER_ALTERED;
    case tavlin::IntegrityState::kSectionMissing:
      return TAVLIN_INTEGRITY_SECTION_MISSING;
    case tavlin::IntegrityState::kSectionAltered:
      return TAVLIN_INTEGRITY_SECTION_ALTERED;
    case tavlin::IntegrityState::kSectionSwapped:
      return TAVLIN_INTEGRITY_SECTION_SWAPPED;
    case tavlin::IntegrityState::kCheckFailed:
      return TAVLIN_INTEGRITY_CHECK_FAILED;
    case tavlin::IntegrityState::kNotChecked:
      break;
  }
  return TAVLIN_INTEGRITY_NOT_CHECKED;
}

// The folder the components are bound from: the one the options name
// (a separator added when missing), else this library's own.
std::string ComponentFolder(const TavlinReplayOptions* options) {
  std::string folder;
  if (options != nullptr && options->component_folder != nullptr) {
    folder = options->component_folder;
  } else {
    // TavlinReplayOpen is defined in this module, so its address makes ModulePathOf name the
    // library this code is linked into.
    folder = tavlin::DirectoryOf(tavlin::platform::ModulePathOf(reinterpret_cast<const void*>(&TavlinReplayOpen)),
                                 tavlin::platform::kPathSeparator);
  }
  // A trailing '/' is accepted on every system, so "/opt/x/" and "C:/x/" stay as given while
  // "C:\tools" gains kPathSeparator; an empty folder stays empty. CachedComponents expects the
  // folder to end in a separator.
  if (!folder.empty() && folder.back() != '/' && folder.back() != tavlin::platform::kPathSeparator) {
    folder += tavlin::platform::kPathSeparator;
  }
  return folder;
}

// Null handles give null, so each accessor below rejects them the same way.
const ReplayFile* FileOf(const TavlinReplay* replay) { return replay == nullptr ? nullptr : replay->file.get(); }

// False for any value outside the three lists, which callers answer as an invalid argument or a
// count of 0.
bool KindOf(TavlinReplayList list, RecordKind* kind) {
  switch (list) {
    case TAVLIN_REPLAY_STATIC_INFO:
      *kind = RecordKind::kStaticInfo;
      return true;
    case TAVLIN_REPLAY_MSG_PLUS:
      *kind = RecordKind::kMsgPlus;
      return true;
    case TAVLIN_REPLAY_MSG:
      *kind = RecordKind::kMsg;
      return true;
  }
  return false;
}

}  // namespace

extern "C" {

// The version text from the header this library was built with.
TAVLIN_REPLAY_EXPORT const char* TAVLIN_REPLAY_CALL TavlinReplayVersion(void) { return TAVLIN_REPLAY_VERSION; }

TAVLIN_REPLAY_EXPORT TavlinReplay* TAVLIN_REPLAY_CALL TavlinReplayOpen(const char* path,
                                                                       const TavlinReplayOptions* options,
                                                                       TavlinReplayError* error) {
  // Each failure fills `error` when given and returns null; success fills TAVLIN_REPLAY_OK with an
  // empty message.
  if (path == nullptr) {
    Fill(error, TAVLIN_REPLAY_INVALID_ARGUMENT, "no path given");
    return nullptr;
  }
  // `size` must be at least this build's struct size, so reading the later fields never runs past
  // a caller's smaller struct; a larger size is accepted.
  if (options != nullptr && options->size < sizeof(TavlinReplayOptions)) {
    Fill(error, TAVLIN_REPLAY_INVALID_ARGUMENT, "options->size is not sizeof(TavlinReplayOptions)");
    return nullptr;
  }
  try {
    // A null or empty key falls back to ReplayKeyText(); the binding comes from the shared cache,
    // and one with problems is not cached but is still used for this open.
    const char* key = options != nullptr ? options->key : nullptr;
    std::shared_ptr<const tavlin::BoundComponents> components =
        tavlin::CachedComponents(ComponentFolder(options), key != nullptr && key[0] != '\0' ? key : tavlin::ReplayKeyText());
    // The unique_ptr frees the handle and its file on every early return or exception until
    // release() hands it over.
    std::unique_ptr<TavlinReplay> replay(new TavlinReplay());
    replay->file = ReplayFile::Open(*components, path);
    // Fill copies the message before the refused handle is freed. A file that loaded with section
    // damage or a failed integrity check is not refused, and TavlinReplayStatus reports it.
    if (replay->file->refused()) {
      Fill(error, RefusalCode(replay->file->report().outcome), replay->file->message().c_str());
      return nullptr;
    }
    Fill(error, TAVLIN_REPLAY_OK, "");
    return replay.release();
  } catch (const std::bad_alloc&) {
    Fill(error, TAVLIN_REPLAY_NO_MEMORY, "out of memory");
  } catch (const std::exception& e) {
    Fill(error, TAVLIN_REPLAY_CANNOT_OPEN, e.what());
  } catch (...) {
    Fill(error, TAVLIN_REPLAY_CANNOT_OPEN, "unexpected failure");
  }
  return nullptr;
}

// Null is accepted; the handle must not be used afterwards.
TAVLIN_REPLAY_EXPORT void TAVLIN_REPLAY_CALL TavlinReplayClose(TavlinReplay* replay) { delete replay; }

TAVLIN_REPLAY_EXPORT TavlinReplayCode TAVLIN_REPLAY_CALL TavlinReplayStatus(const TavlinReplay* replay,
                                                                            const char** message) {
  const ReplayFile* file = FileOf(replay);
  if (file == nullptr) {
    if (message != nullptr) *message = "no replay";
    return TAVLIN_REPLAY_INVALID_ARGUMENT;
  }
  // The message points into the handle and stays valid until TavlinReplayClose.
  if (message != nullptr) *message = file->message().c_str();
  // Damage outranks integrity: a file that is not whole reports DAMAGED even when its integrity
  // check failed too.
  if (!file->whole()) return TAVLIN_REPLAY_DAMAGED;
  return file->integrity_failed() ? TAVLIN_REPLAY_INTEGRITY : TAVLIN_REPLAY_OK;
}

TAVLIN_REPLAY_EXPORT TavlinReplayCode TAVLIN_REPLAY_CALL TavlinReplayGetHeader(const TavlinReplay* replay,
                                                                               TavlinReplayHeader* header) {
  const ReplayFile* file = FileOf(replay);
  if (file == nullptr || header == nullptr) return TAVLIN_REPLAY_INVALID_ARGUMENT;
  // Copied field by field, so the public struct's layout need not match the internal one.
  tavlin::ReplayHeader stored = file->header();
  header->header_size = stored.headerSize;
  header->static_info_count = stored.staticInfoCount;
  header->msg_plus_count = stored.msgPlusCount;
  header->msg_count = stored.msgCount;
  header->duration_ms = stored.duration;
  header->saved_at = stored.savedAt;
  return TAVLIN_REPLAY_OK;
}

// A null handle answers NOT_CHECKED, since this call has no error code to give.
TAVLIN_REPLAY_EXPORT TavlinReplayIntegrity TAVLIN_REPLAY_CALL TavlinReplayGetIntegrity(const TavlinReplay* replay) {
  const ReplayFile* file = FileOf(replay);
  return file == nullptr ? TAVLIN_INTEGRITY_NOT_CHECKED : IntegrityOf(*file);
}

// Static strings, never freed; "unknown" for any value outside the enum.
TAVLIN_REPLAY_EXPORT const char* TAVLIN_REPLAY_CALL TavlinReplayIntegrityText(TavlinReplayIntegrity integrity) {
  switch (integrity) {
    case TAVLIN_INTEGRITY_INTACT:
      return "intact";
    case TAVLIN_INTEGRITY_NO_TRAILER:
      return "no trailer (an older file)";
    case TAVLIN_INTEGRITY_TRAILER_DAMAGED:
      return "trailer damaged";
    case TAVLIN_INTEGRITY_HEADER_ALTERED:
      return "header altered";
    case TAVLIN_INTEGRITY_SECTION_MISSING:
      return "section missing";
    case TAVLIN_INTEGRITY_SECTION_ALTERED:
      return "section altered";
    case TAVLIN_INTEGRITY_SECTION_SWAPPED:
      return "section swapped";
    case TAVLIN_INTEGRITY_NOT_CHECKED:
      return "not checked";
    case TAVLIN_INTEGRITY_CHECK_FAILED:
      return "check failed";
  }
  return "unknown";
}

// A null handle or unknown list gives 0, the same as an empty list.
TAVLIN_REPLAY_EXPORT int32_t TAVLIN_REPLAY_CALL TavlinReplayCount(const TavlinReplay* replay, TavlinReplayList list) {
  const ReplayFile* file = FileOf(replay);
  RecordKind kind;
  if (file == nullptr || !KindOf(list, &kind)) return 0;
  return file->list(kind).count();
}

TAVLIN_REPLAY_EXPORT TavlinReplayCode TAVLIN_REPLAY_CALL TavlinReplayGetRecord(const TavlinReplay* replay,
                                                                               TavlinReplayList list, int32_t index,
                                                                               TavlinReplayRecord* record) {
  const ReplayFile* file = FileOf(replay);
  RecordKind kind;
  if (file == nullptr || record == nullptr || !KindOf(list, &kind)) return TAVLIN_REPLAY_INVALID_ARGUMENT;
  const tavlin::RecordList& records = file->list(kind);
  // Valid indexes run from 0 to count() - 1; anything else is rejected before at() is reached.
  if (index < 0 || index >= records.count()) return TAVLIN_REPLAY_INVALID_ARGUMENT;
  const tavlin::RecordHead& head = records.at(index);
  record->stamp = head.stamp;
  record->type = head.type;
  record->seq = head.seq;
  record->size = head.size;
  // Both the size stored in the head and the payload length from PayloadSizeOf are given, each as
  // its own field.
  record->payload = tavlin::PayloadOf(head);
  record->payload_length = tavlin::PayloadSizeOf(head);
  return TAVLIN_REPLAY_OK;
}

// Gives the index of the first record with a stamp at or after `stamp_ms`, or the count when there
// is none; 0 for a null handle or unknown list, the same as a seek to the start.
TAVLIN_REPLAY_EXPORT int32_t TAVLIN_REPLAY_CALL TavlinReplaySeek(const TavlinReplay* replay, TavlinReplayList list,
                                                                 uint32_t stamp_ms) {
  const ReplayFile* file = FileOf(replay);
  RecordKind kind;
  if (file == nullptr || !KindOf(list, &kind)) return 0;
  return file->Seek(kind, stamp_ms);
}

}  // extern "C"
