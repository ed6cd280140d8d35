// The exported interface as first designed, on the literal lists: every
// result, every byte written to a host's buffer and every trace line, kept
// as plain as the design reads. Saving keeps a copy of the lists
// under the file's name and opening brings it back; stamps are not seen
// through the interface and are not modelled.
#ifndef TAVLIN_TESTS_MODEL_LITERAL_RECORDER_H_
#define TAVLIN_TESTS_MODEL_LITERAL_RECORDER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "literal_record_list.h"

namespace tavlin {

class LiteralRecorder {
 public:
  int AddMsg(const void* payload, uint32_t length, uint32_t type);
  int AddMsgPlus(const void* payload, uint32_t length);
  int AddStaticInfo(const void* payload, uint32_t length, uint32_t type);
  int ClearMessage(int32_t kind);
  int InitAll();
  void InitNewRound();
  int GetNextMsg(void* buffer, int32_t advance) { return CopyOut(msg_.Next(advance != 0), buffer); }
  int GetLastMsg(void* buffer, int32_t advance) { return CopyOut(msg_.Last(advance != 0), buffer); }
  int GetMsgByID(int32_t id, void* buffer, uint32_t* type, int32_t set_cursor);
  int GetNextMsgPlus(void* buffer, int32_t advance) { return CopyOut(plus_.Next(advance != 0), buffer); }
  int GetLastMsgPlus(void* buffer, int32_t advance) { return CopyOut(plus_.Last(advance != 0), buffer); }
  int GetMsgPlusByID(int32_t id, void* buffer, int32_t set_cursor) {
    return CopyOut(plus_.Find(id, set_cursor != 0), buffer);
  }
  int GetNextStaticInfo(void* buffer, int32_t advance) { return CopyOut(static_.Next(advance != 0), buffer); }
  int SeekToBegin(uint32_t);
  int SaveReplay(const std::string& name);
  // Writes the header's magic, headerSize and counts (bytes 0-35).
  int OpenRepFile(const std::string& path, uint8_t* header);

  std::vector<std::string> trace;

  // The lists themselves, for tests that compare what another copy holds.
  const LiteralRecordList& list(RecordKind kind) const {
    return kind == RecordKind::kMsg ? msg_ : kind == RecordKind::kMsgPlus ? plus_ : static_;
  }

 private:
  struct Saved {
    std::vector<std::vector<LiteralNode>> lists;  // StaticInfo, MsgPlus, Msg
  };

  static int CopyOut(const LiteralNode* node, void* buffer);
  void InitAllQuietly();
  int Add(LiteralRecordList& list, const void* payload, uint32_t length, uint32_t type, bool stamped);

  LiteralRecordList msg_, plus_, static_;
  std::map<std::string, Saved> files_;
};

}  // namespace tavlin

#endif  // TAVLIN_TESTS_MODEL_LITERAL_RECORDER_H_
