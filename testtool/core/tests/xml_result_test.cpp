// The XML result file: start, items, result end and end with its post-processing, byte for byte
// (time stamps replaced by "TS"), and well formed whatever order the items report in.
#include "core/xml_result.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/result_writers.h"
#include "tool_folder.h"

namespace {

namespace fs = std::filesystem;

const char* const kHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Results>\r\n";
const char* const kVendorK416 = "<Data name=\"Vendor\" value=\"Tessari\"/>\r\n<Data name=\"module\" value=\"K416\"/>\r\n";

class XmlFile : public ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    fs::create_directories(tool_ / "LOG");
    CopyText(m_szXmlFile, "C:\\Tool\\LOG\\COMMON_output.xml");
    CopyText(m_szXmlFileName, "COMMON_output.xml");
    CopyText(m_szXmlInfoIni, "C:\\Tool\\LOG\\QV_XML_INFO.ini");
    CopyText(m_szModuleModel, "K416");
    CopyText(m_szModel, "K414");
    m_strGnssTtff = "";
    m_iGnssCn = 0;
    m_strGnssCnMin = "";
    m_strGnssCnMax = "";
    m_strGnssTtffMax = "";
  }
  void Start() { WriteXmlResult(XML_START, "start", 0, "start", "start", "start"); }
  void End() { WriteXmlResult(XML_END, "end", 0, "end", "end", "end"); }
  void Item(const char* name, int status, const char* value, const char* low = "N/A", const char* up = "N/A") {
    WriteXmlResult(XML_ITEM, name, status, value, low, up);
  }
  std::string Xml() {
    return std::regex_replace(Bytes(tool_ / "LOG" / "COMMON_output.xml"),
                              std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)"), "TS");
  }
  // Balanced <Results>, <Result> and </Result> tags, <Data/> inside <Results>, one declaration.
  static ::testing::AssertionResult WellFormed(const std::string& xml) {
    std::vector<std::string> open;
    std::size_t pos = 0;
    int declarations = 0;
    while ((pos = xml.find('<', pos)) != std::string::npos) {
      const std::size_t end = xml.find('>', pos);
      if (end == std::string::npos) return ::testing::AssertionFailure() << "unended tag at " << pos;
      const std::string tag = xml.substr(pos, end - pos + 1);
      if (tag.find('<', 1) != std::string::npos) return ::testing::AssertionFailure() << "'<' in " << tag;
      if (tag.rfind("<?xml", 0) == 0) {
        if (++declarations > 1 || pos != 0) return ::testing::AssertionFailure() << "declaration at " << pos;
      } else if (tag.rfind("</", 0) == 0) {
        const std::string name = tag.substr(2, tag.size() - 3);
        if (open.empty() || open.back() != name) return ::testing::AssertionFailure() << "stray " << tag << " at " << pos;
        open.pop_back();
      } else if (tag.size() >= 2 && tag[tag.size() - 2] == '/') {
        if (open.empty()) return ::testing::AssertionFailure() << "element outside the root at " << pos;
      } else {
        const std::string name = tag.substr(1, tag.find_first_of(" >") - 1);
        if (open.empty() ? name != "Results" : open.size() != 1 || name != "Result") {
          return ::testing::AssertionFailure() << "misplaced " << tag << " at " << pos;
        }
        open.push_back(name);
      }
      pos = end + 1;
    }
    if (!open.empty()) return ::testing::AssertionFailure() << open.back() << " left open";
    return ::testing::AssertionSuccess();
  }
};

TEST_F(XmlFile, OneRunWritesDeclarationRootAndItsElements) {
  Start();
  EXPECT_TRUE(m_bXmlNewFile);
  Item("RESET", 0, "OK");
  End();
  EXPECT_EQ(Xml(), std::string(kHead) + "<Result name = \"Others\" status = \"1\" timestamp = \"TS\">\r\n" + kVendorK416 +
                       "<Data name=\"RESET\" value=\"OK\"/>\r\n</Result>\r\n</Results>\r\n");
}

