// The band query "at+xact?" read as the TX power and antenna items read it, and the K416 TX power
// commands: the write forms the K416 item sends, the rows its check searches for, the refused
// texts, the models without the command and the rows kept over a new modem object.
#include "modem/at_tx_power.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "at_module.h"
#include "laptop_folder.h"
#include "modem/at_xact.h"
#include "modem/modem.h"

namespace testbed::modem {
namespace {

using ::testing::HasSubstr;
using testing::kError;
using testing::kOk;
using testing::LaptopFolder;
using testing::Module;
using ::testing::Not;

// The band line as the items take it: after the first ":" up to the CR LF that ends it.
std::string BandLine(const std::string& answer) {
  const size_t colon = answer.find(':');
  const size_t end = answer.find("\r\n", colon);
  return colon == std::string::npos || end == std::string::npos ? "" : answer.substr(colon + 1, end - colon - 1);
}

struct XactCase {
  const char* name;
  ModelKind model;
  const char* bandLine;  // empty: the model does not know the command
};

class BandQuery : public ::testing::TestWithParam<XactCase> {};

TEST_P(BandQuery, ListsTheModesThenTheModelsBandsOnALineOfItsOwn) {
  Module module(GetParam().model);
  const std::string answer = module.At("at+xact?");
  if (*GetParam().bandLine == '\0') {
    EXPECT_EQ(answer, kError);
    return;
  }
  EXPECT_EQ(BandLine(answer), GetParam().bandLine);
  EXPECT_THAT(answer, ::testing::EndsWith("\r\n\r\nOK\r\n"));
  EXPECT_EQ(module.At("AT+XACT=1"), kError);
}

INSTANTIATE_TEST_SUITE_P(
    Models, BandQuery,
    ::testing::Values(
        XactCase{"K414", ModelKind::K414,
                 " 6,2,1,1,2,4,5,8,101,102,103,104,105,107,108,111,112,113,117,118,119,120,121,126,128,129,130,138,"
                 "139,140,141,166"},
        XactCase{"K416", ModelKind::K416,
                 " 6,2,1,1,2,4,5,8,101,102,103,104,105,107,108,112,113,114,117,118,119,120,121,125,126,128,129,130,"
                 "132,138,139,140,141,142,146,166"},
        XactCase{"K412", ModelKind::K412, " 6,2,1,1,5,8,101,103,105,107,108,120,128"},
        XactCase{"P270", ModelKind::P270, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TxPower, FactoryRowsListWcdmaFirstThenEveryLteRowWithItsSubBands) {
  Module module(ModelKind::K416);
  const std::string answer = module.At("AT+GTTXPWR?");
  EXPECT_THAT(answer, ::testing::StartsWith("\r\n+GTTXPWR:\r\n1,1,0,240\r\n1,2,0,240\r\n1,4,0,240\r\n1,5,0,240\r\n"
                                            "1,8,0,240\r\n2,1,0,230\r\n"));
  for (const char* row : {"\r\n2,3,4,230\r\n", "\r\n2,41,37,230\r\n", "\r\n2,66,4,230\r\n", "\r\n2,46,0,230\r\n"}) {
    EXPECT_THAT(answer, HasSubstr(row));
  }
  EXPECT_EQ(module.state.txPower.lte.size(), 45u);
}

TEST(TxPower, TheItemsTwoWritesReadBackAsTheRowsItsCheckSearchesFor) {
  Module module(ModelKind::K416);
  EXPECT_EQ(module.At("AT+GTTXPWR=1,1,0,235,2,0,235,4,0,0235,5,0,240,8,0,32767"), kOk);
  EXPECT_EQ(module.At("AT+GTTXPWR=2,1,0,230,41,0,225,41,37,224,6,0,200"), kOk);
  const std::string answer = module.At("AT+GTTXPWR?");
  for (const char* row : {"\r\n1,1,0,235\r\n", "\r\n1,4,0,235\r\n", "\r\n1,8,0,32767\r\n", "\r\n2,41,0,225\r\n",
                          "\r\n2,41,37,224\r\n", "\r\n2,41,36,230\r\n", "\r\n2,6,0,200\r\n"}) {
    EXPECT_THAT(answer, HasSubstr(row));
  }
  // A new row takes its place in band order; leading zeros are not kept.
  EXPECT_THAT(answer, HasSubstr("\r\n2,5,4,230\r\n2,6,0,200\r\n2,7,0,230\r\n"));
  EXPECT_THAT(answer, Not(HasSubstr("0235")));
}

class TxPowerRefused : public ::testing::TestWithParam<const char*> {};

TEST_P(TxPowerRefused, AnswersErrorAndWritesNothing) {
  Module module(ModelKind::K416);
  const std::string before = module.At("AT+GTTXPWR?");
  EXPECT_EQ(module.At(GetParam()), kError);
  EXPECT_EQ(module.At("AT+GTTXPWR?"), before);
}

INSTANTIATE_TEST_SUITE_P(Texts, TxPowerRefused,
                         ::testing::Values("AT+GTTXPWR=3,1,0,230", "AT+GTTXPWR=1", "AT+GTTXPWR=1,1,0",
                                           "AT+GTTXPWR=1,1,0,230,2,0", "AT+GTTXPWR=2,67,0,230", "AT+GTTXPWR=2,0,0,230",
                                           "AT+GTTXPWR=2,1,64,230", "AT+GTTXPWR=2,1,0,65536", "AT+GTTXPWR=2,1,0,-5",
                                           "AT+GTTXPWR=2,1,0,", "AT+GTTXPWR=2,1,0,23a", "AT+GTTXPWR=2,1,0,230,3,0,2 30",
                                           "AT+GTTXPWR"));

TEST(TxPower, OnlyTheK416KnowsTheCommand) {
  for (ModelKind model : {ModelKind::K414, ModelKind::K412, ModelKind::P270}) {
    Module module(model);
    EXPECT_EQ(module.At("AT+GTTXPWR?"), kError);
    EXPECT_EQ(module.At("AT+GTTXPWR=1,1,0,230"), kError);
  }
  Module k416(ModelKind::K416);
  EXPECT_EQ(k416.At("AT+GTTXPWR=?"), kOk);
}

TEST(TxPower, RowsAreKeptForTheNextModemObject) {
  LaptopFolder laptop("model=K416\n");
  Modem(laptop.root()).ExecuteAt(Channel::Com, "AT+GTTXPWR=2,41,33,201,9,0,199");
  Modem next(laptop.root());
  EXPECT_TRUE(next.Problems().empty());
  const std::string answer = *next.ExecuteAt(Channel::Com, "AT+GTTXPWR?").answer;
  EXPECT_THAT(answer, HasSubstr("\r\n2,41,33,201\r\n"));
  EXPECT_THAT(answer, HasSubstr("\r\n2,9,0,199\r\n"));
}

}  // namespace
}  // namespace testbed::modem
