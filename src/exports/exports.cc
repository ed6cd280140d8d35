// The sixteen exported functions: each emits its trace line, if it has one,
// and forwards to the one recorder. Each body runs inside Guarded, which
// holds the recorder's lock for the whole call, so hosts may call from any
// thread, and turns an exception, which must never reach the host, into a
// result of 0. Null buffers and out-pointers are refused before anything
// moves.
#include <cstring>
#include <string>

#include "TavlinRecorder.h"
#include "frame/static_recorder.h"
#include "frame/trace_texts.h"

using tavlin::HostRecorder;
using tavlin::RecordHead;
using tavlin::RecordKind;
using tavlin::TheRecorder;

namespace {

// Runs a body on the one recorder under its lock, held for the whole call; the body's int becomes
// the export's result, and any exception ends as 0 so that none crosses into the host.
template <typename Body>
int Guarded(Body body) noexcept {
  tavlin::platform::RecursiveLockGuard hold(tavlin::TheRecorderLock());
  try {
    return body(TheRecorder());
  } catch (...) {
    return 0;
  }
}

// Copies the record's payload to the start of the host's buffer; no record
// leaves the buffer untouched.
int CopyOut(const RecordHead* record, void* buffer) {
  // A null record means the list had none to give, so the result is 0 and the buffer keeps its
  // bytes.
  if (record == nullptr) return 0;
  // The whole payload is copied, so the host's buffer must hold at least PayloadSizeOf(*record)
  // bytes.
  std::memcpy(buffer, tavlin::PayloadOf(*record), tavlin::PayloadSizeOf(*record));
  return 1;
}

// Shared by ClearMessage and InitAll: traces the ClearMessage line, then hands `kind` to the
// recorder's ClearKind.
int ClearKind(int32_t kind) {
  return Guarded([kind](HostRecorder& recorder) {
    recorder.Trace(tavlin::trace_text::kClearMessage);
    recorder.ClearKind(kind);
    return 1;
  });
}

// Null buffers are refused before the lock is taken; any nonzero `advance` becomes true, so 2 and
// -1 act like 1.
int GetNext(RecordKind kind, void* buffer, int32_t advance) {
  if (buffer == nullptr) return 0;
  return Guarded([=](HostRecorder& recorder) { return CopyOut(recorder.list(kind).Next(advance != 0), buffer); });
}

// GetNext through the list's Last instead of Next.
int GetLast(RecordKind kind, void* buffer, int32_t advance) {
  if (buffer == nullptr) return 0;
  return Guarded([=](HostRecorder& recorder) { return CopyOut(recorder.list(kind).Last(advance != 0), buffer); });
}

}  // namespace

