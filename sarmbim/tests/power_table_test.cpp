// The power table through AtSendInterface: "AT+BODYSAR?" fills the caller's record from the
// selected profile's 1448 bytes of NVM item 0x103d0000, "at+bodysar=" writes the record's counts
// and counted rows into that image and leaves every other byte as the modem held it.
#include "file_environment.h"
#include "sar_testbed.h"

namespace sartest {
namespace {

const auto* const g_powerTableLaptop = testsupport::AddFileEnvironment(new SarLaptop("wendrick-k416"));

// Bytes 0 and 1 of the item lie outside both profile images: 2 + 2 * 1448 = 2898, so the images
// start at 2 and at 1450.
constexpr std::size_t kItemSize = 2898;
constexpr std::size_t kImage = 1448;
constexpr LONG kInvalidArg = static_cast<LONG>(0x80070057u);

// An item whose every byte tells where it lies.
std::vector<BYTE> PatternItem() {
  // Since 13 and 253 share no factor, the pattern repeats only after 253 bytes. The two images lie
  // 1448 bytes apart, which is no multiple of 253, so an access to the wrong image shows a
  // different value at every position.
  std::vector<BYTE> item(kItemSize);
  for (std::size_t i = 0; i < item.size(); ++i) item[i] = static_cast<BYTE>((i * 13 + 5) % 253);
  return item;
}

BodySarPowerTable FilledRecord(BYTE fill) {
  BodySarPowerTable t;
  std::memset(&t, fill, sizeof(t));
  return t;
}

const BYTE* Bytes(const BodySarPowerTable& t) { return reinterpret_cast<const BYTE*>(&t); }

class PowerTableTest : public ::testing::Test {
 protected:
  // Old fault rules go first, then the item gets the pattern and the profile value is deleted,
  // which selects the image at 1450. The last Take drops requests recorded earlier, so a test
  // counts only its own.
  void SetUp() override {
    WriteFaults("");
    WriteNvm(PatternItem());
    SetRegValue("Body_Sar_Profile", std::nullopt);
    Recorder::Get().Take();
  }
  void TearDown() override { WriteFaults(""); }

  ClientScale scale_{kRoomyScale};  // every request is answered: no wait runs out
};

TEST_F(PowerTableTest, QueryFillsTheRecordFromTheSelectedProfile) {
  struct Case {
    std::optional<DWORD> profile;
    std::size_t nvmOffset;
  };
  // Only profile 0 selects the image at 2; an absent value, 1 and the out-of-range 7 all select
  // the one at 1450.
  for (const Case& c : {Case{std::nullopt, 1450}, Case{0, 2}, Case{1, 1450}, Case{7, 1450}}) {
    SCOPED_TRACE(c.profile ? std::to_string(*c.profile) : "absent");
    SetRegValue("Body_Sar_Profile", c.profile);
    Recorder::Get().Take();
    BodySarPowerTable t = FilledRecord(0xAB);
    const Answer a = Send(u"AT+BODYSAR?\r\n", &t);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(Narrow(a.text), "OK");
    const std::vector<BYTE> item = PatternItem();
    // Record byte 6 + n holds image byte n, so the image fills bytes 6 to 1453. The six bytes
    // before it and the two after it must keep the 0xAB fill.
    EXPECT_TRUE(std::equal(Bytes(t) + 6, Bytes(t) + 1454, item.begin() + c.nvmOffset)) << "bytes 6 to 1453";
    for (std::size_t i : {0, 1, 2, 3, 4, 5, 1454, 1455}) EXPECT_EQ(Bytes(t)[i], 0xAB) << "byte " << i;
    const std::vector<Sent> sent = Recorder::Get().Take();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].kind, "query");
    // The request is three little-endian words: item, offset, size. For offset 1450 the bytes are
    // 00 00 3d 10, aa 05 00 00, a8 05 00 00.
    EXPECT_EQ(sent[1].bytes, Le32s({0x103d0000, static_cast<ULONG>(c.nvmOffset), kImage}));
    EXPECT_EQ(ReadNvm(), item) << "a query writes nothing";
  }
}

