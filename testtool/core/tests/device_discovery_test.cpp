// The module's COM port and MBIM function in the laptop's device list, and the device list file:
// on a Windows 10 K414 laptop (AT port COM6) and on the Windows 7 one (AT port COM6, ACM port
// COM10), with device lists of the tests' own for the cases the laptops do not show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/com_transport.h"
#include "core/discovery.h"
#include "core/rs232.h"
#include "discovery_laptop.h"
#include "port_settings.h"

namespace {

using ::testing::HasSubstr;

// Checks how the module's AT port and MBIM function are picked from the laptop's device list. A
// fixture starts a laptop, a test may replace the list or the wanted ids, and the search then
// leaves its outcome in m_stComSettings and m_szModuleModel. The COM search opens candidate ports
// and sends them a probe, while the MBIM search decides from the list alone, so ProbesSent tells
// how far a search went. Both searches work beside the link's port object in m_pComPort, which has
// to stay as it was.
constexpr char kAtPortId[] = "USB\\VID_5A3D&PID_0D28&REV_0318&MI_02";
constexpr char kMbimId[] = "USB\\VID_5A3D&PID_0D27&REV_0318&MI_00";

// Compares field by field, so a failure names the setting that differs and padding bytes play no
// part.
void ExpectSettingsOf(int iPort) {
  const COM_SETTINGS want = PortSettings(iPort);
  EXPECT_EQ(m_stComSettings.iOpenFlag, want.iOpenFlag);
  EXPECT_EQ(m_stComSettings.iPort, want.iPort);
  EXPECT_EQ(m_stComSettings.iBaudRate, want.iBaudRate);
  EXPECT_EQ(m_stComSettings.cParity, want.cParity);
  EXPECT_EQ(m_stComSettings.cByteSize, want.cByteSize);
  EXPECT_EQ(m_stComSettings.iBinary, want.iBinary);
  EXPECT_EQ(m_stComSettings.iFlowControl, want.iFlowControl);
  EXPECT_EQ(m_stComSettings.cFlag, want.cFlag);
}

class Windows10Laptop : public DiscoveryLaptop {
 protected:
  // A fatal failure inside StartLaptop only leaves that function. The wrapper passes it on, so the
  // test body does not run on a laptop that failed to start.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartLaptop("wendrick-k414")); }
};

class Windows7Laptop : public DiscoveryLaptop {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartLaptop("wendrick-k414-win7")); }
};

TEST_F(Windows10Laptop, FindsTheAtPortByTheListAndLeavesTheLinkPortObjectAlone) {
  RS232::CRS232 link;  // the link's port object, not open
  m_pComPort = &link;
  EXPECT_EQ(AUTO_DETECT_DEVICE(), 1);
  ExpectSettingsOf(6);
  EXPECT_STREQ(m_szModuleModel, "Tessari K414 D3F6 LTE-A AT Port (COM6)");
  EXPECT_EQ(m_pComPort, &link);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(ProbesSent(), 1);

  // The probe closed its port again: it opens for the next program.
  RS232::CRS232 again;
  // A port still held by the probe would refuse this second opening; 0 means it opened.
  EXPECT_EQ(again.Open(PortSettings(6)), 0);
}

TEST_F(Windows10Laptop, FindsTheMbimFunctionWithoutOpeningAnything) {
  EXPECT_EQ(AUTO_DETECT_DEVICE_MBIM(), 1);
  EXPECT_STREQ(m_szModuleModel, "Tessari K414 D3F6 LTE-A Mobile Broadband Adapter (MBIM)");
  EXPECT_EQ(ProbesSent(), 0);
}

TEST_F(Windows10Laptop, ASilentModuleIsNotFoundAndEveryProbedPortIsClosedAgain) {
  ASSERT_EQ(laptop_->Testbed("faults add 'com | at | silent'"), 0);
  RS232::CRS232 link;
  m_pComPort = &link;
  EXPECT_EQ(AUTO_DETECT_DEVICE(), 0);
  // The settings are filled before the probe and stay after a failure, so a port number here does
  // not mean a port was found. Only the return value tells that.
  ExpectSettingsOf(6);  // the last port tried
  EXPECT_EQ(m_pComPort, &link);
  RS232::CRS232 again;
  EXPECT_EQ(again.Open(PortSettings(6)), 0);
}

