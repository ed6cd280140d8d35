// Writes the well-formed test vectors: one replay file per list shape,
// saved under the default key by the library's own writer (so each ends
// with the integrity trailer) and sealed by the real components (bound from
// beside this program), each with a JSON file of what a reader must return,
// taken from the lists the writer saved. The files are named trailer_SHAPE;
// the vectors named SHAPE alone were written the same way before the writer
// added the trailer and stay as the older files. make_damaged.py derives
// the damaged vectors from these.
//
//   make_vectors docs/vectors
//
// Every save draws new nonces, so the vectors are made once and committed;
// tests read the committed files and never remake them.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "frame/host_recorder.h"

using namespace tavlin;

namespace {

// Ticks set by the shapes, so that stamps are chosen, not measured.
class ScriptedClock final : public Clock {
 public:
  // The shapes move now by hand, so the gaps between stamps are the ones the script chooses,
  // starting from 700000.
  uint32_t TickCount() override { return now; }
  // Save and Expected read this same fixed value, so saved_at in the JSON matches what the file
  // holds.
  uint32_t UnixTime() override { return 1797120000; }  // 2026-12-13T00:00:00Z
  uint32_t now = 700000;
};

class QuietTrace final : public TraceSink {
 public:
  // Discards every trace line so that the tool prints only its own errors.
  void Trace(const char*) override {}
};

// name makes the file names trailer_NAME.tvr and trailer_NAME.json. description is copied into the
// JSON. record adds the shape's records and advances the clock between them.
struct Shape {
  const char* name;
  const char* description;
  void (*record)(HostRecorder&, ScriptedClock&);
};

// Each kind matches exactly one branch. The type argument is ignored for kMsgPlus, because
// AddMsgPlus takes none.
void AddText(HostRecorder& r, RecordKind kind, const std::string& text, uint32_t type) {
  if (kind == RecordKind::kMsg) r.AddMsg(text.data(), static_cast<uint32_t>(text.size()), type);
  if (kind == RecordKind::kMsgPlus) r.AddMsgPlus(text.data(), static_cast<uint32_t>(text.size()));
  if (kind == RecordKind::kStaticInfo) r.AddStaticInfo(text.data(), static_cast<uint32_t>(text.size()), type);
}

const Shape kShapes[] = {
    {"msg_only", "three Msg records, stamps 0, 40 and 40 (equal stamps are allowed)",
     [](HostRecorder& r, ScriptedClock& c) {
       AddText(r, RecordKind::kMsg, "move A", 1);
       // Only this advance separates the first Msg record from the later two. The third record is
       // added without one, so it shares the second's stamp.
       c.now += 40;
       AddText(r, RecordKind::kMsg, "move B", 2);
       // The length is given explicitly because the bytes begin with a zero, which would end a
       // plain C string at once. The type is the largest uint32_t value.
       AddText(r, RecordKind::kMsg, std::string("\x00\xff\x10", 3), 0xFFFFFFFFu);
     }},
    {"msg_and_msg_plus", "Msg and MsgPlus records interleaved in time; MsgPlus type is always 3",
     [](HostRecorder& r, ScriptedClock& c) {
       AddText(r, RecordKind::kMsg, "start", 10);
       c.now += 125;
       AddText(r, RecordKind::kMsgPlus, "chat gl hf", 0);
       c.now += 125;
       AddText(r, RecordKind::kMsg, "tick", 11);
       c.now += 1000;
       AddText(r, RecordKind::kMsgPlus, "chat gg", 0);
     }},
    {"all_three", "one StaticInfo, one MsgPlus and two Msg records (the worked example's shape)",
     [](HostRecorder& r, ScriptedClock& c) {
       AddText(r, RecordKind::kStaticInfo, "map=harbor", 7);
       AddText(r, RecordKind::kMsg, "move A", 1);
       c.now += 250;
       AddText(r, RecordKind::kMsgPlus, "chat hi", 0);
       c.now += 250;
       AddText(r, RecordKind::kMsg, "move B", 2);
     }},
    {"empty_payloads", "records of every list with empty payloads (size 16)",
     [](HostRecorder& r, ScriptedClock& c) {
       AddText(r, RecordKind::kStaticInfo, "", 5);
       AddText(r, RecordKind::kStaticInfo, "", 6);
       AddText(r, RecordKind::kMsgPlus, "", 0);
       c.now += 10;
       AddText(r, RecordKind::kMsg, "", 4);
       c.now += 10;
       AddText(r, RecordKind::kMsg, "x", 4);
       AddText(r, RecordKind::kMsg, "", 4);
     }},
    {"max_payload", "a Msg record with the largest payload, 1280 bytes (size 1296), then a short one",
     [](HostRecorder& r, ScriptedClock& c) {
       // This payload is exactly kMaxPayload bytes long. Each byte is i * 7 + 3 truncated to a
       // char, so the contents vary along the whole payload.
       std::string payload(kMaxPayload, '\0');
       for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + 3);
       AddText(r, RecordKind::kMsg, payload, 9);
       c.now += 3;
       AddText(r, RecordKind::kMsg, "end", 9);
     }},
    {"static_info_and_msg_plus", "StaticInfo and MsgPlus records only: no Msg section, duration 0",
     [](HostRecorder& r, ScriptedClock& c) {
       AddText(r, RecordKind::kStaticInfo, "player=1", 1);
       AddText(r, RecordKind::kStaticInfo, "player=2", 1);
       AddText(r, RecordKind::kStaticInfo, "mode=ranked", 2);
       c.now += 77;
       AddText(r, RecordKind::kMsgPlus, "chat only", 0);
     }},
    {"all_three_other", "all_three's shape with other records: a second file under the same key, the source "
     "of a swapped section",
     [](HostRecorder& r, ScriptedClock& c) {
       AddText(r, RecordKind::kStaticInfo, "map=quarry", 7);
       AddText(r, RecordKind::kMsg, "move C", 1);
       c.now += 300;
       AddText(r, RecordKind::kMsgPlus, "chat yo", 0);
       c.now += 300;
       AddText(r, RecordKind::kMsg, "move D", 2);
     }},
};