extern "C" {

// The trace comes before the append, so the line is emitted even when the append fails and the
// result is 0.
int TAVLIN_CALL AddMsg(const void* payload, uint32_t length, uint32_t type) {
  return Guarded([=](HostRecorder& recorder) {
    recorder.Trace(tavlin::trace_text::kAddMsg);
    return recorder.AddMsg(payload, length, type) ? 1 : 0;
  });
}

// MsgPlus has no trace line of its own.
int TAVLIN_CALL AddMsgPlus(const void* payload, uint32_t length) {
  return Guarded([=](HostRecorder& recorder) { return recorder.AddMsgPlus(payload, length) ? 1 : 0; });
}

int TAVLIN_CALL AddStaticInfo(const void* payload, uint32_t length, uint32_t type) {
  return Guarded([=](HostRecorder& recorder) {
    recorder.Trace(tavlin::trace_text::kAddStaticInfo);
    return recorder.AddStaticInfo(payload, length, type) ? 1 : 0;
  });
}

int TAVLIN_CALL ClearMessage(int32_t kind) { return ClearKind(kind); }

int TAVLIN_CALL InitAll(void) {
  return Guarded([](HostRecorder& recorder) {
    recorder.Trace(tavlin::trace_text::kInitAll);
    // Re-enters Guarded through ClearKind, so one call traces "Call InitAll Out" and then "Call
    // ClearMessage Oout!!", and returns ClearKind's result.
    return ClearKind(-1);
  });
}

// Nothing is returned, so a failure or caught exception is invisible to the host.
void TAVLIN_CALL InitNewRound(void) {
  Guarded([](HostRecorder& recorder) {
    recorder.Trace(tavlin::trace_text::kInitNewRound);
    recorder.ClearRound();
    return 1;
  });
}

int TAVLIN_CALL GetNextMsg(void* buffer, int32_t advance) { return GetNext(RecordKind::kMsg, buffer, advance); }

int TAVLIN_CALL GetLastMsg(void* buffer, int32_t advance) { return GetLast(RecordKind::kMsg, buffer, advance); }

int TAVLIN_CALL GetMsgByID(int32_t id, void* buffer, uint32_t* type, int32_t setCursor) {
  if (buffer == nullptr || type == nullptr) return 0;
  return Guarded([=](HostRecorder& recorder) {
    const RecordHead* record = recorder.list(RecordKind::kMsg).Find(id, setCursor != 0);
    // CopyOut gives 1 only for a non-null record, so the dereference below runs only then, and
    // `type` is written only on success.
    if (CopyOut(record, buffer) == 0) return 0;
    *type = record->type;
    return 1;
  });
}

int TAVLIN_CALL GetNextMsgPlus(void* buffer, int32_t advance) {
  return GetNext(RecordKind::kMsgPlus, buffer, advance);
}

int TAVLIN_CALL GetLastMsgPlus(void* buffer, int32_t advance) {
  return GetLast(RecordKind::kMsgPlus, buffer, advance);
}

// GetMsgByID's lookup, without the type out-pointer.
int TAVLIN_CALL GetMsgPlusByID(int32_t id, void* buffer, int32_t setCursor) {
  if (buffer == nullptr) return 0;
  return Guarded([=](HostRecorder& recorder) {
    return CopyOut(recorder.list(RecordKind::kMsgPlus).Find(id, setCursor != 0), buffer);
  });
}

int TAVLIN_CALL GetNextStaticInfo(void* buffer, int32_t advance) {
  return GetNext(RecordKind::kStaticInfo, buffer, advance);
}

// The host's value has no effect.
int TAVLIN_CALL SeekToBegin(uint32_t /*ignored*/) {
  return Guarded([](HostRecorder& recorder) {
    recorder.Rewind();
    return 1;
  });
}

int TAVLIN_CALL SaveReplay(const char* name) {
  if (name == nullptr) return 0;
  return Guarded([=](HostRecorder& recorder) {
    // The name enters in the host's code page and is converted for Save; a failure line converts
    // the status message back, and reaches the host only with diagnostics on.
    tavlin::Status saved =
        recorder.Save(tavlin::platform::FromHostCodePage(name), tavlin::AheadOf(tavlin::TheCompressAhead()));
    if (saved.ok()) return 1;
    recorder.Diagnose(std::string("SaveReplay failed: ") + name + ": " +
                      tavlin::platform::InHostCodePage(saved.message()));
    return 0;
  });
}

int TAVLIN_CALL OpenRepFile(const char* path, void* header) {
  if (path == nullptr || header == nullptr) return 0;
  return Guarded([=](HostRecorder& recorder) {
    tavlin::LoadReport report;
    // The report is filled even on failure, for the diagnostic text; when entries were skipped the
    // open still succeeds, so the host gets 1 plus a diagnostic line.
    bool opened = recorder.Open(tavlin::platform::FromHostCodePage(path), static_cast<uint8_t*>(header), &report).ok();
    if (!opened) {
      recorder.Diagnose(std::string("OpenRepFile failed: ") + path + ": " + tavlin::FailureText(report));
    } else if (!report.skipped.empty()) {
      recorder.Diagnose(std::string("OpenRepFile: ") + path + ": " + tavlin::SkippedText(report));
    }
    return opened ? 1 : 0;
  });
}

}  // extern "C"
