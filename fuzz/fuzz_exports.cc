// The sixteen exported functions driven by a stream of calls, on the
// library's own static recorder. Host buffers are exactly 1280 bytes and
// file names come from a fixed set in a scratch folder.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "TavlinRecorder.h"
#include "fuzz_support.h"

namespace {

std::string FileName(FuzzedDataProvider& input) {
  // Only three names (game0 to game2), so saves and opens keep landing on the same files.
  return (tavlin::fuzz::ScratchFolder() / ("game" + std::to_string(input.ConsumeIntegralInRange(0, 2)))).string();
}

void Call(FuzzedDataProvider& input, uint8_t* buffer) {
  // Drawn before the operation is chosen, so every call consumes them, including negative ids and
  // ids past the records.
  int32_t flag = input.ConsumeIntegralInRange(0, 2);
  int32_t id = input.ConsumeIntegralInRange(-3, 70);
  uint32_t type = 0;
  switch (input.ConsumeIntegralInRange(0, 15)) {
    case 0: case 1: case 2: {
      // Payloads run from empty to 1300 bytes.
      std::vector<uint8_t> payload = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 1300));
      uint32_t length = static_cast<uint32_t>(payload.size());
      int kind = input.ConsumeIntegralInRange(0, 2);
      // An empty payload is sometimes passed as a null pointer with length 0.
      const void* bytes = payload.empty() && input.ConsumeBool() ? nullptr : payload.data();
      if (kind == 0) AddMsg(bytes, length, id);
      if (kind == 1) AddMsgPlus(bytes, length);
      if (kind == 2) AddStaticInfo(bytes, length, id);
      return;
    }
    case 3: ClearMessage(id); return;
    case 4: InitAll(); return;
    case 5: InitNewRound(); return;
    case 6: GetNextMsg(buffer, flag); return;
    case 7: GetLastMsg(buffer, flag); return;
    case 8: GetMsgByID(id, buffer, &type, flag); return;
    case 9: GetNextMsgPlus(buffer, flag); return;
    case 10: GetLastMsgPlus(buffer, flag); return;
    case 11: GetMsgPlusByID(id, buffer, flag); return;
    case 12: GetNextStaticInfo(buffer, flag); return;
    // A negative id wraps when cast; -1 becomes 4294967295.
    case 13: SeekToBegin(static_cast<uint32_t>(id)); return;
    case 14: SaveReplay(FileName(input).c_str()); return;
    default: {
      std::vector<uint8_t> header(TAVLIN_HEADER_SIZE);
      // The header buffer is exactly TAVLIN_HEADER_SIZE bytes.
      OpenRepFile((FileName(input) + ".tvr").c_str(), header.data());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each input starts from nothing: no records, no saved files.
  InitAll();
  SeekToBegin(0);
  // The error_code overloads keep a missing or unreadable folder from throwing.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(tavlin::fuzz::ScratchFolder(), ignored)) {
    std::filesystem::remove(entry.path(), ignored);
  }
  FuzzedDataProvider input(data, size);
  std::vector<uint8_t> buffer(TAVLIN_MAX_PAYLOAD);
  while (input.remaining_bytes() > 0) Call(input, buffer.data());
  return 0;
}