TEST_F(PowerTableTest, SetWritesOnlyTheCountsAndTheCountedRows) {
  struct Case {
    std::u16string line;
    std::optional<DWORD> profile;
    std::size_t nvmOffset;
    WORD rows3g;
    WORD rows4g;
  };
  const std::vector<Case> cases = {
      {u"at+bodysar=\r\n", std::nullopt, 1450, 6, 45},
      {u"AT+BODYSAR=\r\n", 0, 2, 6, 45},
      {u"AT+BODYSAR=1,235,\"0x1\"\r\n", 1, 1450, 30, 90},  // table text after "=" is ignored
      {u"at+bodysar=\r\n", 0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.line) + " rows " + std::to_string(c.rows3g) + "/" + std::to_string(c.rows4g));
    WriteNvm(PatternItem());
    SetRegValue("Body_Sar_Profile", c.profile);
    Recorder::Get().Take();
    BodySarPowerTable t = FilledRecord(0xC3);
    t.max_tx_pwr_3g.numOverrideElts = c.rows3g;
    t.max_tx_pwr_4g.numOverrideElts = c.rows4g;
    // All 30 and 90 rows are filled whatever the counts say, so a set that copied rows beyond the
    // count would change the item and fail the comparison below.
    for (WORD r = 0; r < 30; ++r) t.max_tx_pwr_3g.overrideVals[r] = {WORD(100 + r), WORD(r), {1, 2, 3, 4}};
    for (WORD r = 0; r < 90; ++r) t.max_tx_pwr_4g.overrideVals[r] = {WORD(200 + r), WORD(r), {5, 6, 7, 8}};
    const BodySarPowerTable before = t;

    const Answer a = Send(c.line, &t);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(Narrow(a.text), "OK");
    EXPECT_EQ(std::memcmp(&t, &before, sizeof(t)), 0) << "a set leaves the record alone";

    // The expected item: the image of the profile with counts and counted rows from the record.
    std::vector<BYTE> expected = PatternItem();
    // Image offsets are record offsets less 6: the 3G count is at 2 with its rows from 4, the 4G
    // count at 366 with its rows from 368. A row takes 12 bytes, so 6 and 45 rows cover bytes 4 to
    // 75 and 368 to 907. With both counts 0 only the two count fields change.
    BYTE* image = expected.data() + c.nvmOffset;
    std::memcpy(image + 2, Bytes(t) + 8, 2);
    std::memcpy(image + 4, Bytes(t) + 10, c.rows3g * 12u);
    std::memcpy(image + 366, Bytes(t) + 372, 2);
    std::memcpy(image + 368, Bytes(t) + 374, c.rows4g * 12u);
    EXPECT_EQ(ReadNvm(), expected);

    const std::vector<Sent> sent = Recorder::Get().Take();
    ASSERT_EQ(sent.size(), 4u) << "open, read, write, close";
    EXPECT_EQ(sent[1].bytes, Le32s({0x103d0000, static_cast<ULONG>(c.nvmOffset), kImage}));
    std::vector<BYTE> write = Le32s({0x103d0000, static_cast<ULONG>(c.nvmOffset), kImage});
    write.insert(write.end(), image, image + kImage);
    EXPECT_EQ(sent[2].kind, "set");
    EXPECT_EQ(sent[2].bytes, write) << "12 header bytes and the 1448-byte image";
  }
}

