// The reader library through its C interface, as a viewer uses it: files
// written by the library's own writer, damaged, refused, crafted, and
// opened from many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TavlinReplay.h"
#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "codec/sealing.h"
#include "platform/env.h"
#include "recorder/recording.h"
#include "replay/replay_writer.h"
#include "replay_test_support.h"

namespace tavlin {
namespace {

// One record as the writer gets it and as the reader should return it: kind picks the recording
// list when writing, list is the reader list it must show up in, and stamp, type and seq are
// stored unchanged.
struct Expected {
  RecordKind kind;
  TavlinReplayList list;
  uint32_t stamp, type, seq;
  std::string payload;
};

// The components are bound on the first call and reused by every Write and SealedSection in this
// file.
const BoundComponents& Components() {
  static const BoundComponents components = BindComponents(GetAppDirectory(), ReplayKeyText());
  return components;
}

// Writes `records` (as files hold them: nothing stamped or renumbered) to
// `path` with the real components.
void Write(const std::string& path, const std::vector<Expected>& records) {
  Recording recording;
  for (const Expected& r : records) {
    // The first 16 bytes of an Entry are its frame, so skipping them hands AddRawRecord the record
    // alone, head included; every record must be accepted as it is.
    Bytes raw = Entry(r.stamp, r.type, r.seq, r.payload);
    ASSERT_EQ(recording.AddRawRecord(r.kind, raw.data() + 16, static_cast<uint32_t>(raw.size() - 16)),
              Recording::RawResult::kAppended);
  }
  // The fixed time passed here comes back as header.saved_at in
  // GoodFileGivesEveryRecordAndHeaderField.
  Status written = WriteReplay(recording, Components(), path, 1700000123);
  ASSERT_TRUE(written.ok()) << written.message();
}

const std::vector<Expected>& Game() {
  // Two StaticInfo records, one MsgPlus and four Msg records, with an empty payload, a payload
  // holding zero bytes, and a 1280-byte payload, which still loads: the reader tests skip 1281
  // bytes as too long.
  static const std::vector<Expected> game = {
      {RecordKind::kStaticInfo, TAVLIN_REPLAY_STATIC_INFO, 0, 7, 0, "map=dunes"},
      {RecordKind::kStaticInfo, TAVLIN_REPLAY_STATIC_INFO, 1, 8, 1, std::string("\0\1\2", 3)},
      {RecordKind::kMsgPlus, TAVLIN_REPLAY_MSG_PLUS, 5, 3, 0, "plus"},
      {RecordKind::kMsg, TAVLIN_REPLAY_MSG, 0, 1, 0, "a"},
      {RecordKind::kMsg, TAVLIN_REPLAY_MSG, 40, 2, 1, ""},
      {RecordKind::kMsg, TAVLIN_REPLAY_MSG, 40, 1, 2, std::string(1280, 'x')},
      {RecordKind::kMsg, TAVLIN_REPLAY_MSG, 90, 0, 3, "last"},
  };
  return game;
}

struct Closer {
  // unique_ptr never calls its deleter on null, so a Handle from a refused open closes nothing.
  void operator()(TavlinReplay* replay) const { TavlinReplayClose(replay); }
};
using Handle = std::unique_ptr<TavlinReplay, Closer>;

Handle Open(const std::string& path, TavlinReplayError* error = nullptr) {
  // No options are passed, so the reader uses its default folder and key; these tests show that
  // the defaults read files written with Components().
  return Handle(TavlinReplayOpen(path.c_str(), nullptr, error));
}

// index counts only the records that belong to list, so it is each record's position within that
// list; the final count check catches records the file has beyond the expected ones.
void ExpectRecords(const TavlinReplay* replay, const std::vector<Expected>& records, TavlinReplayList list) {
  int32_t index = 0;
  for (const Expected& r : records) {
    if (r.list != list) continue;
    TavlinReplayRecord got;
    ASSERT_EQ(TavlinReplayGetRecord(replay, list, index, &got), TAVLIN_REPLAY_OK);
    EXPECT_EQ(got.stamp, r.stamp);
    EXPECT_EQ(got.type, r.type);
    EXPECT_EQ(got.seq, r.seq);
    // size covers the 16-byte head plus the payload, while payload_length covers the payload
    // alone.
    EXPECT_EQ(got.size, 16 + r.payload.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.payload), got.payload_length), r.payload);
    ++index;
  }
  EXPECT_EQ(TavlinReplayCount(replay, list), index);
}

