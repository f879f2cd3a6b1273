/*
 * Sends single AT lines to a module made of a plain configuration and state, and checks both the
 * answer text and the state behind it. Many tests set a card, sensor or profile directly in those
 * two structures and then ask about it by command. Others go the opposite way and look for a
 * command's effect in the stored bytes. Answers are compared whole, or cut up the way the reading
 * programs do it, so line breaks, quotes and spaces are part of what is checked.
 */
#include "modem/at_interpreter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "at_module.h"

namespace testbed::modem {
namespace {

using ::testing::HasSubstr;
using testing::Info;
using testing::kError;
using testing::kOk;
using testing::Module;
using ::testing::StartsWith;

// The IMEI as the DPR library cuts it from an AT+CGSN answer: after the first CR LF, before the
// last "\r\n\r\nOK\r\n".
std::string ImeiAsParsed(const std::string& answer) {
  const size_t start = answer.find("\r\n");
  const size_t end = answer.rfind("\r\n\r\nOK\r\n");
  // The last condition keeps the length from wrapping below zero: in an answer of only
  // "\r\n\r\nOK\r\n" both searches find position 0.
  if (start == std::string::npos || end == std::string::npos || end < start + 2) return {};
  // For 15 digits between the line breaks, start is 0 and end is 17, which leaves 17 - 0 - 2 = 15
  // characters.
  return answer.substr(start + 2, end - start - 2);
}

// The text between the first two double quotes, as the test tool reads ATI7/ATI8/ATI9 answers.
std::string Quoted(const std::string& answer) {
  const size_t a = answer.find('"');
  const size_t b = a == std::string::npos ? a : answer.find('"', a + 1);
  // With fewer than two quotes the result is empty, so the caller's comparison fails instead of
  // reading past the text.
  return b == std::string::npos ? std::string() : answer.substr(a + 1, b - a - 1);
}

TEST(AtIdentity, EachModelAnswersItsIdentityInTheFormsTheProgramsParse) {
  for (ModelKind model : {ModelKind::K412, ModelKind::K414, ModelKind::K416, ModelKind::P270}) {
    Module m(model);
    SCOPED_TRACE(m.config.modelName);
    EXPECT_EQ(m.At("AT"), kOk);
    // Lower case and a trailing carriage return must be accepted as well as the plain form.
    EXPECT_EQ(m.At("at\r"), kOk);
    EXPECT_THAT(Quoted(m.At("ATI7")), HasSubstr(m.config.modelName));
    EXPECT_EQ(Quoted(m.At("ati8")), m.config.firmware);
    EXPECT_EQ(Quoted(m.At("ATI9")), m.config.hardware);
    EXPECT_EQ(m.At("AT+CGMR"), Info(m.config.firmware));
    EXPECT_EQ(m.At("AT+CGMI"), Info("Tessari"));
    const std::string imei = ImeiAsParsed(m.At("AT+CGSN\r\n"));
    EXPECT_EQ(imei.size(), 15u);
    EXPECT_EQ(imei.find_first_not_of("0123456789"), std::string::npos);
    // The query form puts the same number in quotes, while the plain form gives it bare.
    EXPECT_EQ(Quoted(m.At("AT+CGSN?")), imei);
    EXPECT_EQ(Quoted(m.At("AT+CFSN?")).size(), 10u);
    EXPECT_EQ(m.At("AT+NOSUCH"), kError);
    EXPECT_EQ(m.At("AT+NOSUCH?"), kError);
  }
}

TEST(AtIdentity, K416FirmwareCarriesTheSignThatSelectsTheSarPath) {
  const std::string fw = ModuleConfig::Defaults(ModelKind::K416).firmware;
  const size_t dot = fw.rfind('.');
  ASSERT_NE(dot, std::string::npos);
  // At least two characters must stand before the last dot, or dot - 2 would wrap around. A
  // version ending in "01.13" is the lowest that passes both checks below.
  ASSERT_GE(dot, 2u);
  EXPECT_EQ(fw.substr(dot - 2, 2), "01");
  EXPECT_GE(std::stoi(fw.substr(dot + 1, 2)), 13);
}

TEST(AtSim, SimAnswersFollowTheCardState) {
  const struct {
    SimState sim;
    const char* cpin;
  } cases[] = {{SimState::Ready, "+CPIN: READY"},
               {SimState::Pin, "+CPIN: SIM PIN"},
               {SimState::Puk, "+CPIN: SIM PUK"},
               {SimState::Absent, "ERROR"}};
  for (const auto& c : cases) {
    Module m(ModelKind::K416);
    // The card state is changed after the module is built, so answers must be worked out from the
    // configuration at each command.
    m.config.sim = c.sim;
    EXPECT_THAT(m.At("AT+CPIN?"), HasSubstr(c.cpin));
    // A card waiting for its PIN or PUK is present but still gives neither its ICCID nor its IMSI.
    const bool readable = c.sim == SimState::Ready;
    EXPECT_THAT(m.At("AT+CCID"), HasSubstr(readable ? "+CCID: " + m.config.iccid : "ERROR"));
    EXPECT_THAT(m.At("AT+CIMI?"), HasSubstr(readable ? "+CIMI: " + m.config.imsi : "ERROR"));
  }
}

TEST(AtSim, CardKindShowsInTheAtrAndTheLogicalChannel) {
  const struct {
    SimKind kind;
    bool usimAtr;
    bool channelOpens;
  } cases[] = {{SimKind::Sim, false, false}, {SimKind::Usim, true, false}, {SimKind::Esim, true, true}};
  // A USIM and an eSIM share the same mark in the ATR, and only the logical channel tells them
  // apart, so both columns are needed.
  for (const auto& c : cases) {
    Module m(ModelKind::K416);
    m.config.simKind = c.kind;
    EXPECT_EQ(m.At("AT+XGATR").find("8031E073") != std::string::npos, c.usimAtr);
    const std::string open = m.At("AT+CCHO=\"A0000005591010FFFFFFFF8900000100\"");
    EXPECT_EQ(open.find("+CCHO: 1") != std::string::npos, c.channelOpens) << open;
    if (!c.channelOpens) {
      EXPECT_THAT(open, HasSubstr("ERROR"));
      continue;
    }
    // The identifier is the 32 characters after the first ten of the response data.
    const std::string eid = m.At("AT+CGLA=1,24, \"80e2910006BF3E035C015A00\"");
    const size_t start = eid.find(",\"");
    ASSERT_NE(start, std::string::npos) << eid;
    EXPECT_EQ(eid.substr(start + 2 + 10, 32), m.config.eid);
    EXPECT_EQ(m.At("AT+CCHC=1"), kOk);
    EXPECT_EQ(m.At("AT+CCHC=1"), kError) << "already closed";
    EXPECT_EQ(m.At("AT+CGLA=1,24,\"80e2910006BF3E035C015A00\""), kError) << "channel closed";
    // The number before the quoted text counts its characters: 20 for the command sent here and 4
    // for "9000".
    EXPECT_EQ(m.At("AT+CGLA=1,20,\"80AA000005A903830107\""), Info("+CGLA: 4,\"9000\""))
        << "the card command needs no open channel";
    EXPECT_EQ(m.At("AT+CGLA=2,20,\"80AA000005A903830107\""), kError) << "on channel 1 only";
  }
}

TEST(AtSim, SlotSwitchIsReportedAsTheThirdField) {
  Module m(ModelKind::K416);
  EXPECT_EQ(m.At("AT+XCMSCSC?"), Info("+XCMSCSC: 1,0,0,1"));
  EXPECT_EQ(m.At("at+xcmscsc=1,0,1,1"), kOk);
  EXPECT_EQ(m.At("AT+XCMSCSC?"), Info("+XCMSCSC: 1,0,1,1"));
  // This command is answered with OK but does not move the slot, which stays at the 1 set just
  // before.
  EXPECT_EQ(m.At("AT+CSUS=0"), kOk);
  EXPECT_EQ(m.state.simSlot, 1);
  EXPECT_EQ(m.At("at+xcmscsc=1,0,7,1"), kError);
}

TEST(AtBodySar, FlagsSetWithAnySpacingAndReadBack) {
  const struct {
    const char* set;
    const char* query;
    const char* expected;
  } cases[] = {
      {"AT+BODYSAREN=1", "AT+BODYSAREN?", "+BODYSAREN: 1"},
      {"AT+BODYSAREN = 1\r\n", "at+bodysaren?", "+BODYSAREN: 1"},
      {"at+bodysaron=1", "AT+BODYSARON?", "+BODYSARON: 1"},
      {"AT+BODYSARON = 1", "AT+BODYSARON?\r\n", "+BODYSARON: 1"},
      {"AT+BODYSARMODE =1", "AT+BODYSARMODE?", "+BODYSARMODE: 1"},
      {"AT+BODYSARPROFILE= 1", "AT+BODYSARPROFILE?", "+BODYSARPROFILE: 1"},
      {"AT+BODYSARPROFILE = 0", "AT+BODYSARPROFILE?", "+BODYSARPROFILE: 0"},
  };
  for (const auto& c : cases) {
    Module m(ModelKind::K416);
    // Starting from profile 1 makes the last case, which selects 0, a real change.
    m.state.profile = 1;
    EXPECT_EQ(m.At(c.set), kOk) << c.set;
    EXPECT_EQ(m.At(c.query), Info(c.expected)) << c.set;
  }
}

TEST(AtBodySar, EnableAndModeAreTheFirstTwoBytesOfTheNvmItem) {
  Module m(ModelKind::K416);
  ASSERT_EQ(m.At("AT+BODYSAREN=1"), kOk);
  ASSERT_EQ(m.At("AT+BODYSARMODE=1"), kOk);
  EXPECT_EQ(m.state.bodySar[0], 1);
  EXPECT_EQ(m.state.bodySar[1], 1);
  // The query must read the item itself. A separate copy of the flag would still answer 1 after
  // the byte was changed underneath it.
  m.state.bodySar[0] = 0;  // as an NVM write leaves it
  EXPECT_EQ(m.At("AT+BODYSAREN?"), Info("+BODYSAREN: 0"));
}

TEST(AtBodySar, BadValuesAreRefusedAndChangeNothing) {
  // The value must be a single digit, so "01" is refused although it equals 1. A query followed by
  // text is an error, as is a value given to the two commands that take none.
  for (const char* line : {"AT+BODYSARON=2", "AT+BODYSARON=", "AT+BODYSARON=01", "AT+BODYSARON=1 1", "AT+BODYSARON",
                           "AT+BODYSAREN=x", "AT+BODYSARPROFILE=2", "AT+BODYSARMODE=-1", "AT+BODYSARON?1",
                           "AT+BODYSARCLEAR=1", "AT+BODYSARST=1"}) {
    Module m(ModelKind::K416);
    // A copy taken before the command allows the whole item to be compared, so a change outside
    // the addressed byte would be noticed too.
    const ModemState before = m.state;
    EXPECT_EQ(m.At(line), kError) << line;
    EXPECT_EQ(m.state.on, before.on) << line;
    EXPECT_EQ(m.state.profile, before.profile) << line;
    EXPECT_EQ(m.state.bodySar, before.bodySar) << line;
  }
}

TEST(AtBodySar, TableSetGoesToTheSelectedProfileImage) {
  Module m(ModelKind::K416);
  ASSERT_EQ(m.At("AT+BODYSARPROFILE=1"), kOk);
  // One command may carry several pairs of value and band mask. Stored power is the value times
  // 1.6, so 205 becomes 328; it is kept in two bytes, low byte first.
  ASSERT_EQ(m.At("AT+BODYSAR=1,205,\"0x1\",215,\"0x10\""), kOk);
  // Profile 1's image starts at 1450; its first 3G row's power is at image offset 8.
  EXPECT_EQ(m.state.bodySar[1450 + 8] | (m.state.bodySar[1450 + 9] << 8), 328);
  // The same row in profile 0 keeps 376, which is 235 * 1.6 and matches the 235 that untouched
  // rows show.
  EXPECT_EQ(m.state.bodySar[2 + 8] | (m.state.bodySar[2 + 9] << 8), 376) << "profile 0 untouched";
  const std::string table = m.At("AT+BODYSAR?");
  // Rows come in the table's own order, and the two bands that were not named keep their 235
  // between the changed ones.
  EXPECT_THAT(table, StartsWith("\r\n+BODYSAR:\r\n1,205,\"0x1\"\r\n1,235,\"0x2\"\r\n1,235,\"0x8\"\r\n1,215,\"0x10\"\r\n"));
  EXPECT_THAT(table, HasSubstr("2,220,\"0x20000000\"\r\n"));
  EXPECT_THAT(table, ::testing::EndsWith("\"\r\n\r\nOK\r\n"));
  EXPECT_EQ(m.At("AT+BODYSAR = 2,210,\"0x4\""), kOk) << "the own channel's spacing";
  EXPECT_THAT(m.At("AT+BODYSAR?"), HasSubstr("2,210,\"0x4\""));
  // The mask 0x3 has two bits set, and a row stands for a single band, so it is refused.
  EXPECT_EQ(m.At("AT+BODYSAR=1,205,\"0x3\""), kError);
}

TEST(AtBodySar, Band5ValueSitsBetweenTheSeventhAndEighthComma) {
  Module m(ModelKind::K416);
  ASSERT_EQ(m.At("AT+BODYSAR=1,190,\"0x10\""), kOk);
  const std::string answer = m.At("AT+BODYSAR?");
  // The header has no comma and each row has two, so the fourth row's value lies between the
  // commas at indexes 6 and 7. The fourth row is mask 0x10, the one just set. Moving the position
  // past each hit keeps the search from finding the same comma again.
  size_t pos = 0;
  std::vector<size_t> commas;
  while ((pos = answer.find(',', pos)) != std::string::npos) commas.push_back(pos++);
  ASSERT_GE(commas.size(), 8u);
  EXPECT_EQ(answer.substr(commas[6] + 1, commas[7] - commas[6] - 1), "190");
}

TEST(AtBodySar, ClearRestoresDefaultTablesInBothProfiles) {
  Module m(ModelKind::K416);
  ASSERT_EQ(m.At("AT+BODYSAR=1,100,\"0x1\""), kOk);
  ASSERT_EQ(m.At("AT+BODYSARON=1"), kOk);
  ASSERT_EQ(m.At("AT+BODYSARCLEAR"), kOk);
  // The whole item is compared, which covers both profiles' tables and the mode byte. It must
  // equal the factory item except for the enable byte, which is 1 after a clear.
  BodySarItem expected = FactoryBodySarItem();
  expected[0] = 1;
  EXPECT_EQ(m.state.bodySar, expected);
  EXPECT_EQ(m.At("AT+BODYSARPROFILE?"), Info("+BODYSARPROFILE: 1"));
  // The clear also turns this switch off; it was on just before, so the 0 comes from the clear.
  EXPECT_EQ(m.At("AT+BODYSARON?"), Info("+BODYSARON: 0"));
}

TEST(AtBodySar, PowerTableNvmCommandsEditTheSameImages) {
  Module m(ModelKind::K416);
  m.state.profile = 1;
  // The count is set to 6 first so that row 5, written next, is the last one in use.
  EXPECT_EQ(m.At("at@nvm:cal_mtpm.mtpm_tx_power_table[1].max_tx_pwr_3g.numOverrideElts = 6"), kOk);
  EXPECT_EQ(m.At("at@nvm:cal_mtpm.mtpm_tx_power_table[1].max_tx_pwr_3g.overrideVals[5]={6,0,376,320,368,320}"), kOk);
  // Changes one field of the row just written: port A goes from 376 to 344 while the other three
  // ports keep their values.
  EXPECT_EQ(m.At("at@nvm:cal_mtpm.mtpm_tx_power_table[1].max_tx_pwr_3g.overrideVals[5].override_portA=344"), kOk);
  EXPECT_EQ(m.At("at@nvm:store_nvm_sync(cal_mtpm)"), kOk);
  EXPECT_EQ(ReadGroup(m.state.bodySar, 1, Group::Wcdma).rows[5], (PowerRow{6, 0, {344, 320, 368, 320}}));
  // Both command families work on the same bytes: 344 / 1.6 = 215, and band 6 is bit 5 of the
  // mask, 0x20.
  EXPECT_THAT(m.At("AT+BODYSAR?"), HasSubstr("1,215,\"0x20\""));
  EXPECT_EQ(m.At("at@nvm:cal_mtpm.mtpm_tx_power_table[1].max_tx_pwr_3g.overrideVals[5]?"), Info("{6,0,344,320,368,320}"));
  // Each line breaks one rule: profile 2, a count of 31, row 90, five numbers instead of six, a
  // value that does not fit in 16 bits, and a missing bracket.
  for (const char* bad : {"at@nvm:cal_mtpm.mtpm_tx_power_table[2].max_tx_pwr_3g.numOverrideElts = 6",
                          "at@nvm:cal_mtpm.mtpm_tx_power_table[0].max_tx_pwr_3g.numOverrideElts = 31",
                          "at@nvm:cal_mtpm.mtpm_tx_power_table[0].max_tx_pwr_4g.overrideVals[90]={1,0,1,1,1,1}",
                          "at@nvm:cal_mtpm.mtpm_tx_power_table[0].max_tx_pwr_3g.overrideVals[0]={1,0,1,1,1}",
                          "at@nvm:cal_mtpm.mtpm_tx_power_table[0].max_tx_pwr_3g.overrideVals[0]={1,0,1,1,1,70000}",
                          "at@nvm:cal_mtpm.mtpm_tx_power_table[0.max_tx_pwr_3g.numOverrideElts = 6"}) {
    const BodySarItem before = m.state.bodySar;
    EXPECT_EQ(m.At(bad), kError) << bad;
    EXPECT_EQ(m.state.bodySar, before) << bad;
  }
}

TEST(AtBodySar, P270HasNoneOfTheLteBodySarCommands) {
  // Its switch and its slot tables are its own (at_p270_bodysar_test.cpp).
  Module m(ModelKind::P270);
  for (const char* line : {"AT+BODYSAREN?", "AT+BODYSARMODE=1", "AT+BODYSARPROFILE?", "AT+BODYSARCLEAR", "at+bodysarst?"}) {
    EXPECT_EQ(m.At(line), kError) << line;
  }
}

TEST(AtBodySar, SensorStateIsReportedAsBodySarSt) {
  Module m(ModelKind::K416);
  EXPECT_EQ(m.At("at+bodysarst?"), Info("+BODYSARST: 1"));
  // The sensor state is set directly here, and the next query must follow it.
  m.state.sensor = 0;
  EXPECT_EQ(m.At("at+bodysarst?"), Info("+BODYSARST: 0"));
}

TEST(AtCalibration, LeavingCalibrationModeIsAcknowledgedOnEveryModel) {
  for (ModelKind model : {ModelKind::K412, ModelKind::K414, ModelKind::K416, ModelKind::P270}) {
    Module m(model);
    SCOPED_TRACE(m.config.modelName);
    // The "!" form is accepted with or without a carriage return, and the "?" form is an error.
    EXPECT_EQ(m.At("at@ucal:!"), kOk);
    EXPECT_EQ(m.At("AT@UCAL:!\r"), kOk);
    EXPECT_EQ(m.At("at@ucal:?"), kError);
  }
}

TEST(AtSecurity, OpeningTakesOneCodeOnK416AndTwoOnK414) {
  const std::string code1 = "at@sec:code_verify(3,{0x35,0x38,0x32,0x37,0x38,0x35,0x37,0x32})";
  const std::string code2 =
      "at@sec:code_verify(3,{0x37,0x32,0x35,0x38,0x38,0x32,0x37,0x35,0x32,0x38,0x37,0x37,0x35,0x32,0x38})";
  {
    Module m(ModelKind::K416);
    // The level starts at 0 and must read 3 once access is open, so each answer is checked against
    // the status and not on its result code alone.
    EXPECT_THAT(m.At("at@sec:status_info()"), HasSubstr("access_level = 0"));
    EXPECT_THAT(m.At(code1), HasSubstr("result_cause = 0"));
    EXPECT_THAT(m.At("at@sec:status_info()"), HasSubstr("access_level = 3"));
    EXPECT_THAT(m.At("at@sec:hw_details()"), HasSubstr("hwid_bb"));
    EXPECT_EQ(m.At("at@sec:code_clear(0)"), kOk);
    // After clearing, the details are refused with cause 11, which shows that closing takes effect
    // at once.
    EXPECT_THAT(m.At("at@sec:hw_details()"), HasSubstr("result_cause = 11"));
  }
  {
    Module m(ModelKind::K414);
    // On a K414 the first code gives cause 5 and leaves the level at 0. Only the second code, sent
    // next to the same module, raises it to 3.
    EXPECT_THAT(m.At(code1), HasSubstr("result_cause = 5"));
    EXPECT_THAT(m.At("at@sec:status_info()"), HasSubstr("access_level = 0"));
    EXPECT_THAT(m.At(code2), HasSubstr("result_cause = 0"));
    EXPECT_THAT(m.At("at@sec:status_info()"), HasSubstr("access_level = 3"));
  }
  {
    Module m(ModelKind::K416);
    // Differs from the first code only in its first byte, so a comparison that skipped that byte
    // would be caught.
    EXPECT_THAT(m.At("at@sec:code_verify(3,{0x00,0x38,0x32,0x37,0x38,0x35,0x37,0x32})"),
                ::testing::Not(HasSubstr("result_cause = 0")));
    EXPECT_EQ(m.state.accessLevel, 0) << "a wrong code opens nothing";
  }
}

TEST(AtControl, RestartAnswersOkAndAsksForTheRestart) {
  Module m(ModelKind::K414);
  // Calls the interpreter directly because the restart is a flag in the outcome beside the answer
  // text. The interpreter only asks for the restart; carrying it out is up to the caller.
  const AtOutcome outcome = InterpretAt(m.config, m.state, "AT+CFUN=15");
  EXPECT_EQ(outcome.answer, kOk);
  EXPECT_TRUE(outcome.restart);
  EXPECT_FALSE(InterpretAt(m.config, m.state, "AT+CFUN=1").restart);
  EXPECT_EQ(m.At("AT+CFUN=7"), kError);
}

TEST(AtControl, MbipSwitchReadsBackAsABareDigit) {
  Module m(ModelKind::K416);
  EXPECT_EQ(m.At("at@nvm:dyn_mbip.nvm_enable[0]=1"), kOk);
  // This store command has no "_sync" ending and must be accepted as well.
  EXPECT_EQ(m.At("at@nvm:store_nvm(dyn_mbip)"), kOk);
  // The reply is the digit alone, without a "+NAME:" prefix, and changing it to 0 afterwards shows
  // that it is not a fixed text.
  EXPECT_EQ(m.At("at@nvm:dyn_mbip.nvm_enable[0]?"), Info("1"));
  EXPECT_EQ(m.At("at@nvm:dyn_mbip.nvm_enable[0]=0"), kOk);
  EXPECT_EQ(m.At("at@nvm:dyn_mbip.nvm_enable[0]?"), Info("0"));
}

TEST(AtBadInput, GarbageIsAnsweredWithErrorNeverACrash) {
  Module m(ModelKind::K416);
  const std::string longLine = "AT+BODYSAR=1" + std::string(5000, '1');
  // The length 10 is given because the text contains a zero byte; without it the string would end
  // there and "+CGSN" would be lost.
  const std::string binary = std::string("AT\x01\xff\x00+CGSN", 10);
  // Covers empty and cut-off lines, quotes and brackets that are never closed, and numbers too
  // large for an integer in a table index, a power value and a slot. Each must end in a plain
  // error and not in an exception.
  for (const std::string& line : {std::string(), std::string("A"), std::string("XYZ"), longLine, binary,
                                  std::string("AT+"), std::string("AT+="), std::string("AT+?"), std::string("AT@"),
                                  std::string("AT+CGLA=1,2,\""), std::string("at@sec:code_verify(3,{"),
                                  std::string("at@nvm:cal_mtpm.mtpm_tx_power_table["),
                                  std::string("at@nvm:cal_mtpm.mtpm_tx_power_table[99999999999999].x=1"),
                                  std::string("AT+BODYSAR=1,99999999999999999999,\"0x1\""),
                                  std::string("AT+XCMSCSC=1,0,99999999999999999,1")}) {
    EXPECT_EQ(m.At(line), kError) << line;
  }
  // One module takes all the lines in turn, so a single comparison at the end shows that none of
  // them left a partial write.
  EXPECT_EQ(m.state.bodySar, FactoryBodySarItem());
}

}  // namespace
}  // namespace testbed::modem
