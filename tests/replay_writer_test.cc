/*
 * Checks HostRecorder::Save with copying fake cipher and compressor, so a saved file minus its
 * trailer can be compared byte for byte with headers and sections built by the support helpers.
 * Tests cover the fixed section order, the header's duration, what a successful save empties and
 * keeps, and the naming of the file. SaveFailureTest injects faults through the platform file hook
 * or bad component lengths and checks that recording, cursors, sealed length and older file stay
 * as they were. Further tests cover targets that are not regular files, planted temporary names,
 * the locked new file, long names and 64-bit section sizes.
 */
#include "replay/replay_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_components.h"
#include "frame/host_recorder.h"
#include "platform/env.h"
#include "platform/test_hooks.h"
#include "replay_test_support.h"
#include "test_services.h"

namespace tavlin {
namespace {

class ReplayWriterTest : public ::testing::Test {
 protected:
  // Clears any fault hook after each test, so one left by a failing case cannot reach the next
  // test.
  void TearDown() override { platform::SetFileFaultHook(nullptr); }

  int32_t Count(RecordKind kind) { return recorder_.list(kind).count(); }

  FakeClock clock_{100};
  CapturedTrace trace_;
  FakeCipher cipher_;
  FakeCompressor compressor_;
  // Bound to the fixture's fakes, so tests can set the lengths those report and read the key they
  // received.
  HostRecorder recorder_{clock_, trace_, FakeBinding(&cipher_, &compressor_)};
  ScratchDir dir_;
};

TEST_F(ReplayWriterTest, OneMsgRecordByteForByte) {
  recorder_.AddMsg("0123456789", 10, 0x21);
  std::string name = dir_.File("one");
  ASSERT_TRUE(recorder_.Save(name).ok());

  Bytes expected = Header(0, 0, 1);
  // Header writes duration 1234 as little-endian D2 04 00 00 at bytes 36 to 39; zeroing the two
  // low bytes gives 0.
  expected[36] = 0;  // duration: the only record was stamped 0
  expected[37] = 0;
  Bytes record = Entry(0, 0x21, 0, "0123456789");
  // The 4-byte frame length, 12 zero bytes, 16 bytes of stamp, type, seq and size, then the
  // 10-byte payload.
  ASSERT_EQ(record.size(), 42u);
  expected = Concat({expected, Section(record)});
  Bytes file = ReadBytes(name + ".tvr");
  EXPECT_NE(TrailerSize(file), 0u) << "a trailer follows the last section";
  EXPECT_EQ(WithoutTrailer(file), expected);
  // Save traces a fixed line, then the name as given, without its suffix.
  EXPECT_EQ(trace_.lines, (std::vector<std::string>{"Save Replay!", name}));
  EXPECT_EQ(cipher_.last_key, "test key text");
}

TEST_F(ReplayWriterTest, SectionsInFixedOrderAndDurationFromTheLastMsg) {
  recorder_.AddStaticInfo("s", 1, 5);
  recorder_.AddMsg("m0", 2, 1);
  clock_.Advance(40);
  recorder_.AddMsg("m1", 2, 2);
  clock_.Advance(900);
  recorder_.AddMsgPlus("p0", 2);
  ASSERT_TRUE(recorder_.Save(dir_.File("order")).ok());

  Bytes file = WithoutTrailer(ReadBytes(dir_.File("order.tvr")));
  Bytes expected = Header(1, 1, 2);
  expected[36] = 40;  // the last Msg record, not the later MsgPlus one
  expected[37] = 0;
  // Sections follow as StaticInfo, MsgPlus, Msg whatever the recording order; the MsgPlus entry
  // carries type 3 and the Msg entries seq 0 and 1.
  expected = Concat({expected, Section(Entry(0, 5, 0, "s")), Section(Entry(940, 3, 0, "p0")),
                     Section(Concat({Entry(0, 1, 0, "m0"), Entry(40, 2, 1, "m1")}))});
  EXPECT_EQ(file, expected);
}

TEST_F(ReplayWriterTest, AbsentSectionsTakeNoBytes) {
  recorder_.AddMsgPlus("p", 1);
  ASSERT_TRUE(recorder_.Save(dir_.File("plus")).ok());
  // A 60-byte header, one 16-byte section head and one 33-byte entry (32 fixed bytes plus 1
  // payload byte): the empty Msg and StaticInfo lists add nothing.
  EXPECT_EQ(WithoutTrailer(ReadBytes(dir_.File("plus.tvr"))).size(), 60u + 16u + 33u);
}

TEST_F(ReplayWriterTest, SuccessEmptiesTheListsAndKeepsTheTimeBase) {
  recorder_.AddStaticInfo("s", 1, 5);
  recorder_.AddMsgPlus("plus", 4);
  recorder_.AddMsg("mm", 2, 1);
  recorder_.list(RecordKind::kMsg).Next(true);
  ASSERT_TRUE(recorder_.Save(dir_.File("g")).ok());
  for (RecordKind kind : {RecordKind::kMsg, RecordKind::kMsgPlus, RecordKind::kStaticInfo}) {
    EXPECT_EQ(recorder_.list(kind).count(), 0);
    EXPECT_EQ(recorder_.list(kind).cursor(), 0);
  }
  // Sections of 33, 36 and 34 bytes: the Msg section is written last.
  EXPECT_EQ(recorder_.open_gate_length(), 34u) << "the last section's sealed size";
  EXPECT_FALSE(recorder_.Save(dir_.File("g2")).ok()) << "nothing left to save";

  // The first record was made at 100 and stamped 0; that base outlives the save, so a record made
  // at 177 gets 77.
  clock_.Advance(77);
  recorder_.AddMsg("n", 1, 1);
  EXPECT_EQ(recorder_.list(RecordKind::kMsg).at(0).stamp, 77u);
}

TEST_F(ReplayWriterTest, NameGetsTheSuffixEvenWhenItHasOne) {
  recorder_.AddMsg("m", 1, 1);
  ASSERT_TRUE(recorder_.Save(dir_.File("twice.tvr")).ok());
  // The suffix is appended to whatever name is given, so a name already ending in .tvr gets a
  // second one.
  EXPECT_TRUE(FileExists(dir_.File("twice.tvr.tvr")));
}

TEST_F(ReplayWriterTest, ReplacesAnExistingFile) {
  WriteBytes(dir_.File("old.tvr"), Bytes(500, 'x'));
  recorder_.AddMsg("m", 1, 1);
  ASSERT_TRUE(recorder_.Save(dir_.File("old")).ok());
  EXPECT_EQ(WithoutTrailer(ReadBytes(dir_.File("old.tvr"))).size(), 60u + 16u + 33u);
  // Only the target remains; the replace leaves nothing else in the folder.
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"old.tvr"});
}