// Writes two lowercase digits per byte, high nibble first. For example, byte 58 becomes "3a".
std::string Hex(const uint8_t* bytes, uint32_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint32_t i = 0; i < length; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

// Only double quotes and backslashes get a backslash before them. All other characters are copied
// as they are.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The list is rewound before the walk so it starts at the first record, and rewound again after
// it. That leaves the list at its start for the next walk and for Save.
std::string ListJson(RecordList& list) {
  std::string json = "[";
  list.Rewind();
  const char* separator = "";
  while (const RecordHead* head = list.Next(true)) {
    // separator is empty before the first record and a comma after it. This puts commas only
    // between records.
    json += separator;
    json += "\n      {\"stamp\": " + std::to_string(head->stamp) + ", \"type\": " + std::to_string(head->type) +
            ", \"seq\": " + std::to_string(head->seq) + ", \"size\": " + std::to_string(head->size) +
            ", \"payload\": \"" + Hex(PayloadOf(*head), PayloadSizeOf(*head)) + "\"}";
    separator = ",";
  }
  list.Rewind();
  // The separator is non-empty only once a record has been written. An empty list therefore prints
  // "[]", and any other list closes on its own indented line.
  return json + (*separator ? "\n    ]" : "]");
}

// Returns the stamp of the last record in the walk, or 0 for an empty list. Used as the duration,
// this gives static_info_and_msg_plus, which has no Msg records, a duration of 0.
uint32_t LastStamp(RecordList& list) {
  uint32_t stamp = 0;
  list.Rewind();
  while (const RecordHead* head = list.Next(true)) stamp = head->stamp;
  list.Rewind();
  return stamp;
}

// What any reader must return for the file about to be saved.
std::string Expected(const std::string& file, const Shape& shape, HostRecorder& r, uint32_t saved_at) {
  // Expected reads the recorder's own lists before Save runs. This is how the JSON comes from the
  // lists the writer is given.
  RecordList& statics = r.list(RecordKind::kStaticInfo);
  RecordList& plus = r.list(RecordKind::kMsgPlus);
  RecordList& msg = r.list(RecordKind::kMsg);
  // header_size, open, code and integrity are fixed values, the same for every well-formed vector.
  return std::string("{\n") + "  \"file\": " + JsonString(file + ".tvr") + ",\n" +
         "  \"description\": " + JsonString(shape.description) + ",\n" +
         "  \"open\": \"ok\",\n  \"code\": \"OK\",\n" +
         "  \"header\": {\"header_size\": 60, \"static_info_count\": " + std::to_string(statics.count()) +
         ", \"msg_plus_count\": " + std::to_string(plus.count()) + ", \"msg_count\": " +
         std::to_string(msg.count()) + ", \"duration\": " + std::to_string(LastStamp(msg)) +
         ", \"saved_at\": " + std::to_string(saved_at) + "},\n" + "  \"integrity\": \"intact\",\n" +
         "  \"lists\": {\n    \"static_info\": " + ListJson(statics) + ",\n    \"msg_plus\": " + ListJson(plus) +
         ",\n    \"msg\": " + ListJson(msg) + "\n  }\n}\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_vectors FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  QuietTrace trace;
  for (const Shape& shape : kShapes) {
    // Each shape gets a fresh clock and recorder, so every file starts from tick 700000 with empty
    // lists.
    ScriptedClock clock;
    HostRecorder recorder(clock, trace, BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace));
    // A shape is saved only when both a cipher and a compressor were bound. Otherwise the tool
    // stops with exit code 1 before writing anything for that shape.
    if (recorder.components().cipher == nullptr || recorder.components().compressor == nullptr) {
      std::fprintf(stderr, "make_vectors: no components beside %s\n", GetAppDirectory().c_str());
      return 1;
    }
    shape.record(recorder, clock);
    const std::string file = std::string("trailer_") + shape.name;
    // The expected JSON is built before Save, using the same UnixTime the writer will read.
    std::string expected = Expected(file, shape, recorder, clock.UnixTime());
    if (!recorder.Save(folder + "/" + file).ok()) {
      std::fprintf(stderr, "make_vectors: saving %s failed\n", file.c_str());
      return 1;
    }
    // Binary mode keeps the newlines as single line feeds on every platform.
    std::ofstream json(folder + "/" + file + ".json", std::ios::binary);
    json << expected;
    // Checking the stream after the write catches both a file that could not be opened and a write
    // that failed.
    if (!json) return 1;
  }
  return 0;
}
