// The integrity trailer, with the real components: what the check finds
// for each kind of change, that the recorder refuses every changed file,
// and that files without a trailer and readers without knowledge of it
// are served as before.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "codec/sealing.h"
#include "frame/host_recorder.h"
#include "platform/test_hooks.h"
#include "replay/replay_reader.h"
#include "replay_test_support.h"
#include "test_services.h"

namespace tavlin {
namespace {

// One record's type, sequence and payload. Field-by-field equality lets whole lists read by two
// different readers be compared with ==.
struct Record {
  uint32_t type;
  uint32_t seq;
  std::string payload;
  bool operator==(const Record& other) const {
    return type == other.type && seq == other.seq && payload == other.payload;
  }
};
using Lists = std::vector<std::vector<Record>>;  // in kSectionOrder

// Gives one inner vector per kind in kSectionOrder, including an empty one for an empty list.
// Index 2 is therefore always the Msg list.
Lists ListsOf(Recording& recording) {
  Lists lists;
  for (RecordKind kind : kSectionOrder) {
    lists.emplace_back();
    const RecordList& list = recording.list(kind);
    for (int32_t i = 0; i < list.count(); ++i) {
      const RecordHead& head = list.at(i);
      lists.back().push_back(
          {head.type, head.seq, std::string(reinterpret_cast<const char*>(PayloadOf(head)), PayloadSizeOf(head))});
    }
  }
  return lists;
}

// Where each section of a file starts, and where the last one ends.
std::vector<size_t> SectionStarts(const Bytes& file) {
  std::vector<size_t> starts;
  // The word at byte 16 is where the first section starts. The counts at 24, 28 and 32 are read as
  // signed, so a list whose count is below 1 has no section. Each section spans its header plus
  // the sealed size stored at its offset+8. For counts 1, 5 and 40 the result is four offsets.
  size_t offset = LoadLE32(file.data() + 16);
  for (uint32_t count_at : {24u, 28u, 32u}) {
    if (static_cast<int32_t>(LoadLE32(file.data() + count_at)) < 1) continue;
    starts.push_back(offset);
    offset += kSectionHeaderSize + LoadLE32(file.data() + offset + 8);
  }
  starts.push_back(offset);
  return starts;
}

// Replaces the bytes in [from, to) with `with`. An empty `with` deletes that range, and from == to
// inserts `with` at that point.
Bytes Splice(const Bytes& file, size_t from, size_t to, const Bytes& with) {
  Bytes out(file.begin(), file.begin() + static_cast<long>(from));
  out.insert(out.end(), with.begin(), with.end());
  out.insert(out.end(), file.begin() + static_cast<long>(to), file.end());
  return out;
}

Bytes Slice(const Bytes& file, size_t from, size_t to) {
  return Bytes(file.begin() + static_cast<long>(from), file.begin() + static_cast<long>(to));
}

class IntegrityTest : public ::testing::Test {
 protected:
  // Binds anew on every call. The trace is a function-local static, so it outlives every binding
  // handed out.
  static BoundComponents Real() {
    static CapturedTrace trace;
    return BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace);
  }

  // A game with all three lists, saved as `name`.tvr; `salt` varies the
  // payloads, not the counts.
  Bytes SaveGame(const std::string& name, char salt) {
    // Records 1 StaticInfo, 40 Msg (types 0, 1 and 2 in turn) and 5 MsgPlus (i = 0, 8, 16, 24,
    // 32). Salts 'a' and 'b' give texts of the same length, so two games differ only in their
    // bytes.
    HostRecorder writer(clock_, trace_, Real());
    EXPECT_NE(writer.components().cipher, nullptr);
    writer.AddStaticInfo("map", 3, 1);
    for (int i = 0; i < 40; ++i) {
      std::string text = std::string(1, salt) + " message " + std::to_string(i);
      writer.AddMsg(text.data(), static_cast<uint32_t>(text.size()), static_cast<uint32_t>(i % 3));
      if (i % 8 == 0) writer.AddMsgPlus(text.data(), static_cast<uint32_t>(text.size()));
      clock_.Advance(5);
    }
    EXPECT_TRUE(writer.Save(dir_.File(name)).ok());
    return ReadBytes(dir_.File(name + ".tvr"));
  }

  IntegrityState Check(const Bytes& file, Lists* lists = nullptr) {
    // Writes the bytes to check.tvr and reads them back with a report. It returns the integrity
    // verdict and, when asked, the lists that were read.
    WriteBytes(dir_.File("check.tvr"), file);
    Recording recording;
    uint8_t header[kReplayHeaderSize];
    LoadReport report;
    ReadReplay(Real(), dir_.File("check.tvr"), recording, header, &report);
    if (lists != nullptr) *lists = ListsOf(recording);
    return report.integrity;
  }

