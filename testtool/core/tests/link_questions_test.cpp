// The questions asked over the open link: the module's model ("ati7") and whether it knows the
// newer TAS command set ("AT+GTTASEN?"), over the COM port of the Windows 7 laptop and over MBIM
// on Windows 10 K414 and K412 laptops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/discovery.h"
#include "core/mbim_port.h"
#include "core/rs232.h"
#include "discovery_laptop.h"
#include "port_settings.h"

namespace {

using ::testing::HasSubstr;

class ComQuestions : public DiscoveryLaptop {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartLaptop("wendrick-k414-win7"));
    ASSERT_EQ(link_.Open(PortSettings(6)), 0);
    m_pComPort = &link_;
    m_bComPortOpen = true;
    CopyText(m_szModel, "K414");
    CopyText(m_szModuleModel, "Tessari K414 D3F6 LTE-A AT Port (COM6)");
  }
  void TearDown() override {
    link_.Close();
    DiscoveryLaptop::TearDown();
  }
  void Fault(const std::string& rule) { ASSERT_EQ(laptop_->Testbed("faults add '" + rule + "'"), 0); }

  RS232::CRS232 link_;
};

TEST_F(ComQuestions, TheModelAnswerNamesTheModule) {
  DetectModuleModel();
  EXPECT_STREQ(m_szModuleModel, "K414");
}

struct ModelAnswer {
  const char* name;
  const char* answer;  // fault rule answer text for ati7
  const char* model;   // m_szModuleModel afterwards
};
void PrintTo(const ModelAnswer& c, std::ostream* os) { *os << c.name; }

class ModelAnswers : public ComQuestions, public ::testing::WithParamInterface<ModelAnswer> {};

TEST_P(ModelAnswers, SetTheFirstModelWordOrKeepTheFriendlyName) {
  Fault(std::string("com | ati7 | ") + GetParam().answer);
  DetectModuleModel();
  EXPECT_STREQ(m_szModuleModel, GetParam().model);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ModelAnswers,
    ::testing::Values(ModelAnswer{"BothK416AndK414GiveK414", "answer \\r\\nModel: \"K416/K414\"\\r\\n\\r\\nOK\\r\\n", "K414"},
                      ModelAnswer{"K412", "answer \\r\\nModel: \"K412 LTE Module\"\\r\\n\\r\\nOK\\r\\n", "K412"},
                      ModelAnswer{"NoModelWord", "answer \\r\\nModel: \"LTE Module\"\\r\\n\\r\\nOK\\r\\n",
                                  "Tessari K414 D3F6 LTE-A AT Port (COM6)"},
                      ModelAnswer{"Error", "error", "Tessari K414 D3F6 LTE-A AT Port (COM6)"},
                      ModelAnswer{"NoAnswer", "silent", "Tessari K414 D3F6 LTE-A AT Port (COM6)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TasAnswer {
  const char* name;
  const char* rule;  // empty: the module's own answer (its K414 firmware of release 02 knows the command)
  bool newer;
};
void PrintTo(const TasAnswer& c, std::ostream* os) { *os << c.name; }

class TasAnswers : public ComQuestions, public ::testing::WithParamInterface<TasAnswer> {};

TEST_P(TasAnswers, OnlyAnErrorMeansTheOlderCommandSet) {
  if (*GetParam().rule != '\0') Fault(std::string("com | AT+GTTASEN? | ") + GetParam().rule);
  EXPECT_EQ(QueryTasEnable(), GetParam().newer);
  EXPECT_THAT(RunLog(), HasSubstr("Recv:"));
}

INSTANTIATE_TEST_SUITE_P(Answers, TasAnswers,
                         ::testing::Values(TasAnswer{"UnknownCommand", "error", false},
                                           TasAnswer{"ModuleOwnAnswer", "", true},
                                           TasAnswer{"Enabled", "answer \\r\\n+GTTASEN: 1\\r\\n\\r\\nOK\\r\\n", true},
                                           TasAnswer{"Disabled", "answer \\r\\n+GTTASEN: 0\\r\\n\\r\\nOK\\r\\n", true},
                                           TasAnswer{"NoAnswer", "silent", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComQuestions, TheTasAnswerIsLoggedWithoutItsEcho) {
  Fault("com | AT+GTTASEN? | answer \\r\\n+GTTASEN: 1\\r\\n\\r\\nOK\\r\\n");
  QueryTasEnable();
  // The echo "AT+GTTASEN?\r" is cut off; the run log is a text file (each LF written as CR LF).
  EXPECT_THAT(RunLog(), HasSubstr(": Recv:\r\r\r\n+GTTASEN: 1\r\r\n"));
}

// Over MBIM the model question goes through the module maker's AT service on a K412 and through
// the AT tunnel otherwise; the TAS question always through the tunnel.
struct MbimCase {
  const char* laptop;
  const char* model;
  const char* friendlyName;
  const char* modelChannel;  // trace channel of "ati7"
};
void PrintTo(const MbimCase& c, std::ostream* os) { *os << c.model; }

class MbimLink : public DiscoveryLaptop, public ::testing::WithParamInterface<MbimCase> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartLaptop(GetParam().laptop));
    if (m_pMbimPort == nullptr) {
      m_pMbimPort = new CMbimPort;  // as the tool's: never deleted
      m_pMbimPort->Init();
    }
    CopyText(m_szModel, GetParam().model);
    CopyText(m_szModuleModel, GetParam().friendlyName);
  }
  std::string ModemTrace() const { return testsupport::ReadFile(laptop_->Root() / "trace" / "modem.log"); }
};

TEST_P(MbimLink, TheModelAndTasQuestionsReachTheModule) {
  DetectModuleModel();
  EXPECT_STREQ(m_szModuleModel, GetParam().model);
  EXPECT_THAT(ModemTrace(), HasSubstr(std::string("\t") + GetParam().modelChannel + "\tati7"));
  QueryTasEnable();
  EXPECT_THAT(ModemTrace(), HasSubstr("\ttunnel\tAT+GTTASEN?"));
}

INSTANTIATE_TEST_SUITE_P(
    Models, MbimLink,
    ::testing::Values(MbimCase{"wendrick-k414", "K414", "Tessari K414 D3F6 LTE-A Mobile Broadband Adapter (MBIM)", "tunnel"},
                      MbimCase{"k412", "K412", "Tessari K412 LTE Mobile Broadband Adapter (MBIM)", "maker"}),
    [](const auto& info) { return std::string(info.param.model); });

}  // namespace