TEST(ReplayLibrary, GoodFileGivesEveryRecordAndHeaderField) {
  ScratchDir dir;
  Write(dir.File("good.tvr"), Game());
  Handle replay = Open(dir.File("good.tvr"));
  ASSERT_TRUE(replay);
  const char* message = nullptr;
  EXPECT_EQ(TavlinReplayStatus(replay.get(), &message), TAVLIN_REPLAY_OK);
  // A good file reports an empty message, not a null pointer.
  EXPECT_STREQ(message, "");
  TavlinReplayHeader header;
  ASSERT_EQ(TavlinReplayGetHeader(replay.get(), &header), TAVLIN_REPLAY_OK);
  EXPECT_EQ(header.header_size, 60u);
  EXPECT_EQ(header.static_info_count, 2);
  EXPECT_EQ(header.msg_plus_count, 1);
  EXPECT_EQ(header.msg_count, 4);
  // 90 is the stamp of the last and largest Msg record in Game().
  EXPECT_EQ(header.duration_ms, 90u);
  EXPECT_EQ(header.saved_at, 1700000123u);
  EXPECT_EQ(TavlinReplayGetIntegrity(replay.get()), TAVLIN_INTEGRITY_INTACT);
  for (TavlinReplayList list : {TAVLIN_REPLAY_STATIC_INFO, TAVLIN_REPLAY_MSG_PLUS, TAVLIN_REPLAY_MSG}) {
    ExpectRecords(replay.get(), Game(), list);
  }
}

TEST(ReplayLibrary, AlteredHeaderFailsTheWholeFileCheckWithItsListsAsRead) {
  ScratchDir dir;
  std::string path = dir.File("redated.tvr");
  Write(path, Game());
  Bytes bytes = ReadBytes(path);
  bytes[40] ^= 0x01;  // savedAt: every section still opens
  WriteBytes(path, bytes);
  Handle replay = Open(path);
  ASSERT_TRUE(replay);
  const char* message = nullptr;
  // A header that fails the whole-file check gives the integrity code rather than a damage code,
  // and the records are still loaded.
  EXPECT_EQ(TavlinReplayStatus(replay.get(), &message), TAVLIN_REPLAY_INTEGRITY);
  EXPECT_NE(std::string(message).find("header altered"), std::string::npos) << message;
  EXPECT_EQ(TavlinReplayGetIntegrity(replay.get()), TAVLIN_INTEGRITY_HEADER_ALTERED);
  ExpectRecords(replay.get(), Game(), TAVLIN_REPLAY_MSG);
}

TEST(ReplayLibrary, DamagedFileOpensWithTheListsBeforeTheFailure) {
  ScratchDir dir;
  std::string path = dir.File("cut.tvr");
  Write(path, Game());
  Bytes bytes = ReadBytes(path);
  // The last byte of the last section (Msg): the trailer's sealed block and
  // its 24-byte footer, which ends in its size, version and magic, follow.
  size_t footer = bytes.size() - 24;
  // The footer begins with the trailer's sealed size; stepping back that size and one byte more
  // from the footer reaches the Msg section's last byte. In a 1000-byte file whose trailer is 40
  // bytes, the footer is at 976 and byte 935 is flipped.
  uint32_t trailer_sealed = LoadLE32(bytes.data() + footer);
  bytes[footer - trailer_sealed - 1] ^= 0x5A;
  WriteBytes(path, bytes);
  Handle replay = Open(path);
  ASSERT_TRUE(replay);
  const char* message = nullptr;
  EXPECT_EQ(TavlinReplayStatus(replay.get(), &message), TAVLIN_REPLAY_DAMAGED);
  EXPECT_NE(std::string(message).find("section Msg"), std::string::npos) << message;
  ExpectRecords(replay.get(), Game(), TAVLIN_REPLAY_STATIC_INFO);
  ExpectRecords(replay.get(), Game(), TAVLIN_REPLAY_MSG_PLUS);
  // The sections read before the failing one keep their records, and Msg is left empty.
  EXPECT_EQ(TavlinReplayCount(replay.get(), TAVLIN_REPLAY_MSG), 0);
}