// No profile is set, so both calls work on the image at 1450. The record starts as zeros and the
// one read back as 0xEE, so a byte left by either fill can be told from one the modem held.
TEST_F(PowerTableTest, WhatASetWroteAQueryReadsBack) {
  BodySarPowerTable t = FilledRecord(0);
  t.max_tx_pwr_3g.numOverrideElts = 6;
  t.max_tx_pwr_4g.numOverrideElts = 45;
  for (WORD r = 0; r < 6; ++r) t.max_tx_pwr_3g.overrideVals[r] = {WORD(r + 1), 0, {368, 368, 368, 368}};
  for (WORD r = 0; r < 45; ++r) t.max_tx_pwr_4g.overrideVals[r] = {WORD(r + 1), 0, {320, 320, 320, 320}};
  ASSERT_EQ(Send(u"at+bodysar=\r\n", &t).result, 0);
  BodySarPowerTable back = FilledRecord(0xEE);
  ASSERT_EQ(Send(u"AT+BODYSAR?\r\n", &back).result, 0);
  EXPECT_EQ(back.max_tx_pwr_3g.numOverrideElts, 6);
  EXPECT_EQ(back.max_tx_pwr_4g.numOverrideElts, 45);
  EXPECT_EQ(std::memcmp(back.max_tx_pwr_3g.overrideVals, t.max_tx_pwr_3g.overrideVals, 6 * 12), 0);
  EXPECT_EQ(std::memcmp(back.max_tx_pwr_4g.overrideVals, t.max_tx_pwr_4g.overrideVals, 45 * 12), 0);
  // The modem kept its own rat and flag bytes.
  const std::vector<BYTE> item = PatternItem();
  // The pattern gives 133 for the rat byte and 71 for the flag byte, while the record that was set
  // held 0 in both.
  EXPECT_EQ(back.max_tx_pwr_3g.rat, item[1450]);
  EXPECT_EQ(back.max_tx_pwr_4g.pOverrideFlag, item[1450 + 365]);
}

// Failures answer "ERROR" and write nothing: the record keeps what the caller put there.
TEST_F(PowerTableTest, FailuresAnswerErrorAndWriteNothing) {
  struct Case {
    std::string name;
    std::string rule;
    std::u16string line;
    WORD rows3g;
    WORD rows4g;
    LONG result;
    bool sent;  // the write request went out (and failed)
  };
  // The tables hold 30 and 90 rows, so 31 and 91 are the first counts refused. Only WriteFails
  // gets past the read, which is why it alone expects a "set" request.
  const std::vector<Case> cases = {
      {"ReadFailsOnSet", "nvm | read* | fail", u"at+bodysar=\r\n", 6, 45, kFail, false},
      {"ReadFailsOnQuery", "nvm | read* | fail 0x80070005", u"AT+BODYSAR?\r\n", 6, 45, kAccessDenied, false},
      {"ReadWithoutDataOnSet", "nvm | read* | silent", u"at+bodysar=\r\n", 6, 45, kFail, false},
      {"ReadWithoutDataOnQuery", "nvm | read* | silent", u"AT+BODYSAR?\r\n", 6, 45, kFail, false},
      {"ShortReadOnQuery", "nvm | read* | answer \\x00\\x00\\x3d\\x10\\x02\\x00\\x00\\x00\\x01\\x02",
       u"AT+BODYSAR?\r\n", 6, 45, kFail, false},
      {"WriteFails", "nvm | write* | fail 0x80070005", u"at+bodysar=\r\n", 6, 45, kAccessDenied, true},
      {"Too many 3G rows", "", u"at+bodysar=\r\n", 31, 45, kInvalidArg, false},
      {"Too many 4G rows", "", u"at+bodysar=\r\n", 6, 91, kInvalidArg, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rules are replaced in each round, so the row-count cases, which have no rule, run
    // without the fault of the case before them.
    WriteFaults(c.rule.empty() ? "" : c.rule + "\n");
    Recorder::Get().Take();
    BodySarPowerTable t = FilledRecord(0x5A);
    t.max_tx_pwr_3g.numOverrideElts = c.rows3g;
    t.max_tx_pwr_4g.numOverrideElts = c.rows4g;
    const BodySarPowerTable before = t;
    const Answer a = Send(c.line, &t);
    EXPECT_EQ(a.result, c.result) << std::hex << a.result;
    EXPECT_EQ(Narrow(a.text), "ERROR");
    EXPECT_EQ(a.length, 5u);
    EXPECT_EQ(std::memcmp(&t, &before, sizeof(t)), 0) << "the record is untouched";
    // The item is not rewritten between cases, so a stray write in one case would also show in
    // those after it.
    EXPECT_EQ(ReadNvm(), PatternItem()) << "nothing reached the item";
    bool wrote = false;
    for (const Sent& s : Recorder::Get().Take()) wrote = wrote || s.kind == "set";
    EXPECT_EQ(wrote, c.sent);
    // The library has to withdraw its event sink on the failure paths too.
    EXPECT_EQ(AdvisedSinks(), 0u);
  }
}

}  // namespace
}  // namespace sartest