TEST_F(XmlFile, RunsAppendingToOneFileKeepOneRootAndNoBlankLines) {
  Start();
  Item("RESET", 0, "OK");
  End();
  Start();
  EXPECT_FALSE(m_bXmlNewFile);
  Item("SWITCH_SIM_CARD_SLOT", 1, "ERROR");
  End();
  Start();
  Item("CYCLE_AT", 1101, "");
  End();
  const std::string xml = Xml();
  EXPECT_EQ(xml, std::string(kHead) + "<Result name = \"Others\" status = \"1\" timestamp = \"TS\">\r\n" + kVendorK416 +
                     "<Data name=\"RESET\" value=\"OK\"/>\r\n</Result>\r\n" +
                     "<Result name = \"Others\" status = \"0\" timestamp = \"TS\">\r\n" + kVendorK416 +
                     "<Data name=\"SWITCH_SIM_CARD_SLOT\" value=\"ERROR\"/>\r\n</Result>\r\n" +
                     "<Result name = \"Others\" status = \"1\" timestamp = \"TS\">\r\n" + kVendorK416 +
                     "<Data name=\"CYCLE_AT\" value=\"\"/>\r\n</Result>\r\n</Results>\r\n");
  EXPECT_TRUE(fs::exists(tool_ / "LOG" / "tmp.xml"));
}