// A section of `entries` sealed with the real components.
Bytes SealedSection(const Bytes& entries) {
  Bytes packed, sealed;
  uint32_t packed_size = 0;
  Status status = Seal(Components(), entries.data(), entries.size(), &packed, &sealed, 0, &packed_size);
  EXPECT_TRUE(status.ok()) << status.message();
  Bytes section;
  // A section header is four little-endian 32-bit fields: the raw entry size, the packed size, the
  // sealed size and a zero, followed by the sealed bytes.
  for (uint32_t field : {static_cast<uint32_t>(entries.size()), packed_size, static_cast<uint32_t>(sealed.size()), 0u}) {
    Put32(section, field);
  }
  section.insert(section.end(), sealed.begin(), sealed.end());
  return section;
}

TEST(ReplayLibrary, SkippedRecordsCountAsDamage) {
  ScratchDir dir;
  Bytes liar = Entry(7, 1, 1, "frame and size differ");
  // Without the extra byte the enlarged frame would reach past the section; with it the entry
  // stays inside and is skipped for the size mismatch alone.
  liar[0] += 1;  // the frame's length, one more than the record's size field
  liar.push_back(0);
  // The counts are StaticInfo, MsgPlus and Msg, in the same order as the sections; of the two Msg
  // entries only "kept" loads.
  Bytes file = Concat({Header(1, 1, 2), SealedSection(Entry(0, 7, 0, "s")), SealedSection(Entry(1, 3, 0, "p")),
                       SealedSection(Concat({Entry(5, 1, 0, "kept"), liar}))});
  WriteBytes(dir.File("skipped.tvr"), file);
  Handle replay = Open(dir.File("skipped.tvr"));
  ASSERT_TRUE(replay);
  const char* message = nullptr;
  EXPECT_EQ(TavlinReplayStatus(replay.get(), &message), TAVLIN_REPLAY_DAMAGED);
  // A skipped record counts as damage, yet the one good Msg record is still served.
  EXPECT_NE(std::string(message).find("1 record skipped"), std::string::npos) << message;
  EXPECT_EQ(TavlinReplayCount(replay.get(), TAVLIN_REPLAY_MSG), 1);
}