TEST_F(Windows10Laptop, TheDeviceListHoldsTheUsbDevicesUpToTheAnsweringPort) {
  EXPECT_EQ(ListDevices(), 1);
  // Each id has its line break in front and none behind, so the file starts with an empty line.
  // Writing stops at the port that answers.
  EXPECT_EQ(testsupport::ReadFile(tool_ / "LOG" / "Device.txt"),
            std::string("\r\n") + kMbimId + "\r\n" + kAtPortId);
  ExpectSettingsOf(6);
  EXPECT_STREQ(m_szModuleModel, "Tessari K414 D3F6 LTE-A AT Port (COM6)");
}

TEST_F(Windows10Laptop, WithoutAnAnsweringPortTheDeviceListHoldsEveryUsbDevice) {
  // The root hub has a USB id too, but without the VID_ and PID_ marks, and it does not appear in
  // the file. The serial device is listed although it is not the module.
  WriteDevices({{kMbimId, "Tessari K414 D3F6 LTE-A Mobile Broadband Adapter (MBIM)", "Net"},
                {"USB\\ROOT_HUB30&VID1B4D&PID9A13", "USB Root Hub", "USB"},
                {"USB\\VID_0B3A&PID_1201&REV_0100", "USB Serial Device (COM12)"}});
  EXPECT_EQ(ListDevices(), 0);
  EXPECT_EQ(testsupport::ReadFile(tool_ / "LOG" / "Device.txt"),
            std::string("\r\n") + kMbimId + "\r\nUSB\\VID_0B3A&PID_1201&REV_0100");
}

TEST_F(Windows10Laptop, WithTheLogFolderOffNothingIsListedOrSearched) {
  m_bCreateLogFolder = false;
  // The return value is 1 although nothing was searched, so here it does not stand for a found
  // port.
  EXPECT_EQ(ListDevices(), 1);
  EXPECT_FALSE(std::filesystem::exists(tool_ / "LOG" / "Device.txt"));
  EXPECT_EQ(ProbesSent(), 0);
}

TEST_F(Windows10Laptop, AFailingDeviceListingFindsNothingAndLeavesAnEmptyDeviceFile) {
  const auto list = laptop_->Root() / "devices" / "devices.ini";
  const std::string devices = testsupport::ReadFile(list);
  // The list was read into devices first, because opening it with trunc empties it. The failure
  // switch goes in front of the old content.
  std::ofstream(list, std::ios::trunc) << "[devices]\nfail_list=1\n\n" << devices;
  EXPECT_EQ(AUTO_DETECT_DEVICE(), 0);
  EXPECT_EQ(AUTO_DETECT_DEVICE_MBIM(), 0);
  EXPECT_EQ(ListDevices(), 0);
  EXPECT_EQ(testsupport::ReadFile(tool_ / "LOG" / "Device.txt"), "");
}

TEST_F(Windows10Laptop, AFriendlyNameLongerThanTheModelTextIsCut) {
  // The text has 415 characters with the port at its very end. The port is still found, so its
  // number comes from the full name and not from the shortened model text, which keeps one place
  // for the closing zero.
  const std::string name = "Tessari " + std::string(400, 'x') + " (COM6)";
  WriteDevices({{kAtPortId, name}});
  EXPECT_EQ(AUTO_DETECT_DEVICE(), 1);
  EXPECT_EQ(std::string(m_szModuleModel), name.substr(0, kModuleModelSize - 1));
}

TEST_F(Windows10Laptop, APropertyLongerThanItsBufferCountsAsMissing) {
  // The filler alone is as long as the property buffer. Such a name is dropped rather than cut, so
  // there is no port number to probe and the model text keeps its old value.
  const std::string name = "Tessari " + std::string(kDevicePropertySize, 'x') + " (COM6)";
  WriteDevices({{kAtPortId, name}});
  CopyText(m_szModuleModel, "before");
  EXPECT_EQ(AUTO_DETECT_DEVICE(), 0);
  EXPECT_STREQ(m_szModuleModel, "before");
  EXPECT_EQ(ProbesSent(), 0);
}