  FakeClock clock_;
  CapturedTrace trace_;
  ScratchDir dir_;
};

TEST_F(IntegrityTest, EachChangeIsFoundAndRefused) {
  Bytes game = SaveGame("a", 'a');
  Bytes other = SaveGame("b", 'b');
  std::vector<size_t> at = SectionStarts(game);  // StaticInfo, MsgPlus, Msg, end
  std::vector<size_t> other_at = SectionStarts(other);
  // Four offsets means all three lists have sections, and the trailer must take up exactly the
  // bytes that follow the last one.
  ASSERT_EQ(at.size(), 4u);
  ASSERT_EQ(at[3] + TrailerSize(game), game.size()) << "the trailer starts where the last section ends";

  struct Case {
    const char* name;
    std::function<Bytes()> change;
    IntegrityState expected;
  };
  const Case cases[] = {
      {"intact", [&] { return game; }, IntegrityState::kIntact},
      {"altered count",
       [&] {
         Bytes file = game;
         // The Msg count goes from 40 to 39, and the sections are left as they were.
         StoreLE32(file.data() + 32, LoadLE32(file.data() + 32) - 1);
         return file;
       },
       IntegrityState::kHeaderAltered},
      {"altered date",
       [&] {
         Bytes file = game;
         // Byte 40 lies in the header beyond the counts, so only the header changes.
         file[40] ^= 1;
         return file;
       },
       IntegrityState::kHeaderAltered},
      {"hidden list",
       [&] {
         Bytes file = game;
         StoreLE32(file.data() + 32, 0);
         return file;
       },
       IntegrityState::kHeaderAltered},
      {"missing section",
       [&] {
         // Both the MsgPlus section and its count are gone, so header and sections agree with each
         // other. The verdict is still a missing section, not an altered header.
         Bytes file = Splice(game, at[1], at[2], {});
         StoreLE32(file.data() + 28, 0);
         return file;
       },
       IntegrityState::kSectionMissing},
      {"section cut, count kept", [&] { return Splice(game, at[1], at[2], {}); }, IntegrityState::kSectionMissing},
      {"swapped section",
       [&] { return Splice(game, at[2], at[3], Slice(other, other_at[2], other_at[3])); },
       IntegrityState::kSectionSwapped},
      {"altered section",
       [&] {
         Bytes file = game;
         // 40 bytes past the Msg section's start, which lands inside its sealed body beyond the
         // 16-byte section header.
         file[at[2] + 40] ^= 4;
         return file;
       },
       IntegrityState::kSectionAltered},
      {"damaged trailer",
       [&] {
         Bytes file = game;
         file[at[3] + 20] ^= 1;
         return file;
       },
       IntegrityState::kTrailerDamaged},
      {"trailer of another file", [&] { return Splice(game, at[3], game.size(), Slice(other, other_at[3], other.size())); },
       IntegrityState::kSectionSwapped},
      {"footer sizes impossible",
       [&] {
         Bytes file = game;
         // The sealed size in the footer, 24 bytes from the end, is set near 4 GiB, far more than
         // the file holds.
         StoreLE32(file.data() + file.size() - 24, 0xFFFFFFF0u);
         return file;
       },
       IntegrityState::kTrailerDamaged},
      {"block sealed under the key, malformed",
       [&] {
         Bytes block;  // well formed but for its version
         Put32(block, 2);
         Put32(block, 0);
         block.insert(block.end(), 32, 0);
         Bytes trailer;
         // Sealed under the real key, so only the block's contents are wrong. The footer is then
         // rebuilt from the new sealed size, a 1 and the original file's last 16 bytes.
         EXPECT_TRUE(SealPacked(Real(), block.data(), static_cast<uint32_t>(block.size()), &trailer, 0).ok());
         uint32_t sealed = static_cast<uint32_t>(trailer.size());
         Put32(trailer, sealed);
         Put32(trailer, 1);
         trailer.insert(trailer.end(), game.end() - 16, game.end());
         return Splice(game, at[3], game.size(), trailer);
       },
       IntegrityState::kTrailerDamaged},
      {"appended byte",
       [&] {
         Bytes file = game;
         // One byte after the trailer damages the trailer, while the same byte placed before the
         // trailer counts as a change to the last section.
         file.push_back(0);
         return file;
       },
       IntegrityState::kTrailerDamaged},
      {"byte before the trailer", [&] { return Splice(game, at[3], at[3], {0}); }, IntegrityState::kSectionAltered},
      // The count no longer says where the sections end: the search for
      // the trailer must not start there.
      {"hidden list, a byte appended",
       [&] {
         Bytes file = game;
         StoreLE32(file.data() + 32, 0);
         file.push_back(0);
         return file;
       },
       IntegrityState::kTrailerDamaged},
  };
  // One reader is reused for every case, with diagnostics on.
  HostRecorder reader(clock_, trace_, Real());
  reader.set_diagnostics(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = c.change();
    EXPECT_EQ(Check(file), c.expected);
    WriteBytes(dir_.File("open.tvr"), file);
    // A record is added before each open. After a refused open every list is at zero, so the
    // leftover record is dropped as well and nothing is played back.
    reader.AddMsg("left over", 9, 1);
    uint8_t header[kReplayHeaderSize];
    Status opened = reader.Open(dir_.File("open.tvr"), header);
    EXPECT_EQ(opened.ok(), c.expected == IntegrityState::kIntact) << opened.message();
    if (!opened.ok()) {
      for (RecordKind kind : kSectionOrder) EXPECT_EQ(reader.list(kind).count(), 0) << "nothing is played back";
    }
  }
}

// A trailer that is there but cannot be checked (the system's SHA-256
// failing, for a section's digest or the header's) fails the check; a file
// without a trailer has nothing to check and opens.
TEST_F(IntegrityTest, DigestsThatCannotBeComputedFailTheCheck) {
  Bytes game = SaveGame("a", 'a');
  struct Case {
    const char* name;
    int first_failing_call;  // the reader digests the three sections, then the header
    const Bytes file;
    IntegrityState expected;
  } const cases[] = {
      {"every digest", 1, game, IntegrityState::kCheckFailed},
      {"the header's digest", 4, game, IntegrityState::kCheckFailed},
      {"no trailer", 1, WithoutTrailer(game), IntegrityState::kNoTrailer},
  };
  HostRecorder reader(clock_, trace_, Real());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The hook fails every digest from first_failing_call on. With 1 all of them fail; with 4 the
    // three sections pass and the header's digest fails.
    int calls = 0;
    platform::SetDigestFaultHook([&] { return ++calls >= c.first_failing_call; });
    EXPECT_EQ(Check(c.file), c.expected);
    WriteBytes(dir_.File("open.tvr"), c.file);
    uint8_t header[kReplayHeaderSize];
    EXPECT_EQ(reader.Open(dir_.File("open.tvr"), header).ok(), c.expected == IntegrityState::kNoTrailer);
    // Cleared within each pass, because the hook holds `calls` by reference and that variable ends
    // with the pass.
    platform::SetDigestFaultHook(nullptr);
  }
}