TEST(ReplayLibrary, RefusalsGiveNoHandleAndTheirCode) {
  ScratchDir dir;
  Write(dir.File("good.tvr"), Game());
  Bytes good = ReadBytes(dir.File("good.tvr"));
  Bytes bad_magic = good;
  bad_magic[0] ^= 1;
  WriteBytes(dir.File("magic.tvr"), bad_magic);
  // Only the 60-byte header and nothing after it, which is too short to be a replay.
  WriteBytes(dir.File("short.tvr"), Bytes(good.begin(), good.begin() + 60));
  // The content is good but the suffix is not .tvr, so it is still refused as not a replay.
  WriteBytes(dir.File("good.txt"), good);
  std::filesystem::create_directories(dir.File("folder.tvr"));
  struct Case {
    std::string path;
    TavlinReplayCode code;
  } cases[] = {
      {dir.File("missing.tvr"), TAVLIN_REPLAY_CANNOT_OPEN},
      {dir.File("folder.tvr"), TAVLIN_REPLAY_CANNOT_OPEN},
      {dir.File("magic.tvr"), TAVLIN_REPLAY_NOT_A_REPLAY},
      {dir.File("short.tvr"), TAVLIN_REPLAY_NOT_A_REPLAY},
      {dir.File("good.txt"), TAVLIN_REPLAY_NOT_A_REPLAY},
  };
  for (const Case& c : cases) {
    TavlinReplayError error;
    EXPECT_FALSE(Open(c.path, &error)) << c.path;
    EXPECT_EQ(error.code, c.code) << c.path;
    // Every refusal also fills a non-empty message.
    EXPECT_GT(std::strlen(error.message), 0u) << c.path;
  }
  std::string missing_folder = dir.File("nowhere");
  // The first field is the struct's size; a folder that does not exist gives NO_COMPONENTS instead
  // of falling back to the defaults.
  TavlinReplayOptions nowhere = {sizeof(TavlinReplayOptions), missing_folder.c_str(), nullptr};
  TavlinReplayError error;
  EXPECT_EQ(TavlinReplayOpen(dir.File("good.tvr").c_str(), &nowhere, &error), nullptr);
  EXPECT_EQ(error.code, TAVLIN_REPLAY_NO_COMPONENTS);
  // A size of 0 is refused as an invalid argument before the other fields are looked at.
  TavlinReplayOptions unsized = {0, nullptr, nullptr};
  EXPECT_EQ(TavlinReplayOpen(dir.File("good.tvr").c_str(), &unsized, &error), nullptr);
  EXPECT_EQ(error.code, TAVLIN_REPLAY_INVALID_ARGUMENT);
}

TEST(ReplayLibrary, OptionsNameTheFolderAndTheKey) {
  ScratchDir dir;
  Write(dir.File("good.tvr"), Game());
  std::string folder = GetAppDirectory();
  TavlinReplayOptions same = {sizeof(TavlinReplayOptions), folder.c_str(), ReplayKeyText().c_str()};
  Handle replay(TavlinReplayOpen(dir.File("good.tvr").c_str(), &same, nullptr));
  ASSERT_TRUE(replay);
  EXPECT_EQ(TavlinReplayStatus(replay.get(), nullptr), TAVLIN_REPLAY_OK);
  TavlinReplayOptions other_key = {sizeof(TavlinReplayOptions), nullptr, "not the key"};
  // A wrong key does not refuse the open: a handle comes back, but its sections do not unseal, so
  // the status is DAMAGED.
  Handle wrong(TavlinReplayOpen(dir.File("good.tvr").c_str(), &other_key, nullptr));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(TavlinReplayStatus(wrong.get(), nullptr), TAVLIN_REPLAY_DAMAGED);
}

TEST(ReplayLibrary, AnEmptyKeyIsTheDefaultChain) {
  ScratchDir dir;
  Write(dir.File("good.tvr"), Game());
  TavlinReplayOptions empty_key = {sizeof(TavlinReplayOptions), nullptr, ""};
  Handle replay(TavlinReplayOpen(dir.File("good.tvr").c_str(), &empty_key, nullptr));
  ASSERT_TRUE(replay);
  EXPECT_EQ(TavlinReplayStatus(replay.get(), nullptr), TAVLIN_REPLAY_OK);
}

// Ciphra in `folder`, Vedrin in the folder above, as a game installs them.
void InstallComponents(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::filesystem::path built = std::filesystem::u8path(GetAppDirectory());
  // Both libraries are copied under the same relative names they have beside the built library, so
  // the folder is laid out like the build output.
  std::filesystem::copy_file(built / kCipherLibraryName, folder / kCipherLibraryName);
  std::filesystem::copy_file(built / kCompressorLibraryPath, folder / kCompressorLibraryPath);
}