// With the GNSS flag set, the COM search finds the port but leaves the name to the MBIM search,
// which writes it even with the ACM port in use. With the flag at 0 and the ACM port in use, the
// MBIM search still finds the device but does not write its name.
TEST_F(Windows10Laptop, TheGnssEnvironmentFlagDecidesWhoseNameBecomesTheModelText) {
  m_iMbimGnssEnvFlag = 1;
  EXPECT_EQ(AUTO_DETECT_DEVICE(), 1);
  EXPECT_STREQ(m_szModuleModel, "") << "the COM search names the model only without the GNSS environment";
  m_iAcmPortOpenFlag = 1;
  EXPECT_EQ(AUTO_DETECT_DEVICE_MBIM(), 1);
  EXPECT_STREQ(m_szModuleModel, "Tessari K414 D3F6 LTE-A Mobile Broadband Adapter (MBIM)");
  m_iMbimGnssEnvFlag = 0;
  // Cleared first, so that an empty text afterwards proves the search wrote nothing.
  m_szModuleModel[0] = '\0';
  EXPECT_EQ(AUTO_DETECT_DEVICE_MBIM(), 1);
  EXPECT_STREQ(m_szModuleModel, "") << "with the ACM port in use the MBIM search keeps the model text";
}

// The COM search over device lists of the tests' own; the module's AT port COM6 answers.
struct SearchCase {
  const char* name;
  std::vector<DiscoveryLaptop::Device> devices;
  std::vector<std::string> comList;  // empty: Skeleton.ini's list
  int found;
  int port;    // m_stComSettings.iPort afterwards (0: never filled)
  int probes;  // "at" commands the module received
};
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class ComSearchCases : public Windows10Laptop, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(ComSearchCases, FindTheFirstListedComPortThatAnswers) {
  const SearchCase& c = GetParam();
  WriteDevices(c.devices);
  if (!c.comList.empty()) {
    // Clears the whole list, so no entry from Skeleton.ini is left behind the shorter list of the
    // case.
    std::memset(m_szComVidPid, 0, sizeof m_szComVidPid);
    for (std::size_t i = 0; i < c.comList.size(); ++i) CopyText(m_szComVidPid[i], c.comList[i].c_str());
  }
  EXPECT_EQ(AUTO_DETECT_DEVICE(), c.found);
  EXPECT_EQ(m_stComSettings.iPort, c.port);
  EXPECT_EQ(ProbesSent(), c.probes);
}

const DiscoveryLaptop::Device kAtPort{kAtPortId, "Tessari K414 D3F6 LTE-A AT Port (COM6)"};

// Fills places 0 to 9 with ids PID_0000 to PID_0009 that match no device here, which puts the
// given id in the eleventh place.
std::vector<std::string> TenOtherIdsThen(const std::string& id) {
  std::vector<std::string> list;
  for (int i = 0; i < 10; ++i) list.push_back("VID_0B3A&PID_000" + std::to_string(i));
  list.push_back(id);
  return list;
}