// Files saved before the trailer existed open exactly as they did; a
// trailer cut off makes a file look like one of them.
TEST_F(IntegrityTest, FilesWithoutATrailerOpenAsBefore) {
  Bytes game = SaveGame("a", 'a');
  Lists with_trailer;
  Lists without_trailer;
  ASSERT_EQ(Check(game, &with_trailer), IntegrityState::kIntact);
  EXPECT_EQ(Check(WithoutTrailer(game), &without_trailer), IntegrityState::kNoTrailer);
  EXPECT_EQ(without_trailer, with_trailer);
  // Index 2 is the Msg list, holding all 40 messages.
  EXPECT_EQ(with_trailer[2].size(), 40u);
  Bytes older = WithoutTrailer(game);
  // An extra byte after the last section of a file without a trailer is still ignored. Cutting the
  // final byte off a file that has a trailer makes it read as one without a trailer.
  older.push_back('x');
  EXPECT_EQ(Check(older), IntegrityState::kNoTrailer) << "bytes after the last section stay ignored";
  Bytes cut = game;
  cut.pop_back();
  EXPECT_EQ(Check(cut), IntegrityState::kNoTrailer);
}

// What a reader of the original format does, knowing nothing of the
// trailer: the header's counts, then each section in turn, nothing after.
Lists ReadOriginalFormat(const Bytes& file, const BoundComponents& components) {
  // Each section's header holds the raw, packed and sealed sizes at +0, +4 and +8, and its body
  // starts at +16. Each entry is a 16-byte prefix whose first word is the record's size, then the
  // record itself: type at +4, sequence at +8, payload from +16.
  Lists lists(3);
  size_t offset = LoadLE32(file.data() + 16);
  for (size_t list = 0; list < 3; ++list) {
    int32_t count = static_cast<int32_t>(LoadLE32(file.data() + 24 + 4 * list));
    if (count < 1) continue;
    uint32_t raw = LoadLE32(file.data() + offset);
    uint32_t packed = LoadLE32(file.data() + offset + 4);
    uint32_t sealed = LoadLE32(file.data() + offset + 8);
    Bytes entries;
    EXPECT_EQ(Unseal(components, file.data() + offset + 16, sealed, packed, raw, &entries), UnsealResult::kOpened);
    offset += 16 + sealed;
    size_t at = 0;
    // `at + 32 <= entries.size()` requires an entry's prefix and its record's 16-byte head to be
    // present before either is read.
    for (int32_t i = 0; i < count && at + 32 <= entries.size(); ++i) {
      uint32_t size = LoadLE32(entries.data() + at);
      const uint8_t* record = entries.data() + at + 16;
      lists[list].push_back({LoadLE32(record + 4), LoadLE32(record + 8),
                             std::string(reinterpret_cast<const char*>(record + 16), size - 16)});
      at += 16 + size;
    }
  }
  return lists;
}

TEST_F(IntegrityTest, ReadersOfTheOriginalFormatReadFilesWithATrailer) {
  Bytes game = SaveGame("a", 'a');
  ASSERT_NE(TrailerSize(game), 0u);
  Lists read;
  ASSERT_EQ(Check(game, &read), IntegrityState::kIntact);
  // The reader that knows nothing of the trailer gets the same lists from the full file and from
  // the same file with its trailer removed.
  EXPECT_EQ(ReadOriginalFormat(game, Real()), read);
  EXPECT_EQ(ReadOriginalFormat(WithoutTrailer(game), Real()), read);
}

}  // namespace
}  // namespace tavlin
