// The P270's body-SAR switch and slot tables, kept across modem objects; and the K414 table lines
// the test tool's body-SAR items send.
#include "modem/at_p270_bodysar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "at_module.h"
#include "laptop_folder.h"
#include "modem/at_interpreter.h"

namespace testbed::modem {
namespace {

using ::testing::HasSubstr;
using testing::kError;
using testing::kOk;
using testing::Module;
using ::testing::Not;

TEST(P270BodySar, TheSwitchAnswersItsState) {
  Module m(ModelKind::P270);
  EXPECT_EQ(m.Outcome("AT+BODYSARON?").answer, "\r\n+BODYSARON: 0\r\n\r\nOK\r\n");
  // Lower case and blanks around "=" are accepted. The outcome also reports that the state
  // changed, which a refused line must not do.
  const AtOutcome on = m.Outcome("at+bodysaron = 1");
  EXPECT_EQ(on.answer, kOk);
  EXPECT_TRUE(on.changed);
  EXPECT_EQ(m.Outcome("AT+BODYSARON?").answer, "\r\n+BODYSARON: 1\r\n\r\nOK\r\n");
  EXPECT_EQ(m.Outcome("AT+BODYSARON=2").answer, kError);
  EXPECT_EQ(m.Outcome("AT+BODYSARON").answer, kError);
  // The test form answers a bare OK without listing a range, unlike the plain AT+BODYSARON, which
  // is refused.
  EXPECT_EQ(m.Outcome("AT+BODYSARON=?").answer, kOk);
}

// Lines starting with 0 carry triples of value, mask and slot count; lines starting with 1 carry
// pairs of value and mask.
TEST(P270BodySar, ARowWriteReplacesItsEntriesAndTheQueryListsEveryRow) {
  Module m(ModelKind::P270);
  EXPECT_EQ(m.Outcome("AT+BODYSAR=0,30,\"0x1\",2,31,\"0x2\",2,32,\"0x4\",2,33,\"0x8\",2").answer, kOk);
  // A write replaces just the entries it names. In the row of four slots the third value becomes
  // 20, while its neighbours stay at 27, 27 and 26, as the query below shows.
  EXPECT_EQ(m.Outcome("AT+BODYSAR=0,20,\"0X40000\",4").answer, kOk) << "one entry, mask in either case";
  EXPECT_EQ(m.Outcome("AT+BODYSAR=1,24,\"0x1\",23,\"0x2\",22,\"0x10\",21,\"0x80\"").answer, kOk);
  const std::string answer = m.Outcome("AT+BODYSAR?").answer;
  EXPECT_THAT(answer, HasSubstr("\r\n+BODYSAR: 0,33,\"0x1\",1,33,\"0x2\",1,30,\"0x4\",1,30,\"0x8\",1\r\n"));
  EXPECT_THAT(answer, HasSubstr("\r\n+BODYSAR: 0,30,\"0x1\",2,31,\"0x2\",2,32,\"0x4\",2,33,\"0x8\",2\r\n"));
  EXPECT_THAT(answer, HasSubstr("\r\n+BODYSAR: 0,27,\"0x10000\",4,27,\"0x20000\",4,20,\"0x40000\",4,26,\"0x80000\",4\r\n"));
  EXPECT_THAT(answer, HasSubstr("\r\n+BODYSAR: 1,24,\"0x1\",23,\"0x2\",22,\"0x10\",21,\"0x80\"\r\n\r\nOK\r\n"));
  // Each row of the answer begins with one "+": four slot counts for the masks 0x1 to 0x8, four
  // for 0x10000 to 0x80000 and one WCDMA row make nine.
  EXPECT_EQ(std::count(answer.begin(), answer.end(), '+'), 9);
}

class P270BodySarRefused : public ::testing::TestWithParam<const char*> {};

TEST_P(P270BodySarRefused, AnswersErrorAndChangesNothing) {
  Module m(ModelKind::P270);
  // The whole answer is kept, so a change in any row shows up, not just one in the row the line
  // addressed.
  const std::string before = m.Outcome("AT+BODYSAR?").answer;
  const AtOutcome refused = m.Outcome(GetParam());
  EXPECT_EQ(refused.answer, kError);
  EXPECT_FALSE(refused.changed);
  EXPECT_EQ(m.Outcome("AT+BODYSAR?").answer, before);
}

// In the first line the opening entry is valid and only the second is empty, so a line has to be
// checked completely before any of it is applied. The value 32768 is one above 32767, the largest
// that is taken.
INSTANTIATE_TEST_SUITE_P(Lines, P270BodySarRefused,
                         ::testing::Values("AT+BODYSAR=0,30,\"0x1\",2,,\"0x2\",2",  // an empty entry
                                           "AT+BODYSAR=0,30,\"0x1\",5",             // no such slot count
                                           "AT+BODYSAR=0,30,\"0x10\",2",            // not a GSM mask
                                           "AT+BODYSAR=0,30,0x1,2",                 // mask without quotes
                                           "AT+BODYSAR=0,32768,\"0x1\",2",          // beyond the range
                                           "AT+BODYSAR=1,24,\"0x4\"",               // not a WCDMA band of the row
                                           "AT+BODYSAR=1,24,\"0x1\",23",            // a value without its mask
                                           "AT+BODYSAR=2,24,\"0x1\"",               // no LTE on this module
                                           "AT+BODYSAR="));

TEST(P270BodySar, OtherModelsAnswerThemAsBefore) {
  Module m(ModelKind::K414);
  // No value means that the line is not this interpreter's to answer. That is how K414 comes to
  // answer AT+BODYSAR? from its own table below, while the triples with a slot count are refused
  // there.
  EXPECT_FALSE(InterpretP270BodySar(m.config, m.state, "AT+BODYSAR?").has_value());
  EXPECT_THAT(m.Outcome("AT+BODYSAR=0,30,\"0x1\",2").answer, kError);
  EXPECT_THAT(m.Outcome("AT+BODYSAR?").answer, HasSubstr("1,235,\"0x1\""));
}

TEST(P270BodySar, TheTablesOutliveTheModemObject) {
  testing::LaptopFolder laptop("model=P270\n");
  {
    // The writes go through a modem that is destroyed at the end of the scope, so the second one
    // can know them only from the folder.
    Modem first(laptop.root());
    first.ExecuteAt(Channel::Com, "AT+BODYSARON=1");
    first.ExecuteAt(Channel::Com, "AT+BODYSAR=0,20,\"0x10000\",3");
    first.ExecuteAt(Channel::Com, "AT+BODYSAR=1,19,\"0x80\"");
  }
  Modem second(laptop.root());
  EXPECT_EQ(second.Snapshot().p270BodySar.on, 1u);
  const std::string answer = *second.ExecuteAt(Channel::Com, "AT+BODYSAR?").answer;
  // Only the first value of the three-slot row was written; the 27 after it is the factory's. In
  // the WCDMA row it is the last value that changed.
  EXPECT_THAT(answer, HasSubstr("+BODYSAR: 0,20,\"0x10000\",3,27,\"0x20000\",3"));
  EXPECT_THAT(answer, HasSubstr("+BODYSAR: 1,24,\"0x1\",24,\"0x2\",24,\"0x10\",19,\"0x80\""));
  second.Reset();
  // Rows are indexed by slot count less one, so edge[2] is the three-slot row written above. After
  // the reset its first value is 27 again instead of 20, also for a new modem.
  EXPECT_EQ(Modem(laptop.root()).Snapshot().p270BodySar.edge[2], (P270Row{27, 27, 26, 26}));
}

TEST(P270BodySar, AnUnreadableStoredRowKeepsItsFactoryValues) {
  testing::LaptopFolder laptop("model=P270\n");
  std::filesystem::create_directories(layout::ModemStateDir(laptop.root()));
  // The switch value 3 is out of range and gprs2 has three values where a row needs four; those
  // are the two problems counted below. The keys count from 1, so gprs2 is gprs[1].
  std::ofstream(StateFile(laptop.root())) << "[p270_bodysar]\non=3\ngprs2=1,2,3\nwcdma=1,2,3,4\n";
  Modem modem(laptop.root());
  const P270SlotTables tables = modem.Snapshot().p270BodySar;
  EXPECT_EQ(tables.on, 0u);
  EXPECT_EQ(tables.gprs[1], (P270Row{33, 33, 30, 30}));
  // A damaged entry costs only itself: the row after it is still read from the file.
  EXPECT_EQ(tables.wcdma, (P270Row{1, 2, 3, 4}));
  EXPECT_EQ(modem.Problems().size(), 2u);
}

// What the test tool's K414, K412 and K416 items send: every form reads back as written.
TEST(ToolTableLines, TheLteModulesTakeEveryFormTheItemsSend) {
  Module m(ModelKind::K414);
  EXPECT_EQ(m.Outcome("AT+BODYSAR=1,0230,\"0x1\",32767,\"0x80\"").answer, kOk) << "leading zeros, the cleared value";
  // Band n has bit n - 1, so band 65 is a 1 followed by sixteen hex zeros. That no longer fits in
  // 64 bits, and the masks have to be handled in a wider form.
  EXPECT_EQ(m.Outcome("AT+BODYSAR=2,100,\"0x10000000000000000\",130,\"0x20000000000000000\",150,\"0x800000000000\"").answer,
            kOk)
      << "bands 65, 66 and one without a row yet (48)";
  EXPECT_EQ(m.Outcome("AT+BODYSAR=2").answer, kOk) << "the K412's second command of a short LTE table";
  const std::string table = m.Outcome("AT+BODYSAR?").answer;
  for (const char* line : {"1,230,\"0x1\"", "1,32767,\"0x80\"", "2,100,\"0x10000000000000000\"",
                           "2,130,\"0x20000000000000000\"", "2,150,\"0x800000000000\""}) {
    // With CR LF on both sides the text has to be a complete line, so a value that merely ends in
    // the same digits doesn't match.
    EXPECT_THAT(table, HasSubstr(std::string("\r\n") + line + "\r\n")) << line;
  }
  EXPECT_THAT(table, Not(HasSubstr("0230")));
}

}  // namespace
}  // namespace testbed::modem