TEST(ReplayLibrary, ComponentsInstalledAfterAFailedOpenAreBound) {
  ScratchDir dir;
  Write(dir.File("good.tvr"), Game());
  // The folder ends in a separator and does not exist yet when the first open is made.
  std::string folder = dir.File("later") + platform::kPathSeparator + "bin" + platform::kPathSeparator;
  TavlinReplayOptions options = {sizeof(TavlinReplayOptions), folder.c_str(), nullptr};
  TavlinReplayError error;
  EXPECT_EQ(TavlinReplayOpen(dir.File("good.tvr").c_str(), &options, &error), nullptr);
  EXPECT_EQ(error.code, TAVLIN_REPLAY_NO_COMPONENTS);
  InstallComponents(std::filesystem::u8path(folder));
  // The same options now succeed, so the failed binding for this folder was not kept from the
  // first attempt.
  Handle replay(TavlinReplayOpen(dir.File("good.tvr").c_str(), &options, &error));
  ASSERT_TRUE(replay) << error.message;
  EXPECT_EQ(TavlinReplayStatus(replay.get(), nullptr), TAVLIN_REPLAY_OK);
}

TEST(ReplayLibrary, NullAndOutOfRangeArgumentsAreRefused) {
  ScratchDir dir;
  Write(dir.File("good.tvr"), Game());
  Handle replay = Open(dir.File("good.tvr"));
  ASSERT_TRUE(replay);
  TavlinReplayRecord record;
  TavlinReplayHeader header;
  TavlinReplayError error;
  EXPECT_EQ(TavlinReplayOpen(nullptr, nullptr, &error), nullptr);
  EXPECT_EQ(error.code, TAVLIN_REPLAY_INVALID_ARGUMENT);
  EXPECT_EQ(TavlinReplayOpen(nullptr, nullptr, nullptr), nullptr);
  // Closing a null handle must return without doing anything.
  TavlinReplayClose(nullptr);
  EXPECT_EQ(TavlinReplayStatus(nullptr, nullptr), TAVLIN_REPLAY_INVALID_ARGUMENT);
  EXPECT_EQ(TavlinReplayGetHeader(nullptr, &header), TAVLIN_REPLAY_INVALID_ARGUMENT);
  EXPECT_EQ(TavlinReplayGetHeader(replay.get(), nullptr), TAVLIN_REPLAY_INVALID_ARGUMENT);
  EXPECT_EQ(TavlinReplayGetIntegrity(nullptr), TAVLIN_INTEGRITY_NOT_CHECKED);
  EXPECT_STREQ(TavlinReplayIntegrityText(static_cast<TavlinReplayIntegrity>(99)), "unknown");
  EXPECT_EQ(TavlinReplayCount(nullptr, TAVLIN_REPLAY_MSG), 0);
  // List values outside the three known ones, such as 3 here and -1 below, give a count of 0 and a
  // seek result of 0.
  EXPECT_EQ(TavlinReplayCount(replay.get(), static_cast<TavlinReplayList>(3)), 0);
  EXPECT_EQ(TavlinReplaySeek(nullptr, TAVLIN_REPLAY_MSG, 0), 0);
  EXPECT_EQ(TavlinReplaySeek(replay.get(), static_cast<TavlinReplayList>(-1), 0), 0);
  struct Case {
    const TavlinReplay* replay;
    TavlinReplayList list;
    int32_t index;
    TavlinReplayRecord* record;
  } cases[] = {
      {nullptr, TAVLIN_REPLAY_MSG, 0, &record},       {replay.get(), TAVLIN_REPLAY_MSG, 0, nullptr},
      {replay.get(), TAVLIN_REPLAY_MSG, -1, &record}, {replay.get(), TAVLIN_REPLAY_MSG, 4, &record},
      {replay.get(), static_cast<TavlinReplayList>(3), 0, &record},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TavlinReplayGetRecord(c.replay, c.list, c.index, c.record), TAVLIN_REPLAY_INVALID_ARGUMENT)
        << c.index;
  }
}

TEST(ReplayLibrary, SeekFindsTheFirstRecordAtOrAfter) {
  ScratchDir dir;
  Write(dir.File("good.tvr"), Game());
  Handle replay = Open(dir.File("good.tvr"));
  ASSERT_TRUE(replay);
  // Msg stamps: 0, 40, 40, 90.
  struct Case {
    uint32_t stamp;
    int32_t index;
  } cases[] = {{0, 0}, {1, 1}, {40, 1}, {41, 3}, {90, 3}, {91, 4}, {0xFFFFFFFF, 4}};
  for (const Case& c : cases) EXPECT_EQ(TavlinReplaySeek(replay.get(), TAVLIN_REPLAY_MSG, c.stamp), c.index) << c.stamp;
}