// Every way a save can fail leaves the recording, the cursors, the sealed
// length and an older file as they were, with no stray file.
class SaveFailureTest : public ReplayWriterTest {
 protected:
  // Writes a three-byte old target, records one entry of each kind plus a second Msg with the Msg
  // cursor at 1, and notes the sealed length before the save.
  void RecordGame() {
    WriteBytes(dir_.File("game.tvr"), Bytes{'o', 'l', 'd'});
    recorder_.AddStaticInfo("s", 1, 5);
    recorder_.AddMsg("m0", 2, 1);
    recorder_.AddMsg("m1", 2, 1);
    recorder_.AddMsgPlus("p", 1);
    recorder_.list(RecordKind::kMsg).Next(true);
    sealed_length_ = recorder_.open_gate_length();
  }

  void ExpectNothingChanged() {
    EXPECT_EQ(Count(RecordKind::kStaticInfo), 1);
    EXPECT_EQ(Count(RecordKind::kMsg), 2);
    EXPECT_EQ(Count(RecordKind::kMsgPlus), 1);
    EXPECT_EQ(recorder_.list(RecordKind::kMsg).cursor(), 1);
    EXPECT_EQ(recorder_.open_gate_length(), sealed_length_);
    EXPECT_EQ(ReadBytes(dir_.File("game.tvr")), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"game.tvr"});
  }

  void RecordAndFail() {
    RecordGame();
    EXPECT_FALSE(recorder_.Save(dir_.File("game")).ok());
    ExpectNothingChanged();
  }

  uint32_t sealed_length_ = 0;
};

TEST_F(SaveFailureTest, FileOperationsFailingInTurn) {
  struct Case {
    platform::FileOperation operation;
    int nth;  // 1 for the first such operation of the save
  };
  const Case cases[] = {
      {platform::FileOperation::kCreate, 1}, {platform::FileOperation::kWrite, 1},
      {platform::FileOperation::kWrite, 2},  {platform::FileOperation::kWrite, 4},
      {platform::FileOperation::kWrite, 5},  {platform::FileOperation::kSync, 1},
      {platform::FileOperation::kReplace, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.operation) * 100 + c.nth);
    int seen = 0;
    // Returning true fails the operation; seen counts matching operations so only the nth fails,
    // and the check after the save shows it was reached.
    platform::SetFileFaultHook([&](platform::FileOperation operation) {
      return operation == c.operation && ++seen == c.nth;
    });
    RecordAndFail();
    EXPECT_EQ(seen, c.nth) << "the fault was reached";
    platform::SetFileFaultHook(nullptr);
    // Clears hook and lists so the next case records from scratch; RecordGame rewrites the old
    // target as well.
    recorder_.ClearAll();
  }
}