TEST_F(XmlFile, EarlierRootEndsInAnExistingFileAreRemoved) {
  Put("LOG/COMMON_output.xml",
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Results>\r\n</Results>\r\n\r\n  \t\r\n</Results>\r\n");
  Start();
  End();
  EXPECT_EQ(Xml(), std::string(kHead) + "</Results>\r\n");
}

struct StatusCase {
  const char* name;
  int status;
  const char* text;
};

class XmlStatus : public XmlFile, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(XmlStatus, ResultBecomesTheXmlStatus) {
  Start();
  Item("RESET", GetParam().status, "v");
  End();
  EXPECT_NE(Xml().find(std::string("status = \"") + GetParam().text + "\""), std::string::npos) << Xml();
}

INSTANTIATE_TEST_SUITE_P(Table, XmlStatus,
                         ::testing::Values(StatusCase{"Pass", 0, "1"}, StatusCase{"Fail", 1, "0"},
                                           StatusCase{"EmptyParameter", 1101, "1"}, StatusCase{"Eleven", 11, "0"},
                                           StatusCase{"Two", 2, "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(XmlFile, NamesAndValuesAreEscaped) {
  CopyText(m_szModuleModel, "K416 <\"LTE\">");
  Start();
  Item("AT<&>", 0, "+CME ERROR: \"a\" & 'b' <c>", "<1", ">2");
  End();
  const std::string xml = Xml();
  EXPECT_NE(xml.find("<Data name=\"module\" value=\"K416 &lt;&quot;LTE&quot;&gt;\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Data name=\"AT&lt;&amp;&gt;\" value=\"+CME ERROR: &quot;a&quot; &amp; &apos;b&apos; &lt;c&gt;\"/>"),
            std::string::npos)
      << xml;
  EXPECT_TRUE(WellFormed(xml));
}

TEST_F(XmlFile, ControlCharactersInAnswersAreLeftOutAndCutNothing) {
  Start();
  Item("CHECK_VALUE", 0, "OK\x1a\x01 more");
  Item("RESET", 0, "after");
  End();
  const std::string xml = Xml();
  EXPECT_NE(xml.find("value=\"OK more\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Data name=\"RESET\" value=\"after\"/>"), std::string::npos) << xml;
  EXPECT_TRUE(WellFormed(xml));
}

TEST_F(XmlFile, LongValuesAreCutBeforeEscaping) {
  Start();
  Item(std::string(200, 'N').c_str(), 0, std::string(5000, 'v').c_str());
  End();
  EXPECT_NE(Xml().find("<Data name=\"" + std::string(127, 'N') + "\" value=\"" + std::string(127, 'v') + "\"/>"),
            std::string::npos);
}

TEST_F(XmlFile, SeveralCheckItemsShareOneCheckInfoElement) {
  m_iScenarioMode = 1;
  m_iAcmPortOpenFlag = 1;  // no rule closes the element; the result end does
  Start();
  Item("CHECK_FIRMWARE", 1, "52930");
  Item("CHECK_IMEI", 0, "123456789012345");
  WriteXmlResult(XML_RESULT_END, "result end", 0, "result end", "result end", "result end");
  End();
  EXPECT_EQ(Xml(), std::string(kHead) + "<Result name = \"CHECK_INFO\" status = \"0\" timestamp = \"TS\">\r\n" +
                       kVendorK416 + "<Data name=\"CHECK_FIRMWARE\" value=\"52930\"/>\r\n" +
                       "<Data name=\"CHECK_IMEI\" value=\"123456789012345\"/>\r\n</Result>\r\n</Results>\r\n");
}

TEST_F(XmlFile, CheckAtrIsNotClosedByTheAtRuleAndIsClosedBeforeTheRootEnds) {
  m_iAcmPortOpenFlag = 1;
  Start();
  Item("CHECK_ATR", 0, "3B9F");
  End();  // left open by both rules: closed before the root ends
  EXPECT_TRUE(WellFormed(Xml()));
  EXPECT_EQ(Xml(), std::string(kHead) + "<Result name = \"CHECK_INFO\" status = \"1\" timestamp = \"TS\">\r\n" +
                       kVendorK416 + "<Data name=\"CHECK_ATR\" value=\"3B9F\"/>\r\n</Result>\r\n</Results>\r\n");
}

TEST_F(XmlFile, SingleCheckAtItemIsClosedOnce) {
  Start();
  Item("CHECK_AT", 0, "OK");  // rule a; not rule b (no word of its list)
  WriteXmlResult(XML_RESULT_END, "result end", 0, "result end", "result end", "result end");
  End();
  EXPECT_EQ(Xml(), std::string(kHead) + "<Result name = \"CHECK_INFO\" status = \"1\" timestamp = \"TS\">\r\n" +
                       kVendorK416 + "<Data name=\"CHECK_AT\" value=\"OK\"/>\r\n</Result>\r\n</Results>\r\n");
}

struct OrderCase {
  const char* name;
  int scenario;
  int acm;
  const char* model;
  std::vector<const char*> items;
};

class XmlBalance : public XmlFile, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(XmlBalance, ElementsStayBalanced) {
  m_iScenarioMode = GetParam().scenario;
  m_iAcmPortOpenFlag = GetParam().acm;
  CopyText(m_szModel, GetParam().model);
  Start();
  for (const char* item : GetParam().items) {
    if (std::string(item) == "result end") {
      WriteXmlResult(XML_RESULT_END, "result end", 0, "result end", "result end", "result end");
    } else {
      Item(item, 0, "v");
    }
  }
  End();
  EXPECT_TRUE(WellFormed(Xml())) << Xml();
}

INSTANTIATE_TEST_SUITE_P(
    Table, XmlBalance,
    ::testing::Values(
        OrderCase{"AcmItemWithoutResultEnd", 0, 0, "K414", {"ACM", "result end"}},
        OrderCase{"AcmItemThenAnotherItem", 0, 1, "K414", {"ACM", "RESET"}},
        OrderCase{"ScenarioChecksAfterWordRuleClosed", 1, 0, "K414",
                  {"CHECK_FIRMWARE", "CHECK_VALUE", "CHECK_IMEI", "result end"}},
        OrderCase{"K414GnssLeftOpen", 0, 0, "K414", {"GNSS_ATMETHOD", "result end"}},
        OrderCase{"K416ScenarioGnssClosedTwice", 1, 0, "K416", {"GNSS_ATMETHOD", "GNSS", "result end"}},
        OrderCase{"CheckInfoThenOthersThenCheck", 1, 1, "K414", {"CHECK_FIRMWARE", "RESET", "CHECK_IMEI", "result end"}},
        OrderCase{"ResultEndWithNothingOpen", 0, 1, "K414", {"result end", "result end"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(XmlFile, WcdmaDiversityStepWritesThePairFromTheInfoSection) {
  Put("LOG/QV_XML_INFO.ini", "[W_B_1_MAIN]\r\nSTATUS=0\r\nRSSI=-60.5\r\nLowLimit=-70\r\nUpLimit=-50\r\n");
  Start();
  Item("WCDMA_RX_RSSI_MAIN_B1", 0, "-60.5", "-70", "-50");  // the main step writes nothing
  Item("WCDMA_RX_RSSI_DIV_B1", 1, "-80.25", "-75", "-55");
  End();
  EXPECT_EQ(Xml(), std::string(kHead) +
                       "<Result name = \"Arguments\" status = \"1\" timestamp = \"TS\">\r\n"
                       "<Data name=\"WWAN technology\" value=\"WCDMA\"/>\r\n"
                       "<Data name=\"Band\" value=\"1\"/>\r\n"
                       "<Data name=\"Main Antenna port\" value=\"main\"/>\r\n"
                       "<Data name=\"MinPower-main\" value=\"-70\"/>\r\n"
                       "<Data name=\"MaxPower-main\" value=\"-50\"/>\r\n"
                       "<Data name=\"Aux Antenna port\" value=\"aux\"/>\r\n"
                       "<Data name=\"MinPower-aux\" value=\"-75\"/>\r\n"
                       "<Data name=\"MaxPower-aux\" value=\"-55\"/>\r\n"
                       "<Data name=\"FileName\" value=\"COMMON_output.xml\"/>\r\n"
                       "</Result>\r\n"
                       "<Result name = \"DiscoveredNetwork-WWAN\" status = \"0\" timestamp = \"TS\">\r\n" +
                       kVendorK416 +
                       "<Data name=\"WWAN technology\" value=\"WCDMA\"/>\r\n"
                       "<Data name=\"Band\" value=\"1\"/>\r\n"
                       "<Data name=\"Main Antenna port\" value=\"main\"/>\r\n"
                       "<Data name=\"MinSignalStrengthSpecifiedindBm-main\" value=\"-70\"/>\r\n"
                       "<Data name=\"MaxSignalStrengthSpecifiedindBm-main\" value=\"-50\"/>\r\n"
                       "<Data name=\"SignalStrengthObtainedindBm-main\" value=\"-60.5\"/>\r\n"
                       "<Data name=\"Aux Antenna port\" value=\"aux\"/>\r\n"
                       "<Data name=\"MinSignalStrengthSpecifiedindBm-aux\" value=\"-75\"/>\r\n"
                       "<Data name=\"MaxSignalStrengthSpecifiedindBm-aux\" value=\"-55\"/>\r\n"
                       "<Data name=\"SignalStrengthObtainedindBm-aux\" value=\"-80.25\"/>\r\n"
                       "</Result>\r\n</Results>\r\n");
}

TEST_F(XmlFile, LteM2StepWithoutInfoSectionTakesItsOwnValuesUnderThePowerNames) {
  Start();
  Item("LTE_RX_RSSI_M1_B3", 0, "-60");  // writes nothing
  Item("LTE_RX_RSSI_M2_B3", 0, "-61", "-70", "-50");
  End();
  const std::string xml = Xml();
  EXPECT_EQ(xml, std::string(kHead) +
                     "<Result name = \"Arguments\" status = \"1\" timestamp = \"TS\">\r\n"
                     "<Data name=\"WWAN technology\" value=\"LTE\"/>\r\n"
                     "<Data name=\"Band\" value=\"3\"/>\r\n"
                     "<Data name=\"M1 Antenna port\" value=\"m1\"/>\r\n"
                     "<Data name=\"MinPower-m1\" value=\"-70\"/>\r\n"
                     "<Data name=\"MaxPower-m1\" value=\"-50\"/>\r\n"
                     "<Data name=\"M2 Antenna port\" value=\"m2\"/>\r\n"
                     "<Data name=\"MinPower-m2\" value=\"-70\"/>\r\n"
                     "<Data name=\"MaxPower-m2\" value=\"-50\"/>\r\n"
                     "<Data name=\"FileName\" value=\"COMMON_output.xml\"/>\r\n"
                     "</Result>\r\n"
                     "<Result name = \"DiscoveredNetwork-WWAN\" status = \"1\" timestamp = \"TS\">\r\n" +
                     kVendorK416 +
                     "<Data name=\"WWAN technology\" value=\"LTE\"/>\r\n"
                     "<Data name=\"Band\" value=\"3\"/>\r\n"
                     "<Data name=\"M1 Antenna port\" value=\"m1\"/>\r\n"
                     "<Data name=\"MinPower-m1\" value=\"-70\"/>\r\n"
                     "<Data name=\"MaxPower-m1\" value=\"-50\"/>\r\n"
                     "<Data name=\"SignalStrengthObtainedindBm-m1\" value=\"-61\"/>\r\n"
                     "<Data name=\"M2 Antenna port\" value=\"m2\"/>\r\n"
                     "<Data name=\"MinSignalStrengthSpecifiedindBm-m2\" value=\"-70\"/>\r\n"
                     "<Data name=\"MaxSignalStrengthSpecifiedindBm-m2\" value=\"-50\"/>\r\n"
                     "<Data name=\"SignalStrengthObtainedindBm-m2\" value=\"-61\"/>\r\n"
                     "</Result>\r\n</Results>\r\n");
}

TEST_F(XmlFile, RssiNameWithoutABandWritesNothingWhateverTheKind) {
  WriteXmlResult(XML_START, "LTE_RX_RSSI_DIV_", 0, "start", "start", "start");
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "COMMON_output.xml"));
  Start();
  Item("LTE_RX_RSSI_DIV_B", 0, "-60");
  Item("LTE_RX_RSSI_DIV_B   ", 0, "-60");
  End();
  EXPECT_EQ(Xml(), std::string(kHead) + "</Results>\r\n");
}

TEST_F(XmlFile, GnssItemOfANewFileWritesItsArgumentsAndCn) {
  CopyText(m_szModel, "K416");
  m_strGnssCnMin = "30";
  m_strGnssCnMax = "55";
  m_strGnssTtffMax = "60";
  m_iGnssCn = 42;
  m_strGnssTtff = "12.5000000";
  Start();
  Item("GNSS_ATMETHOD", 0, "12.5000000");
  End();
  EXPECT_EQ(Xml(), std::string(kHead) +
                       "<Result timestamp=\"TS\" status=\"1\" name=\"Arguments\">\r\n"
                       "<Data name=\"-TOOL-VER\" value=\"1.0.7.1\"/>\r\n"
                       "<Data name=\"-CN-Min\" value=\"30\"/>\r\n"
                       "<Data name=\"-CN-Max\" value=\"55\"/>\r\n"
                       "<Data name=\"-TTFF-Max\" value=\"60\"/>\r\n"
                       "<Data name=\"-f\" value=\"COMMON_output.xml\"/>\r\n"
                       "</Result>\r\n"
                       "<Result name=\"GNSS\" timestamp=\"TS\" status=\"1\">\r\n" +
                       kVendorK416 +
                       "<Data name=\"CN-Min\" value=\"30\"/>\r\n"
                       "<Data name=\"CN-Max\" value=\"55\"/>\r\n"
                       "<Data name=\"TTFF-Max\" value=\"60\"/>\r\n"
                       "<Data name=\"CN\" value=\"42\"/>\r\n"
                       "<Data name=\"TTFF\" value=\"12.5000000\"/>\r\n"
                       "</Result>\r\n</Results>\r\n");
}

struct CnCase {
  const char* name;
  const char* ttff;
  int cn;
  const char* line;
};

class GnssCn : public XmlFile, public ::testing::WithParamInterface<CnCase> {};

TEST_P(GnssCn, CnLineFollowsTheFailureTextOrTheValue) {
  Put("LOG/COMMON_output.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Results>\r\n</Results>\r\n");
  m_strGnssTtff = GetParam().ttff;
  m_iGnssCn = GetParam().cn;
  Start();
  Item("GNSS", 1, GetParam().ttff);
  End();
  const std::string xml = Xml();
  EXPECT_NE(xml.find(GetParam().line), std::string::npos) << xml;
  EXPECT_EQ(xml.find("Arguments"), std::string::npos);  // the file was not new
  EXPECT_TRUE(WellFormed(xml));
}

INSTANTIATE_TEST_SUITE_P(Table, GnssCn,
                         ::testing::Values(CnCase{"NoResponse", "No Response", 40, "<Data name=\"CN\" value=\"No Response\"/>"},
                                           CnCase{"Error", "ERROR", 40, "<Data name=\"CN\" value=\"ERROR\"/>"},
                                           CnCase{"ZeroIsEmpty", "N/A", 0, "<Data name=\"CN\" value=\"\"/>"},
                                           CnCase{"Value", "N/A", 38, "<Data name=\"CN\" value=\"38\"/>"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(XmlFile, LogFolderSwitchOffWritesNothing) {
  m_bCreateLogFolder = false;
  Start();
  Item("RESET", 0, "OK");
  End();
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "COMMON_output.xml"));
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "tmp.xml"));
}

TEST_F(XmlFile, FileThatCannotBeOpenedLeavesTheWriterClosed) {
  CopyText(m_szXmlFile, "C:\\Tool\\NoSuchFolder\\COMMON_output.xml");
  Start();
  Item("RESET", 0, "OK");
  WriteXmlResult(XML_RESULT_END, "result end", 0, "result end", "result end", "result end");
  End();
  EXPECT_FALSE(fs::exists(tool_ / "NoSuchFolder"));
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "tmp.xml"));
}

TEST_F(XmlFile, ItemsBeforeTheStartWriteNothing) {
  Item("RESET", 0, "OK");
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "COMMON_output.xml"));
}

struct BlankCase {
  const char* name;
  const char* line;
  bool blank;
};

class BlankLines : public ::testing::TestWithParam<BlankCase> {};

TEST_P(BlankLines, OnlyWhiteSpaceIsBlank) { EXPECT_EQ(IsBlankLine(GetParam().line), GetParam().blank); }

INSTANTIATE_TEST_SUITE_P(Table, BlankLines,
                         ::testing::Values(BlankCase{"Empty", "", true}, BlankCase{"Blanks", "          ", true},
                                           BlankCase{"AllWhiteSpace", " \t\r\n\v\f", true},
                                           BlankCase{"Text", "  x ", false}, BlankCase{"HighByte", "\xa0", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
