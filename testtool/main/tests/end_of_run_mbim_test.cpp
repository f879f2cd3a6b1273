// The end of a run over MBIM on a K414 testbed laptop: the restore commands go to the module
// maker's AT service, the last one closing its session, and the managers are released.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "file_environment.h"
#include "../../core/tests/link_laptop.h"
#include "core/mbim_port.h"
#include "end_of_run.h"

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

const auto* const g_endOfRunMbimEnvironment = testsupport::AddFileEnvironment(new LinkLaptop("wendrick-k414", "K414"));

class EndOfRunOverMbim : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    m_bUseComPort = false;
    m_bComPortOpen = false;
    if (m_pMbimPort == nullptr) m_pMbimPort = new CMbimPort;  // as the tool's: never deleted
    m_pMbimPort->Init();
  }
};

TEST_F(EndOfRunOverMbim, RestoreCommandsGoToTheMakerServiceInOrder) {
  m_bRestoreOnClose = true;
  FinishTest();
  const std::string trace = ModemTrace();
  const auto ucal = trace.find("\tmaker\tat@ucal:!\t");
  const auto cops = trace.find("\tmaker\tAT+COPS=0\t");
  const auto cfun = trace.find("\tmaker\tAT+CFUN=15\t");
  ASSERT_NE(ucal, std::string::npos) << trace;
  ASSERT_NE(cops, std::string::npos) << trace;
  ASSERT_NE(cfun, std::string::npos) << trace;
  EXPECT_LT(ucal, cops);
  EXPECT_LT(cops, cfun);
  const std::string log = RunLog();
  EXPECT_THAT(log, ContainsRegex("cmd:at@ucal:!,return:\\s*OK"));
  EXPECT_THAT(log, ContainsRegex("cmd:AT\\+COPS=0,return:\\s*OK"));
  EXPECT_THAT(log, ContainsRegex("cmd:AT\\+CFUN=15,return:\\s*OK"));
  EXPECT_THAT(log, HasSubstr("Close MBIM Port pass!"));
  EXPECT_EQ(m_szAtResponse[0], '\0');
}

TEST_F(EndOfRunOverMbim, NoRestoreForK414SendsNothing) {
  m_bRestoreOnClose = false;
  FinishTest();
  EXPECT_THAT(ModemTrace(), Not(HasSubstr("AT+CFUN=15")));
  EXPECT_THAT(RunLog(), HasSubstr("Close MBIM Port pass!"));
}

}  // namespace
