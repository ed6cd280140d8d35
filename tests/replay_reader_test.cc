/*
 * Tests a HostRecorder's Open and Load on replay files built byte by byte from Header, Section and
 * Entry, with a fake cipher, a fake compressor, a fake clock and a captured trace. Each test
 * writes a file into a scratch folder, opens or loads it, and checks the three lists' payloads and
 * cursors, the recorder's stored header, the 60 bytes copied into the host's buffer, and the trace
 * lines. Open only reports whether it succeeded and fills the host buffer, while Load fills a
 * LoadReport with the outcome, the failing section and any skipped entries. Refusals that come
 * before the file's contents are read leave the earlier records, the cursor and both headers as
 * they were; failures later on empty some or all of the lists, as each test states.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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

using Lines = std::vector<std::string>;

// Open writes the path and then these stage lines in order, so TraceThrough(n) expects the path
// and the first n of them; TraceThrough(2), for example, means both components loaded but the file
// did not open.
const char* const kOpenLines[] = {"Encrypt DLL Load OK", "Zip Module Load OK", "File Opened Ok!"};

class ReplayReaderTest : public ::testing::Test {
 public:
  // The 0xEE fill lets HostHeaderUntouched spot any write, and the buffer is 4 bytes longer than a
  // header, so a write past byte 60 also shows.
  void SetUp() override { std::memset(host_header_, 0xEE, sizeof(host_header_)); }

  // Records one record in each list, so that a refusal can be seen to
  // leave them, and sets a recognisable stored header.
  void RecordBefore() {
    recorder_.AddStaticInfo("old-s", 5, 1);
    recorder_.AddMsg("old-m", 5, 1);
    recorder_.AddMsgPlus("old-p", 5);
    // Moving the Msg cursor to 1 lets ExpectListsUntouched check that a refusal keeps the cursor
    // as well as the records.
    recorder_.list(RecordKind::kMsg).Next(true);
    std::memset(recorder_.mutable_stored_header(), 0x77, kReplayHeaderSize);
  }

  bool Open(const Bytes& file, const std::string& name = "game.tvr") {
    path_ = dir_.File(name);
    WriteBytes(path_, file);
    trace_.lines.clear();
    // The trace is cleared first, so only this open's lines are compared, and path_ is kept for
    // TraceThrough.
    return recorder_.Open(path_, host_header_).ok();
  }

  // The trace of an open that got through `stages` of the three stage
  // lines after the path.
  Lines TraceThrough(size_t stages) const {
    Lines lines{path_};
    lines.insert(lines.end(), kOpenLines, kOpenLines + stages);
    return lines;
  }

  std::vector<std::string> Payloads(RecordKind kind) {
    std::vector<std::string> payloads;
    RecordList& list = recorder_.list(kind);
    // Uses count() and at() rather than Next, so reading the payloads leaves the cursor where it
    // was.
    for (int32_t i = 0; i < list.count(); ++i) {
      const RecordHead& head = list.at(i);
      payloads.emplace_back(reinterpret_cast<const char*>(PayloadOf(head)), PayloadSizeOf(head));
    }
    return payloads;
  }

  void ExpectListsUntouched() {
    EXPECT_EQ(Payloads(RecordKind::kStaticInfo), std::vector<std::string>{"old-s"});
    EXPECT_EQ(Payloads(RecordKind::kMsg), std::vector<std::string>{"old-m"});
    EXPECT_EQ(Payloads(RecordKind::kMsgPlus), std::vector<std::string>{"old-p"});
    EXPECT_EQ(recorder_.list(RecordKind::kMsg).cursor(), 1);
    EXPECT_EQ(recorder_.stored_header()[0], 0x77);
  }

  void ExpectCounts(int32_t static_count, int32_t plus_count, int32_t msg_count) {
    EXPECT_EQ(recorder_.list(RecordKind::kStaticInfo).count(), static_count);
    EXPECT_EQ(recorder_.list(RecordKind::kMsgPlus).count(), plus_count);
    EXPECT_EQ(recorder_.list(RecordKind::kMsg).count(), msg_count);
    for (RecordKind kind : {RecordKind::kMsg, RecordKind::kMsgPlus, RecordKind::kStaticInfo}) {
      // In every use here, both after good loads and after failed ones, each list is left with its
      // cursor at 0.
      EXPECT_EQ(recorder_.list(kind).cursor(), 0);
    }
  }

  bool HostHeaderUntouched() const {
    for (uint8_t byte : host_header_) {
      if (byte != 0xEE) return false;
    }
    return true;
  }

  // A valid three-section file: StaticInfo s0; MsgPlus p0 p1; Msg m0 m1 m2.
  static Bytes GoodFile() {
    // The header counts are StaticInfo, MsgPlus and Msg, matching the sections that follow in the
    // same order.
    return Concat({Header(1, 2, 3), Section(Entry(0, 9, 0, "s0")),
                   Section(Concat({Entry(10, 3, 0, "p0"), Entry(20, 3, 1, "p1")})),
                   Section(Concat({Entry(5, 1, 0, "m0"), Entry(15, 2, 1, "m1"), Entry(25, 1, 2, "m2")}))});
  }

  FakeClock clock_;
  CapturedTrace trace_;
  FakeCipher cipher_;
  FakeCompressor compressor_;
  // The recorder is declared after the clock, trace and fakes it uses, so those members are built
  // before it.
  HostRecorder recorder_{clock_, trace_, FakeBinding(&cipher_, &compressor_)};
  ScratchDir dir_;
  std::string path_;
  uint8_t host_header_[kReplayHeaderSize + 4];
  // Set by a case's arrange step so that no file is written and a missing path is opened.
  bool missing_ = false;
};

TEST_F(ReplayReaderTest, LoadsEveryRecordInFileOrder) {
  RecordBefore();
  Bytes file = GoodFile();
  ASSERT_TRUE(Open(file));
  EXPECT_EQ(Payloads(RecordKind::kStaticInfo), std::vector<std::string>{"s0"});
  EXPECT_EQ(Payloads(RecordKind::kMsgPlus), (std::vector<std::string>{"p0", "p1"}));
  EXPECT_EQ(Payloads(RecordKind::kMsg), (std::vector<std::string>{"m0", "m1", "m2"}));
  ExpectCounts(1, 2, 3);
  const RecordHead& m1 = recorder_.list(RecordKind::kMsg).at(1);
  EXPECT_EQ(m1.stamp, 15u);
  EXPECT_EQ(m1.type, 2u);
  EXPECT_EQ(m1.seq, 1u);
  EXPECT_EQ(Bytes(host_header_, host_header_ + 60), Bytes(file.begin(), file.begin() + 60));
  // Exactly the file's first 60 bytes reach the host buffer; its 4 spare bytes keep their fill.
  EXPECT_EQ(host_header_[60], 0xEE) << "60 bytes and no more";
  Lines lines = TraceThrough(3);
  lines.push_back("Open Ok!");
  EXPECT_EQ(trace_.lines, lines);
  // The fake cipher was given the key text that the test binding supplies.
  EXPECT_EQ(cipher_.last_key, "test key text");
}

TEST_F(ReplayReaderTest, RefusalsBeforeTheListsAreTouched) {
  struct Case {
    const char* what;
    void (*arrange)(ReplayReaderTest&, Bytes&, std::string&);
    size_t stages;
  };
  // The stage counts show the order of the checks: a zero gate length stops before any component
  // loads, a missing file stops after both components load, and the suffix check (which is
  // case-sensitive) and the size checks come after the file opened; a 60-byte file is refused,
  // while 61 bytes suffice in SmallestFileWithNoSections.
  const Case cases[] = {
      {"sealed length 0", [](ReplayReaderTest& t, Bytes&, std::string&) { t.recorder_.set_open_gate_length(0); }, 0},
      {"no such file", [](ReplayReaderTest& t, Bytes&, std::string&) { t.missing_ = true; }, 2},
      {"suffix in capitals", [](ReplayReaderTest&, Bytes&, std::string& name) { name = "game.TVR"; }, 3},
      {"no suffix", [](ReplayReaderTest&, Bytes&, std::string& name) { name = "tvr"; }, 3},
      {"60 bytes", [](ReplayReaderTest&, Bytes& file, std::string&) { file.resize(60); }, 3},
      {"empty", [](ReplayReaderTest&, Bytes& file, std::string&) { file.clear(); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder_.ClearAll();
    // The gate length goes back to 1280 for every case because the first case sets it to 0, and
    // ClearAll followed by RecordBefore gives each case exactly one old record per list.
    recorder_.set_open_gate_length(1280);
    missing_ = false;
    RecordBefore();
    Bytes file = GoodFile();
    std::string name = "game.tvr";
    c.arrange(*this, file, name);
    path_ = dir_.File(name);
    if (!missing_) WriteBytes(path_, file);
    trace_.lines.clear();
    EXPECT_FALSE(recorder_.Open(missing_ ? dir_.File("missing.tvr") : path_, host_header_).ok());
    // The missing case opens a path other than path_, so path_ is switched afterwards to make
    // TraceThrough expect the path that was really opened.
    if (missing_) path_ = dir_.File("missing.tvr");
    EXPECT_EQ(trace_.lines, TraceThrough(c.stages));
    ExpectListsUntouched();
    EXPECT_TRUE(HostHeaderUntouched());
  }
}

// A folder or a pipe that carries a replay's name is refused like a
// missing file, before the lists are touched, and never blocks the open.
TEST_F(ReplayReaderTest, PathsThatAreNotRegularFiles) {
  std::filesystem::create_directory(dir_.File("folder.tvr"));
  std::vector<std::string> names = {"folder.tvr"};
#if !defined(_WIN32)
  // A FIFO with no writer could block a plain open for read; here it is refused at the same stage
  // as a missing file.
  ASSERT_EQ(std::system(("mkfifo '" + dir_.File("pipe.tvr") + "'").c_str()), 0);
  names.push_back("pipe.tvr");
#endif
  RecordBefore();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    path_ = dir_.File(name);
    trace_.lines.clear();
    EXPECT_FALSE(recorder_.Open(path_, host_header_).ok());
    EXPECT_EQ(trace_.lines, TraceThrough(2));
    ExpectListsUntouched();
    EXPECT_TRUE(HostHeaderUntouched());
  }
}

TEST_F(ReplayReaderTest, MissingComponentsStopEarly) {
  for (bool with_cipher : {false, true}) {
    // Without the cipher no stage line is written; with the cipher but no compressor only the
    // first line is, so the cipher is loaded first.
    BoundComponents partial = FakeBindingWithout(with_cipher ? kNoCompressor : kNoCipher, &cipher_, &compressor_);
    HostRecorder recorder(clock_, trace_, partial);
    path_ = dir_.File("game.tvr");
    WriteBytes(path_, GoodFile());
    trace_.lines.clear();
    EXPECT_FALSE(recorder.Open(path_, host_header_).ok());
    EXPECT_EQ(trace_.lines, TraceThrough(with_cipher ? 1 : 0));
  }
}

TEST_F(ReplayReaderTest, WrongMagicEmptiesTheListsOnly) {
  // Bytes 0, 11 and 12 lie in the checked magic; a wrong magic empties all three lists but leaves
  // the stored header and the host buffer unchanged.
  for (size_t byte : {0u, 11u, 12u}) {
    SCOPED_TRACE(byte);
    RecordBefore();
    Bytes file = GoodFile();
    file[byte] = 'X';
    EXPECT_FALSE(Open(file));
    ExpectCounts(0, 0, 0);
    EXPECT_EQ(recorder_.stored_header()[0], 0x77) << "stored header unchanged";
    EXPECT_TRUE(HostHeaderUntouched());
  }
  Bytes file = GoodFile();
  file[13] = file[14] = file[15] = 'Z';
  EXPECT_TRUE(Open(file)) << "bytes 13-15 are not examined";
}

TEST_F(ReplayReaderTest, SmallestFileWithNoSections) {
  // A header with no sections plus one byte is 61 bytes, one more than the 60-byte file that was
  // refused.
  Bytes file = Header(0, 0, 0);
  file.push_back(0);
  EXPECT_TRUE(Open(file));
  ExpectCounts(0, 0, 0);
}

// A failing section keeps the sections before it, empties the others and
// still stores the file's header; the host's buffer is not written.
TEST_F(ReplayReaderTest, FailingMsgPlusSection) {
  Bytes s = Section(Entry(0, 9, 0, "s0"));
  Bytes p_entries = Concat({Entry(10, 3, 0, "p0"), Entry(20, 3, 1, "p1")});
  Bytes m = Section(Entry(5, 1, 0, "m0"));
  uint32_t p_size = static_cast<uint32_t>(p_entries.size());
  struct Case {
    const char* what;
    Bytes p_section;
    FakeLength decrypt, uncompress;
    LoadOutcome outcome;
  };
  const FakeLength exact = FakeLength::kExact;
  const Case cases[] = {
      {"raw 0", Section(p_entries, 0xFFFFFFFF, 0, 0), exact, exact, LoadOutcome::kZeroSectionSize},
      {"decrypt one short", Section(p_entries), FakeLength::kOneShort, exact, LoadOutcome::kDecryptFailed},
      {"decrypt past capacity", Section(p_entries), FakeLength::kOverCapacity, exact, LoadOutcome::kDecryptFailed},
      {"uncompress leaves 0", Section(p_entries), exact, FakeLength::kZero, LoadOutcome::kUncompressFailed},
      {"uncompress one short", Section(p_entries), exact, FakeLength::kOneShort, LoadOutcome::kUncompressFailed},
      {"sealed beyond the file", Section(p_entries, 0, 0, 1u << 30), exact, exact, LoadOutcome::kSectionBeyondFile},
      {"packed above sealed", Section(p_entries, 0, p_size + 1, 0), exact, exact, LoadOutcome::kPackedAboveSealed},
      {"raw above count x 1312", Section(p_entries, 2 * 1312 + 1, 0, 0), exact, exact, LoadOutcome::kRawTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordBefore();
    auto arm_fakes = [&] {
      cipher_ = FakeCipher();
      compressor_ = FakeCompressor();
      cipher_.decrypt = c.decrypt;
      compressor_.uncompress = c.uncompress;
      cipher_.faulty_call = compressor_.faulty_call = 2;  // the MsgPlus section
    };
    arm_fakes();
    Bytes file = Concat({Header(1, 2, 1), s, c.p_section, m});
    // The MsgPlus section starts after the 60-byte header and the StaticInfo section, and its
    // first field is the raw size.
    if (std::string(c.what) == "raw 0") StoreLE32(file.data() + 60 + s.size(), 0);
    path_ = dir_.File("game.tvr");
    WriteBytes(path_, file);
    LoadReport report;
    // Whatever the outcome, the StaticInfo section read before it stays, MsgPlus and Msg are
    // empty, and the file's header is still stored.
    EXPECT_FALSE(recorder_.Load(path_, &report).ok());
    EXPECT_EQ(report.outcome, c.outcome);
    EXPECT_EQ(report.failed_section, RecordKind::kMsgPlus);
    EXPECT_EQ(Payloads(RecordKind::kStaticInfo), std::vector<std::string>{"s0"});
    ExpectCounts(1, 0, 0);
    EXPECT_EQ(Bytes(recorder_.stored_header(), recorder_.stored_header() + 60), Bytes(file.begin(), file.begin() + 60));
    // The fakes count their calls, so they are rebuilt so that the MsgPlus section fails again
    // during Open, which must not write the host buffer.
    arm_fakes();
    EXPECT_FALSE(recorder_.Open(path_, host_header_).ok());
    EXPECT_TRUE(HostHeaderUntouched());
  }
}

// The raw size is not sealed: it may not ask for more than the packed
// bytes can expand to, however many records the header claims.
TEST_F(ReplayReaderTest, RawSizeBeyondAnyExpansion) {
  Bytes entries = Entry(5, 1, 0, "m0");
  uint32_t packed = static_cast<uint32_t>(entries.size());
  // The header claims a million Msg records, so the count limit would allow far more; only the
  // bound of one byte above packed × 1032 can refuse this raw size.
  Bytes file = Concat({Header(0, 0, 1000000), Section(entries, packed * 1032 + 1, 0, 0)});
  path_ = dir_.File("game.tvr");
  WriteBytes(path_, file);
  LoadReport report;
  EXPECT_FALSE(recorder_.Load(path_, &report).ok());
  EXPECT_EQ(report.outcome, LoadOutcome::kRawTooLarge);
}

TEST_F(ReplayReaderTest, ZeroSizesFailTheSection) {
  Bytes entries = Entry(5, 1, 0, "m0");
  for (int field = 0; field < 3; ++field) {
    SCOPED_TRACE(field);
    Bytes file = Concat({Header(0, 0, 1), Section(entries)});
    // With no StaticInfo or MsgPlus sections, the Msg section header starts right at 60, and
    // fields 0, 1 and 2 are the raw, packed and sealed sizes.
    StoreLE32(file.data() + 60 + 4 * field, 0);
    EXPECT_FALSE(Open(file));
    ExpectCounts(0, 0, 0);
  }
}

TEST_F(ReplayReaderTest, TruncatedFiles) {
  Bytes file = GoodFile();
  Bytes static_section = Section(Entry(0, 9, 0, "s0"));
  size_t plus_at = 60 + static_section.size();
  // Inside the MsgPlus section header, and inside its sealed bytes.
  for (size_t cut : {plus_at + 4, plus_at + 12, plus_at + 20}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(Open(Bytes(file.begin(), file.begin() + static_cast<long>(cut))));
    ExpectCounts(1, 0, 0);
  }
}

TEST_F(ReplayReaderTest, EntriesMustLieWithinTheSection) {
  Bytes overlong = Entry(5, 1, 0, "m0");
  StoreLE32(overlong.data(), 100);  // the frame claims more than follows
  struct Case {
    Bytes file;
    LoadOutcome outcome;
  };
  // The header claims 2 Msg records where there is 1; a frame claims 100 bytes; the header claims
  // 1 where there are 2: all three fail in Msg and keep StaticInfo.
  const Case cases[] = {
      {Concat({Header(1, 0, 2), Section(Entry(0, 9, 0, "s0")), Section(Entry(5, 1, 0, "m0"))}),
       LoadOutcome::kEntryOutsideSection},
      {Concat({Header(1, 0, 1), Section(Entry(0, 9, 0, "s0")), Section(overlong)}),
       LoadOutcome::kEntryOutsideSection},
      // Fewer records in the header than in the section: the rest would be
      // dropped without notice.
      {Concat({Header(1, 0, 1), Section(Entry(0, 9, 0, "s0")),
               Section(Concat({Entry(5, 1, 0, "m0"), Entry(6, 1, 1, "m1")}))}),
       LoadOutcome::kSectionNotFilled},
  };
  for (const Case& c : cases) {
    path_ = dir_.File("game.tvr");
    WriteBytes(path_, c.file);
    LoadReport report;
    EXPECT_FALSE(recorder_.Load(path_, &report).ok());
    EXPECT_EQ(report.outcome, c.outcome);
    EXPECT_EQ(report.failed_section, RecordKind::kMsg);
    ExpectCounts(1, 0, 0);
  }
}

TEST_F(ReplayReaderTest, ZeroRecordLengthEmptiesEverything) {
  // Sixteen zero bytes after a good entry make a frame of length 0; unlike an unstorable record,
  // which is skipped, this empties all three lists, though the file's header is still stored.
  Bytes bad_msgs = Concat({Entry(5, 1, 0, "m0"), Bytes(16, 0)});
  Bytes file = Concat({Header(1, 1, 2), Section(Entry(0, 9, 0, "s0")), Section(Entry(1, 3, 0, "p0")),
                       Section(bad_msgs)});
  EXPECT_FALSE(Open(file));
  ExpectCounts(0, 0, 0);
  EXPECT_EQ(recorder_.stored_header()[24], 1) << "the file's header is stored";
}

TEST_F(ReplayReaderTest, UnstorableRecordsAreSkipped) {
  Bytes mismatch = Entry(1, 1, 1, "xx");
  // The last byte is dropped so that the 17-byte frame matches the bytes that follow, which leaves
  // only the size mismatch with the head's 18.
  StoreLE32(mismatch.data(), 17);  // the frame says 17, the record's head 18
  mismatch.pop_back();
  Bytes too_short(16, 0);
  // A frame of 8 bytes is too short to hold a complete 16-byte head.
  StoreLE32(too_short.data(), 8);
  too_short.resize(24, 'a');
  Bytes too_long = Entry(2, 1, 2, std::string(1281, 'L'));
  Bytes entries = Concat({Entry(0, 1, 0, "first"), mismatch, too_short, too_long, Entry(3, 1, 4, "last")});
  ASSERT_TRUE(Open(Concat({Header(0, 0, 5), Section(entries)})));
  EXPECT_EQ(Payloads(RecordKind::kMsg), (std::vector<std::string>{"first", "last"}));
  LoadReport report;
  ASSERT_TRUE(recorder_.Load(path_, &report).ok());
  using Raw = Recording::RawResult;
  ASSERT_EQ(report.skipped.size(), 3u);
  EXPECT_EQ(report.skipped[0].reason, Raw::kSizeMismatch);
  EXPECT_EQ(report.skipped[1].reason, Raw::kNoHead);
  EXPECT_EQ(report.skipped[2].reason, Raw::kTooLong);
  // Entries count from 0, so 3 is too_long's place after first, mismatch and too_short.
  EXPECT_EQ(report.skipped[2].entry, 3);
  EXPECT_EQ(ReplayHeader::Decode(host_header_).msgCount, 5) << "the header keeps the file's count";
}

TEST_F(ReplayReaderTest, NegativeCountsHaveNoSection) {
  // A negative count means no section is read for that list, so the single Msg section follows the
  // header directly.
  Bytes file = Concat({Header(-1, -7, 1), Section(Entry(5, 1, 0, "m0"))});
  ASSERT_TRUE(Open(file));
  ExpectCounts(0, 0, 1);
}

TEST_F(ReplayReaderTest, BytesAfterTheLastSectionAreIgnored) {
  Bytes file = GoodFile();
  file.insert(file.end(), 100, 0xCC);
  ASSERT_TRUE(Open(file));
  ExpectCounts(1, 2, 3);
}

TEST_F(ReplayReaderTest, OpeningTwiceGivesTheSameLists) {
  ASSERT_TRUE(Open(GoodFile()));
  recorder_.list(RecordKind::kMsg).Next(true);
  // Opening again replaces the lists rather than adding to them, and it resets the advanced Msg
  // cursor to 0.
  ASSERT_TRUE(Open(GoodFile()));
  ExpectCounts(1, 2, 3);
  EXPECT_EQ(Payloads(RecordKind::kMsg), (std::vector<std::string>{"m0", "m1", "m2"}));
}

TEST_F(ReplayReaderTest, HeaderSizeOtherThanSixty) {
  Bytes sections = Section(Entry(5, 1, 0, "m0"));
  // The header's size field says 72 and 12 padding bytes fill it out, so the Msg section is read
  // from offset 72.
  Bytes long_header = Header(0, 0, 1, 72);
  long_header.insert(long_header.end(), 12, 0xAB);
  ASSERT_TRUE(Open(Concat({long_header, sections}))) << "sections start at headerSize";
  EXPECT_EQ(ReplayHeader::Decode(host_header_).headerSize, 72u);
  ExpectCounts(0, 0, 1);

  // Below 60 the counts would come from whatever was opened before.
  std::memset(recorder_.mutable_stored_header(), 0x55, kReplayHeaderSize);
  Bytes short_header = Header(0, 0, 1, 56);
  short_header.resize(56);
  EXPECT_FALSE(Open(Concat({short_header, sections})));
  ExpectCounts(0, 0, 0);
  EXPECT_EQ(recorder_.stored_header()[20], 0x55) << "the stored header as it was";
}

TEST_F(ReplayReaderTest, FileHeldElsewhereIsRefused) {
  path_ = dir_.File("held.tvr");
  WriteBytes(path_, GoodFile());
  // An exclusive holder makes the open fail at the file-opening stage; once the holder is
  // released, the same open succeeds.
  std::unique_ptr<platform::ReadableFile> holder = platform::OpenExclusiveForRead(path_);
  ASSERT_TRUE(holder);
  RecordBefore();
  trace_.lines.clear();
  EXPECT_FALSE(recorder_.Open(path_, host_header_).ok());
  EXPECT_EQ(trace_.lines, TraceThrough(2));
  ExpectListsUntouched();
  holder.reset();
  EXPECT_TRUE(recorder_.Open(path_, host_header_).ok());
}

TEST_F(ReplayReaderTest, ReadFailuresFailCleanly) {
  for (int nth = 1; nth <= 6; ++nth) {
    SCOPED_TRACE(nth);
    int reads = 0;
    // The hook fails only the nth read of each open, so each pass fails a different one of the
    // first six reads; every one must refuse the open without writing the host buffer.
    platform::SetFileFaultHook([&](platform::FileOperation operation) {
      return operation == platform::FileOperation::kRead && ++reads == nth;
    });
    EXPECT_FALSE(Open(GoodFile()));
    platform::SetFileFaultHook(nullptr);
    EXPECT_TRUE(HostHeaderUntouched());
  }
}

TEST_F(ReplayReaderTest, AddRawRecordRules) {
  Bytes entry = Entry(7, 2, 9, "abc");
  Bytes record(entry.begin() + 16, entry.end());
  // The record is the entry without its frame: a 16-byte head plus "abc" makes 19 bytes, which
  // must equal the head's size field.
  EXPECT_TRUE(recorder_.recording().AddRawMsg(record.data(), 19));
  EXPECT_TRUE(recorder_.recording().AddRawMsgPlus(record.data(), 19));
  EXPECT_TRUE(recorder_.recording().AddRawStaticInfo(record.data(), 19));
  EXPECT_FALSE(recorder_.recording().AddRawMsg(record.data(), 18)) << "size field differs";
  EXPECT_FALSE(recorder_.recording().AddRawMsg(nullptr, 19));
  EXPECT_FALSE(recorder_.recording().AddRawMsg(record.data(), 15)) << "no complete head";
  // at(0) of MsgPlus is the record AddRawMsgPlus added, since the failed calls only tried the Msg
  // list.
  const RecordHead& head = recorder_.list(RecordKind::kMsgPlus).at(0);
  EXPECT_EQ(head.stamp, 7u);
  EXPECT_EQ(head.type, 2u) << "taken from the file, not forced to 3";
  EXPECT_EQ(head.seq, 9u);
}

}  // namespace
}  // namespace tavlin