TEST_F(SaveFailureTest, ComponentsDeliveringBadLengths) {
  struct Case {
    const char* what;
    FakeLength compress, encrypt;
  };
  const Case cases[] = {
      {"compress leaves 0", FakeLength::kZero, FakeLength::kExact},
      {"compress past capacity", FakeLength::kOverCapacity, FakeLength::kExact},
      {"encrypt leaves 0", FakeLength::kExact, FakeLength::kZero},
      {"encrypt past capacity", FakeLength::kExact, FakeLength::kOverCapacity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has one fake report a length of zero or past its buffer's capacity, which the save
    // must refuse like a file fault.
    compressor_.compress = c.compress;
    cipher_.encrypt = c.encrypt;
    RecordAndFail();
    recorder_.ClearAll();
  }
}

TEST_F(SaveFailureTest, TargetHeldByAReader) {
  RecordGame();
  std::unique_ptr<platform::ReadableFile> reader = platform::OpenExclusiveForRead(dir_.File("game.tvr"));
  ASSERT_TRUE(reader);
  EXPECT_FALSE(recorder_.Save(dir_.File("game")).ok());
  // The reader is released first, since ExpectNothingChanged reads the target back.
  reader.reset();
  ExpectNothingChanged();
}

TEST_F(SaveFailureTest, ReadOnlyTarget) {
  RecordGame();
  namespace fs = std::filesystem;
  fs::permissions(dir_.File("game.tvr"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_FALSE(recorder_.Save(dir_.File("game")).ok());
  ExpectNothingChanged();
  EXPECT_EQ(fs::status(dir_.File("game.tvr")).permissions() & fs::perms::owner_write, fs::perms::none)
      << "still read-only";
  // Gives write permission back so the scratch folder can be removed with the file in it.
  fs::permissions(dir_.File("game.tvr"), fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(ReplayWriterTest, TargetsThatAreNotRegularFiles) {
  std::filesystem::create_directory(dir_.File("folder.tvr"));
  std::vector<std::string> names = {"folder"};
#if !defined(_WIN32)
  // Creates a FIFO at pipe.tvr through the shell; skipped on Windows.
  ASSERT_EQ(std::system(("mkfifo '" + dir_.File("pipe.tvr") + "'").c_str()), 0);
  names.push_back("pipe");  // opening a FIFO for writing would wait for a reader
#endif
  recorder_.AddMsg("m", 1, 1);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(recorder_.Save(dir_.File(name)).ok());
    // A refused save keeps the record for the next target.
    EXPECT_EQ(Count(RecordKind::kMsg), 1);
  }
  EXPECT_EQ(dir_.Names().size(), names.size()) << "no file left beside them";
}

// Whatever stands at a name a save might pick is never written through or
// reused: the save writes a file of its own and leaves the others alone.
TEST_F(ReplayWriterTest, PlantedFilesAtTemporaryNamesAreLeftAlone) {
  WriteBytes(dir_.File("victim"), Bytes{'v'});
  WriteBytes(dir_.File("game.tvr.tmp"), Bytes{'t'});
#if !defined(_WIN32)
  // On POSIX systems, a symbolic and a hard link named like temporary files both lead to victim.
  std::filesystem::create_symlink(dir_.File("victim"), dir_.File("link.tvr.tmp"));
  std::filesystem::create_hard_link(dir_.File("victim"), dir_.File("hard.tvr.tmp"));
#endif
  for (const char* name : {"game", "link", "hard"}) {
    recorder_.AddMsg("m", 1, 1);
    ASSERT_TRUE(recorder_.Save(dir_.File(name)).ok());
    // Each save writes a fresh 60 + 16 + 33 byte body, and the result is a regular file, not the
    // planted link.
    EXPECT_EQ(WithoutTrailer(ReadBytes(dir_.File(std::string(name) + ".tvr"))).size(), 60u + 16u + 33u);
    EXPECT_FALSE(std::filesystem::is_symlink(dir_.File(std::string(name) + ".tvr")));
  }
  EXPECT_EQ(ReadBytes(dir_.File("victim")), Bytes{'v'});
  EXPECT_EQ(ReadBytes(dir_.File("game.tvr.tmp")), Bytes{'t'});
}

// Until it has replaced the target, the new file stays open and locked:
// nobody can open, and so take over, the file being put in place.
TEST_F(ReplayWriterTest, NewFileStaysLockedUntilInPlace) {
  recorder_.AddMsg("m", 1, 1);
  std::vector<std::string> pending;
  bool opened_elsewhere = false;
  platform::SetFileFaultHook([&](platform::FileOperation operation) {
    if (operation != platform::FileOperation::kReplace) return false;
    // At the replace, every file in the folder is tried for exclusive reading; the hook returns
    // false so nothing fails.
    pending = dir_.Names();
    for (const std::string& name : pending) opened_elsewhere |= platform::OpenExclusiveForRead(dir_.File(name)) != nullptr;
    return false;
  });
  ASSERT_TRUE(recorder_.Save(dir_.File("game")).ok());
  ASSERT_EQ(pending.size(), 1u) << "one new file before the replace";
  EXPECT_LE(pending[0].size(), 16u) << "a short name, whatever the target's length";
  EXPECT_FALSE(opened_elsewhere);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"game.tvr"});
}

// A target name as long as Windows allows (259 characters with the
// folder) saves; the new file's name is no longer than the target's.
TEST_F(ReplayWriterTest, LongestTargetNames) {
  // File("") gives the folder path with a trailing separator.
  std::string folder = dir_.File("");
  ASSERT_LT(folder.size(), 200u);
  // Base plus the 4-character suffix makes 259 characters; the assert above leaves at least 56 of
  // them for the file name.
  std::string base = folder + std::string(259 - 4 - folder.size(), 'n');
  recorder_.AddMsg("m", 1, 1);
  ASSERT_TRUE(recorder_.Save(base).ok());
  EXPECT_TRUE(FileExists(base + ".tvr"));
}

// A section's size is counted in 64 bits on every build, so recordings
// past 4 GiB are refused instead of wrapping on a 32-bit one: these two
// crashed the 32-bit save.
TEST(SectionSizeTest, CountedIn64BitsAndBoundedByTheFormat) {
  const uint64_t four_byte_records = 119304700, sixteen_byte_records = 89478500;
  // Each entry adds 32 bytes to its payload: 119304700 × (32 + 4) = 4294969200 and 89478500 × (32
  // + 16) = 4294968000, both past 2^32 = 4294967296.
  EXPECT_EQ(EntriesSize(four_byte_records, four_byte_records * 4), 4294969200u);
  EXPECT_EQ(EntriesSize(sixteen_byte_records, sixteen_byte_records * 16), 4294968000u);
  EXPECT_GT(EntriesSize(four_byte_records, four_byte_records * 4), kMaxSectionRawSize);
  // The compression capacity for the largest allowed raw section must still fit in 32 bits.
  EXPECT_LE(CompressCapacity(kMaxSectionRawSize), UINT32_MAX);

  FakeClock clock;
  CapturedTrace trace;
  HostRecorder recorder(clock, trace);
  recorder.AddMsg("0123456789", 10, 1);
  recorder.AddMsg("", 0, 1);
  // Entries with 10 and 0 payload bytes take 42 and 32 bytes.
  EXPECT_EQ(EntriesSize(recorder.list(RecordKind::kMsg)), 42u + 32u);
}

TEST_F(ReplayWriterTest, RefusalsBeforeAnyFile) {
  recorder_.AddStaticInfo("s", 1, 5);
  EXPECT_FALSE(recorder_.Save(dir_.File("static")).ok()) << "StaticInfo alone is not a game";
  EXPECT_EQ(Count(RecordKind::kStaticInfo), 1);

  FakeClock clock;
  CapturedTrace trace;
  for (bool with_cipher : {false, true}) {
    // with_cipher true drops the compressor and false drops the cipher, so each component is
    // missing once.
    BoundComponents partial = FakeBindingWithout(with_cipher ? kNoCompressor : kNoCipher, &cipher_, &compressor_);
    HostRecorder unbound(clock, trace, partial);
    unbound.AddMsg("m", 1, 1);
    EXPECT_FALSE(unbound.Save(dir_.File("unbound")).ok());
    EXPECT_EQ(unbound.list(RecordKind::kMsg).count(), 1);
  }
  // No refused save created any file in the folder.
  EXPECT_TRUE(dir_.Names().empty());
}

}  // namespace
}  // namespace tavlin
