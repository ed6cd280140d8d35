/*
 * Models the exported calls on three literal lists (Msg, MsgPlus, StaticInfo): adders append
 * nodes, getters copy payloads out through CopyOut, and SaveReplay stores copies of the lists in a
 * map under the name plus ".tvr", which OpenRepFile loads back. Several calls push fixed text onto
 * trace first, so tests can compare it.
 */
#include "literal_recorder.h"

#include <cstring>

namespace tavlin {

int LiteralRecorder::CopyOut(const LiteralNode* node, void* buffer) {
  if (node == nullptr) return 0;
  // Copies exactly the stored length, since Add set size to length plus kRecordHeadSize.
  std::memcpy(buffer, node->payload, node->head.size - kRecordHeadSize);
  return 1;
}

int LiteralRecorder::Add(LiteralRecordList& list, const void* payload, uint32_t length, uint32_t type,
                         bool stamped) {
  if (payload == nullptr || length > kMaxPayload) return 0;
  LiteralNode* node = new LiteralNode;
  // The count before appending becomes seq, so after a clear the nodes are numbered 0, 1, 2 in
  // order, which is what Find matches.
  uint32_t seq = static_cast<uint32_t>(list.count());
  node->head = RecordHead{stamped ? 0 : seq, type, seq, length + kRecordHeadSize};
  std::memcpy(node->payload, payload, length);
  list.Append(node);
  return 1;
}

int LiteralRecorder::AddMsg(const void* payload, uint32_t length, uint32_t type) {
  trace.push_back("Add Msg");
  return Add(msg_, payload, length, type, true);
}

int LiteralRecorder::AddMsgPlus(const void* payload, uint32_t length) { return Add(plus_, payload, length, 3, true); }

int LiteralRecorder::AddStaticInfo(const void* payload, uint32_t length, uint32_t type) {
  trace.push_back("Add Static Info");
  return Add(static_, payload, length, type, false);
}

int LiteralRecorder::ClearMessage(int32_t kind) {
  trace.push_back("Call ClearMessage Oout!!");
  // Kinds 0 through 2 all clear Msg; any value other than 0 through 4, such as InitAll's -1,
  // clears all three lists.
  if (kind >= 0 && kind <= 2) {
    msg_.Clear();
  } else if (kind == 3) {
    plus_.Clear();
  } else if (kind == 4) {
    static_.Clear();
  } else {
    msg_.Clear();
    plus_.Clear();
    static_.Clear();
  }
  return 1;
}

int LiteralRecorder::InitAll() {
  trace.push_back("Call InitAll Out");
  return ClearMessage(-1);
}

void LiteralRecorder::InitNewRound() {
  trace.push_back("Call InitNewRoundn Now!");
  plus_.Clear();
  msg_.Clear();
}

int LiteralRecorder::GetMsgByID(int32_t id, void* buffer, uint32_t* type, int32_t set_cursor) {
  const LiteralNode* node = msg_.Find(id, set_cursor != 0);
  if (CopyOut(node, buffer) == 0) return 0;
  *type = node->head.type;
  return 1;
}

int LiteralRecorder::SeekToBegin(uint32_t) {
  msg_.Rewind();
  plus_.Rewind();
  static_.Rewind();
  return 1;
}

int LiteralRecorder::SaveReplay(const std::string& name) {
  trace.push_back("Save Replay!");
  trace.push_back(name);
  // A game holding only StaticInfo records is not saved and returns 0, leaving the lists as they
  // were.
  if (msg_.count() == 0 && plus_.count() == 0) return 0;
  Saved saved;
  for (LiteralRecordList* list : {&static_, &plus_, &msg_}) {
    saved.lists.emplace_back();
    for (LiteralNode* node = list->head(); node != nullptr; node = node->next) saved.lists.back().push_back(*node);
  }
  // Saving again under the same name replaces the earlier copy; the lists are then emptied without
  // adding to trace.
  files_[name + ".tvr"] = saved;
  InitAllQuietly();
  return 1;
}

void LiteralRecorder::InitAllQuietly() {
  msg_.Clear();
  plus_.Clear();
  static_.Clear();
}

int LiteralRecorder::OpenRepFile(const std::string& path, uint8_t* header) {
  trace.push_back(path);
  trace.push_back("Encrypt DLL Load OK");
  trace.push_back("Zip Module Load OK");
  auto file = files_.find(path);
  if (file == files_.end()) return 0;
  trace.push_back("File Opened Ok!");
  InitAllQuietly();
  LiteralRecordList* lists[] = {&static_, &plus_, &msg_};
  for (size_t i = 0; i < 3; ++i) {
    for (const LiteralNode& node : file->second.lists[i]) lists[i]->Append(new LiteralNode(node));
  }
  // Zeroing all 36 bytes first leaves everything except the magic, byte 16 and the counts at 24
  // through 35 as zero; counts are in the machine's byte order.
  std::memset(header, 0, 36);
  std::memcpy(header, "TavlinReplay", 12);
  header[16] = 60;
  int32_t counts[3] = {static_.count(), plus_.count(), msg_.count()};
  std::memcpy(header + 24, counts, sizeof(counts));
  trace.push_back("Open Ok!");
  return 1;
}

}  // namespace tavlin
