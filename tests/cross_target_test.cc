// Files made by one target open with the two others: sections sealed by
// its components, and replay files saved by its recorder library. Each
// target writes its fixtures into the shared build/fixtures folder; the
// read half (label "cross") runs once all three have written theirs.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "recorder_api.h"
#include "replay/replay_reader.h"
#include "test_services.h"

namespace tavlin {
namespace {

using Bytes = std::vector<uint8_t>;

// TAVLIN_TARGET_NAME comes from the build: linux, win32 or win64.
constexpr const char kThisTarget[] = TAVLIN_TARGET_NAME;

// Gives the two target names other than kThisTarget, in the order linux, win32, win64; on win32,
// for example, it gives {"linux", "win64"}. The read tests loop over this list, so each build
// checks the fixtures of the other two.
std::vector<std::string> OtherTargets() {
  std::vector<std::string> others;
  for (const char* target : {"linux", "win32", "win64"}) {
    if (std::string(target) != kThisTarget) others.push_back(target);
  }
  return others;
}

// build/<preset>/stage/bin/ -> build/fixtures/
std::string FixturePath(const std::string& target) {
  // The path climbs three levels from the app directory, so it ends at build/fixtures only when
  // the binary sits three folders below build. The string is joined without a separator, so
  // GetAppDirectory must end with one.
  return GetAppDirectory() + "../../../fixtures/section_" + target + ".bin";
}

// Gives a base name with no extension: SaveReplay takes it as is, and the reader adds ".tvr"
// itself.
std::string ReplayFixtureBase(const std::string& target) {
  return GetAppDirectory() + "../../../fixtures/game_" + target;
}

// Both statics are set up once per process, so the recorder library is loaded by the first caller
// only. A failed load is reported there, and again through EXPECT_TRUE(loaded) in every later
// call. The unloaded api is still returned, so callers check the function pointers they need
// before using them.
RecorderApi& Library() {
  static RecorderApi api;
  static bool loaded = [] {
    std::string error;
    bool ok = LoadRecorderApi(&api, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }();
  EXPECT_TRUE(loaded);
  return api;
}

// The game both targets save: payload i is "record <i>" in the Msg list,
// with type i; MsgPlus and StaticInfo hold one each.
const int kGameMessages = 300;

std::string MessageText(int i) { return "record " + std::to_string(i); }

// Every target computes the same 20000 bytes, so a reader can compare against its own copy. For
// example, i = 33 gives (1023 ^ 1) = 1022, which is stored as 254.
Bytes Payload() {
  Bytes bytes(20000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 31) ^ (i >> 5));
  return bytes;
}

// The trace is static, so the pointer handed to BindComponents stays valid after Bind returns. The
// EXPECTs only record a failure, so callers still assert on the cipher before using it.
BoundComponents Bind() {
  static CapturedTrace trace;
  BoundComponents bound = BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace);
  EXPECT_NE(bound.cipher, nullptr);
  EXPECT_NE(bound.compressor, nullptr);
  return bound;
}

// Compresses the payload, seals it under the bound key and writes the fixture for this target. The
// read half of the other targets depends on this fixture.
TEST(CrossTargetTest, WriteSealedFixture) {
  BoundComponents bound = Bind();
  ASSERT_NE(bound.cipher, nullptr);
  Bytes raw = Payload();
  // A capacity of twice the raw size leaves room in case the payload does not shrink.
  Bytes packed(raw.size() * 2);
  uint32_t packed_length = static_cast<uint32_t>(packed.size());
  bound.compressor->Compress(packed.data(), &packed_length, raw.data(), static_cast<uint32_t>(raw.size()));
  ASSERT_GT(packed_length, 0u);
  Bytes sealed(bound.cipher->GetOutputLength(packed_length));
  uint32_t sealed_length = static_cast<uint32_t>(sealed.size());
  bound.cipher->Encrypt(packed.data(), packed_length, bound.key.c_str(), sealed.data(), &sealed_length);
  // The cipher must add exactly 28 bytes to the compressed length on every target.
  ASSERT_EQ(sealed_length, packed_length + 28);

  std::ofstream out(FixturePath(kThisTarget), std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out) << FixturePath(kThisTarget);
  // The file starts with the raw size and the packed size, written from memory in the writer's
  // native byte order, followed by the sealed bytes.
  uint32_t sizes[2] = {static_cast<uint32_t>(raw.size()), packed_length};
  out.write(reinterpret_cast<const char*>(sizes), sizeof(sizes));
  out.write(reinterpret_cast<const char*>(sealed.data()), sealed_length);
  ASSERT_TRUE(out.good());
}

// Reads the two sizes, takes the rest of the file as the sealed bytes, then decrypts, decompresses
// and compares the result with Payload().
void ReadSealedFixture(const std::string& target) {
  std::ifstream in(FixturePath(target), std::ios::binary);
  ASSERT_TRUE(in) << "no fixture from the " << target << " build: " << FixturePath(target);
  uint32_t sizes[2] = {};
  in.read(reinterpret_cast<char*>(sizes), sizeof(sizes));
  // The extra parentheses keep this from being parsed as a function declaration. The iterators
  // read to end of file.
  Bytes sealed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  BoundComponents bound = Bind();
  ASSERT_NE(bound.cipher, nullptr);
  // The capacity given to Decrypt is exactly the packed size recorded by the writer, and the check
  // below wants that length back.
  Bytes packed(sizes[1]);
  uint32_t packed_length = sizes[1];
  bound.cipher->Decrypt(sealed.data(), static_cast<uint32_t>(sealed.size()), bound.key.c_str(), packed.data(),
                        &packed_length);
  ASSERT_EQ(packed_length, sizes[1]);
  Bytes raw(sizes[0]);
  uint32_t raw_length = sizes[0];
  bound.compressor->Uncompress(raw.data(), &raw_length, packed.data(), packed_length);
  ASSERT_EQ(raw_length, sizes[0]);
  EXPECT_EQ(raw, Payload());
}

// A failed ASSERT inside ReadSealedFixture returns only from that helper, so the next target is
// still checked.
TEST(CrossTargetTest, ReadOtherTargetsFixtures) {
  for (const std::string& target : OtherTargets()) {
    SCOPED_TRACE(target);
    ReadSealedFixture(target);
  }
}

TEST(CrossTargetTest, WriteReplayFixture) {
  RecorderApi& api = Library();
  ASSERT_NE(api.SaveReplay, nullptr);
  // Clears any records left by earlier calls, so the file holds only this game.
  api.InitAll();
  api.AddStaticInfo("map", 4, 1);
  for (int i = 0; i < kGameMessages; ++i) {
    std::string text = MessageText(i);
    // The length counts the terminating NUL, so the reader can build a std::string straight from
    // its buffer.
    ASSERT_EQ(api.AddMsg(text.c_str(), static_cast<uint32_t>(text.size() + 1), static_cast<uint32_t>(i)), 1);
  }
  api.AddMsgPlus("chat", 5);
  ASSERT_EQ(api.SaveReplay(ReplayFixtureBase(kThisTarget).c_str()), 1);
}

void ReadReplayFixture(const std::string& target) {
  RecorderApi& api = Library();
  ASSERT_NE(api.OpenRepFile, nullptr);
  std::string path = ReplayFixtureBase(target) + ".tvr";
  uint8_t header[TAVLIN_HEADER_SIZE];
  ASSERT_EQ(api.OpenRepFile(path.c_str(), header), 1) << path;
  char buffer[TAVLIN_MAX_PAYLOAD];
  for (int i = 0; i < kGameMessages; ++i) {
    uint32_t type = 0;
    // Reads message i by its index. The stored NUL ends the string at the record's text.
    ASSERT_EQ(api.GetMsgByID(i, buffer, &type, 0), 1);
    EXPECT_EQ(std::string(buffer), MessageText(i));
    EXPECT_EQ(type, static_cast<uint32_t>(i));
  }
  ASSERT_EQ(api.GetNextMsgPlus(buffer, 1), 1);
  EXPECT_EQ(std::string(buffer), "chat");
  ASSERT_EQ(api.GetNextStaticInfo(buffer, 1), 1);
  EXPECT_EQ(std::string(buffer), "map");

  Recording recording;
  LoadReport report;
  // Opens the same file a second time through ReadReplay, using components bound here, and
  // requires the integrity trailer to verify.
  EXPECT_TRUE(ReadReplay(Bind(), path, recording, header, &report).ok());
  EXPECT_EQ(report.integrity, IntegrityState::kIntact) << "its trailer verifies here";
}

TEST(CrossTargetTest, ReadOtherTargetsReplays) {
  for (const std::string& target : OtherTargets()) {
    SCOPED_TRACE(target);
    ReadReplayFixture(target);
  }
}

}  // namespace
}  // namespace tavlin