// Most odd entries only move the search on to the next device: COM3 does not open and COMx has no
// number, yet COM6 is found with a single probe. A COM without its closing parenthesis is
// different, as it ends the whole search before the good port behind it. An entry needs both VID
// and PID to match, and the device id has to be a USB one, even if the numbers agree.
INSTANTIATE_TEST_SUITE_P(
    Lists, ComSearchCases,
    ::testing::Values(
        SearchCase{"TheAtPort", {kAtPort}, {}, 1, 6, 1},
        SearchCase{"AnEntryWithoutPidNeverMatches", {kAtPort}, {"VID_5A3D"}, 0, 0, 0},
        SearchCase{"AnEntryBeyondTheTenthIsNotSearched", {kAtPort}, TenOtherIdsThen("VID_5A3D&PID_0D28"), 0, 0, 0},
        SearchCase{"ANameWithoutComIsPassedOver", {{kAtPortId, "Tessari K414 AT Port"}, kAtPort}, {}, 1, 6, 1},
        SearchCase{"AnIdThatIsNotUsbIsPassedOver", {{"PCI\\VID_5A3D&PID_0D28", "Modem (COM6)"}}, {}, 0, 0, 0},
        SearchCase{"APortThatDoesNotOpenIsPassedOver", {{kAtPortId, "Old AT Port (COM3)"}, kAtPort}, {}, 1, 6, 1},
        SearchCase{"APortNumberThatIsNoneIsPassedOver", {{kAtPortId, "Old AT Port (COMx)"}, kAtPort}, {}, 1, 6, 1},
        SearchCase{"ComWithoutItsParenthesisEndsTheSearch", {{kAtPortId, "Old AT Port (COM3"}, kAtPort}, {}, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Windows10Laptop, AnEntryBeyondTheTenthIsFoundByTheMbimSearchOnly) {
  std::memset(m_szMbimVidPid, 0, sizeof m_szMbimVidPid);
  const auto list = TenOtherIdsThen("VID_5A3D&PID_0D27");
  for (std::size_t i = 0; i < list.size(); ++i) CopyText(m_szMbimVidPid[i], list[i].c_str());
  // Both searches get the same eleven entries, as far as the COM list holds them. The device name
  // carries (COM6) so that only the place in the list can keep the COM search from finding it.
  std::memcpy(m_szComVidPid, m_szMbimVidPid, sizeof m_szComVidPid);
  WriteDevices({{kMbimId, "Tessari K414 D3F6 LTE-A Mobile Broadband Adapter (MBIM) (COM6)", "Net"}});
  EXPECT_EQ(AUTO_DETECT_DEVICE(), 0);
  EXPECT_EQ(AUTO_DETECT_DEVICE_MBIM(), 1);
}

// A matching id is not enough, the name must hold a mark such as MBIM or HSPA+. The model text is
// written before that check, so it holds the refused name although the search returns 0.
TEST_F(Windows10Laptop, AnMbimDeviceMustNameAModule) {
  WriteDevices({{kMbimId, "Generic Mobile Broadband Adapter", "Net"}});
  EXPECT_EQ(AUTO_DETECT_DEVICE_MBIM(), 0);
  EXPECT_STREQ(m_szModuleModel, "Generic Mobile Broadband Adapter");
  WriteDevices({{kMbimId, "generic mbim adapter", "Net"}});
  EXPECT_EQ(AUTO_DETECT_DEVICE_MBIM(), 0) << "the marks are compared with regard to case";
  WriteDevices({{kMbimId, "Generic HSPA+ Modem", "Net"}});
  EXPECT_EQ(AUTO_DETECT_DEVICE_MBIM(), 1);
}

TEST_F(Windows7Laptop, OfTwoAnsweringPortsTheFirstInTheListWins) {
  // COM6 and COM10 would both answer, and COM6 stands first in the list.
  EXPECT_EQ(AUTO_DETECT_DEVICE(), 1);
  ExpectSettingsOf(6);
  EXPECT_EQ(AUTO_DETECT_DEVICE_MBIM(), 1);
}

// While the link is open on the AT port, the search still answers whether a port of the module
// answers (here the ACM port), and the link goes on working on its own object.
TEST_F(Windows7Laptop, WithTheLinkOpenTheSearchProbesBesideItAndTheLinkKeepsWorking) {
  RS232::CRS232 link;
  ASSERT_EQ(link.Open(PortSettings(6)), 0);
  m_pComPort = &link;
  // The port was opened directly on the object, so the flag that tells the program about an open
  // link is set by hand.
  m_bComPortOpen = true;
  EXPECT_EQ(AUTO_DETECT_DEVICE(), 1);
  // COM6 is held by the link and cannot be opened again, so the search goes on to COM10.
  // Afterwards the shared settings describe COM10 while the link itself still runs on COM6.
  ExpectSettingsOf(10);
  EXPECT_EQ(m_pComPort, &link);
  ASSERT_TRUE(link.IsOpen());
  char szReply[256];
  // A real command with its answer shows that the link still works, which an unchanged pointer and
  // an open port alone would not.
  EXPECT_EQ(ComSendAt("AT+CGSN", "OK", szReply, sizeof szReply, 2000), 0);
  EXPECT_THAT(szReply, HasSubstr("359178063234596"));
  link.Close();
}

}  // namespace