TEST(ReplayLibrary, SeekOnAnUnsortedListIsStillRight) {
  ScratchDir dir;
  std::vector<Expected> crafted;
  // The stamps are out of order on purpose, and each record's seq is its position.
  for (uint32_t stamp : {10u, 50u, 20u, 30u, 5u, 60u, 70u, 80u}) {
    crafted.push_back({RecordKind::kMsg, TAVLIN_REPLAY_MSG, stamp, 1, static_cast<uint32_t>(crafted.size()), "p"});
  }
  Write(dir.File("crafted.tvr"), crafted);
  Handle replay = Open(dir.File("crafted.tvr"));
  ASSERT_TRUE(replay);
  // A binary search over these stamps would answer 2 for 25 and 4 for 55.
  struct Case {
    uint32_t stamp;
    int32_t index;
  } cases[] = {{0, 0}, {11, 1}, {25, 1}, {55, 5}, {75, 7}, {81, 8}};
  for (const Case& c : cases) EXPECT_EQ(TavlinReplaySeek(replay.get(), TAVLIN_REPLAY_MSG, c.stamp), c.index) << c.stamp;
}

// What lets two threads open one file at once, made certain: a reader
// that holds the file open does not keep another from opening it.
TEST(ReplayLibrary, OpensAFileAnotherReaderHolds) {
  ScratchDir dir;
  Write(dir.File("held.tvr"), Game());
  // A second reader holds the file with shared read access for the whole test while the library
  // opens it.
  std::unique_ptr<platform::ReadableFile> held = platform::OpenSharedForRead(dir.File("held.tvr"));
  ASSERT_TRUE(held);
  TavlinReplayError error;
  Handle replay = Open(dir.File("held.tvr"), &error);
  EXPECT_TRUE(replay) << error.message;
}

TEST(ReplayLibrary, ManyThreadsOpenTheSameAndDifferentFilesAtOnce) {
  ScratchDir dir;
  Write(dir.File("shared.tvr"), Game());
  for (int i = 0; i < 4; ++i) Write(dir.File("own" + std::to_string(i) + ".tvr"), Game());
  // 8 threads times 10 rounds makes 80 good opens; even threads all open shared.tvr, odd thread t
  // opens own(t/2), so thread 5 uses own2.tvr.
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::string path = t % 2 == 0 ? dir.File("shared.tvr") : dir.File("own" + std::to_string(t / 2) + ".tvr");
      for (int round = 0; round < 10; ++round) {
        TavlinReplayError error;
        Handle replay = Open(path, &error);
        if (replay && TavlinReplayStatus(replay.get(), nullptr) == TAVLIN_REPLAY_OK &&
            TavlinReplayCount(replay.get(), TAVLIN_REPLAY_MSG) == 4) {
          ++good;
        } else {
          ADD_FAILURE() << path << ": " << error.message;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good, 80);
}

#if defined(_WIN32)
TEST(ReplayLibrary, OpensAPathOutsideTheAnsiCodePage) {
  ScratchDir dir;
  // The folder name uses non-ASCII characters from two scripts and is built from UTF-8 through
  // u8path.
  std::filesystem::path folder = std::filesystem::u8path(dir.File("") + u8"\u0418\u0433\u0440\u0430 \u30b2\u30fc\u30e0");
  std::filesystem::create_directories(folder);
  std::filesystem::path file = folder / "game.tvr";
  Write(dir.File("plain.tvr"), Game());
  std::filesystem::copy_file(dir.File("plain.tvr"), file);
  // The path goes to the library as UTF-8 through its char interface, and the file must still open
  // with all four Msg records.
  Handle replay = Open(file.u8string());
  ASSERT_TRUE(replay);
  EXPECT_EQ(TavlinReplayCount(replay.get(), TAVLIN_REPLAY_MSG), 4);
}
#endif

}  // namespace
}  // namespace tavlin
