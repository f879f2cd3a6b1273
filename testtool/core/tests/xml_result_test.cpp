// The XML result file: start, items, result end and end with its post-processing, byte for byte
// (time stamps replaced by "TS"), and well formed whatever order the items report in.
#include "core/xml_result.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "core/result_writers.h"
#include "result_readers.h"
#include "tool_folder.h"

namespace {

namespace fs = std::filesystem;

// Tests drive the writer through the short forms Start, Item and End of the XmlFile fixture, then
// read the file back with Xml and compare it as text or parse it with WellFormed. What the writer
// does depends on globals: the scenario mode, the ACM flag and the model decide whether an element
// stays open after an item, so tests set them before Start. End adds the missing end tags and runs
// the fix-up over the whole file, including what was there before. Some tests call the fix-up
// functions directly on a prepared file.
const char* const kHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Results>\r\n";
// The two lines that follow the opening tag of a result element, though not in the Arguments
// elements. The module value comes from m_szModuleModel.
const char* const kVendorK416 = "<Data name=\"Vendor\" value=\"Tessari\"/>\r\n<Data name=\"module\" value=\"K416\"/>\r\n";

class XmlFile : public ToolFolder {
 protected:
  // The LOG folder is made here because the writer does not make a missing folder. The two model
  // globals get different values, K416 and K414, so a mix-up of the one that is written and the
  // one that steers the closing would show. The GNSS texts are globals too and are emptied so that
  // no value from another test gets into the file.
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
  // The limits matter for the RSSI items, which write them; an ordinary item such as RESET puts
  // only its name and value into the file.
  void Item(const char* name, int status, const char* value, const char* low = "N/A", const char* up = "N/A") {
    WriteXmlResult(XML_ITEM, name, status, value, low, up);
  }
  std::string Xml() {
    // Matches a date with slashes, a blank and a time, such as 01/02/2024 03:04:05. Prepared files
    // already hold the literal TS, so old and new elements can be compared in the same way.
    return std::regex_replace(Bytes(tool_ / "LOG" / "COMMON_output.xml"),
                              std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)"), "TS");
  }
  // Parsed by a strict XML reader: one <Results> root holding Result elements only (a
  // CHECK_INFO element may hold others), every Data element inside a Result element.
  static ::testing::AssertionResult WellFormed(const std::string& xml) {
    std::string error;
    const auto root = testsupport::ParseXml(xml, &error);
    if (root == nullptr) return ::testing::AssertionFailure() << error;
    if (root->name != "Results") return ::testing::AssertionFailure() << "root " << root->name;
    // The declaration has to be the very first bytes; XML allows nothing in front of it, not even
    // a blank.
    if (xml.find("<?xml") != 0) return ::testing::AssertionFailure() << "no declaration at the start";
    for (const auto& child : root->children) {
      if (child->name != "Result") return ::testing::AssertionFailure() << child->name << " directly under Results";
    }
    // The list covers nested elements as well, so the parent decides: either the root, or a Result
    // whose name is CHECK_INFO. The root itself is named Results and is not in the list, so the
    // parent can be used without a null check.
    for (const auto* result : testsupport::XmlElementsNamed(*root, "Result")) {
      if (result->parent != root.get() && result->parent->attributes.at("name") != "CHECK_INFO") {
        return ::testing::AssertionFailure() << "Result inside " << result->parent->attributes.at("name");
      }
    }
    // Any Result above the Data element will do, not just the direct parent.
    for (const auto* data : testsupport::XmlElementsNamed(*root, "Data")) {
      if (!testsupport::XmlHasAncestor(*data, "Result")) {
        return ::testing::AssertionFailure() << "Data " << data->attributes.at("name") << " outside a Result";
      }
    }
    return ::testing::AssertionSuccess();
  }
};

// The smallest full file. Status 0 of the item turns into the XML status 1, and the flag for a new
// file is set because none existed at the start.
TEST_F(XmlFile, OneRunWritesDeclarationRootAndItsElements) {
  Start();
  EXPECT_TRUE(m_bXmlNewFile);
  Item("RESET", 0, "OK");
  End();
  EXPECT_EQ(Xml(), std::string(kHead) + "<Result name = \"Others\" status = \"1\" timestamp = \"TS\">\r\n" + kVendorK416 +
                       "<Data name=\"RESET\" value=\"OK\"/>\r\n</Result>\r\n</Results>\r\n");
}

// The second and third run find the root end of the run before and have to write their elements in
// front of it. Each run adds one element, with the statuses 1, 0 and 1 for the results 0, 1 and
// 1101.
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
  // The rewrite went through tmp.xml, which took the file's place.
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "tmp.xml"));
}

// The file starts with two root ends and blank lines between them. A run without items has to
// leave exactly one root end and no blank line.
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
  // The search text includes both quotes, so a longer number that merely contains the digit would
  // not match.
  EXPECT_NE(Xml().find(std::string("status = \"") + GetParam().text + "\""), std::string::npos) << Xml();
}

// The XML status is turned round against the result: 1 and 11 become "0" for a failure, while 0, 2
// and 1101 become "1". A result other than zero is therefore not a failure in itself.
INSTANTIATE_TEST_SUITE_P(Table, XmlStatus,
                         ::testing::Values(StatusCase{"Pass", 0, "1"}, StatusCase{"Fail", 1, "0"},
                                           StatusCase{"EmptyParameter", 1101, "1"}, StatusCase{"Eleven", 11, "0"},
                                           StatusCase{"Two", 2, "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// All five XML special characters appear, in the module, the name and the value. The quotes matter
// most, since a raw one would end the attribute early. The limits hold < and > as well, so the
// parse at the end would fail if they got in unescaped.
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

// Byte 0x1A is the end-of-file mark of Windows text mode, and XML 1.0 forbids both bytes. The
// second item shows that nothing after the mark is lost when the file is read again for the
// fix-up.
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

// Name and value are each cut to 127 characters, so 200 and 5000 characters both end up at that
// length with their closing quote in place.
TEST_F(XmlFile, LongValuesAreCutBeforeEscaping) {
  Start();
  Item(std::string(200, 'N').c_str(), 0, std::string(5000, 'v').c_str());
  End();
  EXPECT_NE(Xml().find("<Data name=\"" + std::string(127, 'N') + "\" value=\"" + std::string(127, 'v') + "\"/>"),
            std::string::npos);
}

// The element takes its status from the first item: CHECK_FIRMWARE fails with 1, which gives
// status 0, and the passing CHECK_IMEI after it does not change that. Vendor and module stand
// once, in front of both values.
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

// The element is already closed when the result end arrives, so the result end must not write a
// second end tag. The exact comparison would show one.
TEST_F(XmlFile, SingleCheckAtItemIsClosedOnce) {
  Start();
  Item("CHECK_AT", 0, "OK");  // rule a; not rule b (no word of its list)
  WriteXmlResult(XML_RESULT_END, "result end", 0, "result end", "result end", "result end");
  End();
  EXPECT_EQ(Xml(), std::string(kHead) + "<Result name = \"CHECK_INFO\" status = \"1\" timestamp = \"TS\">\r\n" +
                       kVendorK416 + "<Data name=\"CHECK_AT\" value=\"OK\"/>\r\n</Result>\r\n</Results>\r\n");
}

// The items are reported in the order given. The entry "result end" is not an item name but stands
// for the XML_RESULT_END call.
struct OrderCase {
  const char* name;
  int scenario;
  int acm;
  const char* model;
  std::vector<const char*> items;
};

class XmlBalance : public XmlFile, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(XmlBalance, ElementsStayBalanced) {
  // The three settings have to be in place before the first item, because the closing rules look
  // at them as items are written.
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
  // The rows differ too much for one expected text, so only the structure is checked here; exact
  // bytes are compared in the tests for single orders.
  EXPECT_TRUE(WellFormed(Xml())) << Xml();
}

// The rows combine settings and orders in which an element stays open, is closed by more than one
// rule, or gets a result end with nothing open. In each of them the number of end tags has to
// match the elements really opened.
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
        OrderCase{"CheckThenOthersThenCheckWithoutAcm", 1, 0, "K414",
                  {"CHECK_VALUE", "RESET", "CHECK_VALUE", "GPS_FIX", "CHECK_AT", "result end"}},
        OrderCase{"CheckThenAcmItemThenCheck", 1, 1, "K414", {"CHECK_VALUE", "ACM", "CHECK_AT", "RESET", "CHECK_SN"}},
        OrderCase{"CheckThenRssiPairThenCheck", 1, 1, "K414",
                  {"CHECK_VALUE", "WCDMA_RX_RSSI_DIV_B1", "GNSS", "CHECK_AT", "result end", "CHECK_IMSI"}},
        OrderCase{"SingleRunChecksAfterTheirClose", 0, 0, "K416", {"CHECK_AT", "CHECK_ACCESS_LEVEL", "CHECK_AT"}},
        OrderCase{"ResultEndWithNothingOpen", 0, 1, "K414", {"result end", "result end"}}),
    [](const auto& info) { return std::string(info.param.name); });

// CHECK items separated by other items: every datum stays in a result element that carries a
// status, a time stamp, the vendor and the module.
class XmlCheckAroundOthers : public XmlFile, public ::testing::WithParamInterface<int> {};

// The same items run with the ACM flag off and on. Off, the first CHECK_INFO element is closed
// before RESET, so CHECK_AT needs a new one; on, it stays open and takes in what follows.
TEST_P(XmlCheckAroundOthers, LaterCheckResultsStandInACheckInfoElement) {
  m_iScenarioMode = 1;
  m_iAcmPortOpenFlag = GetParam();
  Start();
  Item("CHECK_VALUE", 0, "a");
  Item("RESET", 0, "OK");
  Item("SWITCH_SIM_CARD_SLOT", 1, "ERROR");
  Item("CHECK_AT", 1, "b");
  WriteXmlResult(XML_RESULT_END, "result end", 0, "result end", "result end", "result end");
  End();
  const std::string xml = Xml();
  // An ASSERT, because the parsed root is used without a null check below.
  ASSERT_TRUE(WellFormed(xml)) << xml;
  std::string error;
  const auto root = testsupport::ParseXml(xml, &error);
  std::vector<const testsupport::XmlElement*> holders;
  // The outer loop goes by name, so holders[0] belongs to CHECK_VALUE and holders[1] to CHECK_AT.
  // The pointers lead into the parsed tree and are good as long as root lives.
  for (const char* name : {"CHECK_VALUE", "CHECK_AT"}) {
    for (const auto* data : testsupport::XmlElementsNamed(*root, "Data")) {
      if (data->attributes.at("name") == name) holders.push_back(data->parent);
    }
  }
  ASSERT_EQ(holders.size(), 2u) << xml;
  for (const auto* holder : holders) {
    EXPECT_EQ(holder->attributes.at("name"), "CHECK_INFO");
    EXPECT_EQ(holder->attributes.at("timestamp"), "TS");
    // The children are indexed next, so at least two have to be there: vendor first, module
    // second, in front of the values.
    ASSERT_GE(holder->children.size(), 2u);
    EXPECT_EQ(holder->children[0]->attributes.at("value"), "Tessari");
    EXPECT_EQ(holder->children[1]->attributes.at("value"), "K416");
  }
  if (GetParam() == 1) {
    // One CHECK_INFO element, which holds the items that reported between its CHECK items.
    EXPECT_EQ(holders[0], holders[1]);
    // The count of three takes in the CHECK_INFO element itself and the elements of RESET and
    // SWITCH_SIM_CARD_SLOT inside it.
    EXPECT_EQ(testsupport::XmlElementsNamed(*holders[0], "Result").size(), 3u) << xml;
  } else {
    // A fresh CHECK_INFO element with the status of its first CHECK item.
    EXPECT_NE(holders[0], holders[1]);
    EXPECT_EQ(holders[1]->attributes.at("status"), "0");
    // Four elements side by side: CHECK_INFO, RESET, SWITCH_SIM_CARD_SLOT and the second
    // CHECK_INFO. The latter has status 0 because CHECK_AT reported 1.
    EXPECT_EQ(root->children.size(), 4u) << xml;
  }
}

INSTANTIATE_TEST_SUITE_P(AcmFlag, XmlCheckAroundOthers, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 1 ? std::string("Set") : std::string("Unset"); });

// The end-of-run fix-up of a file that earlier runs left in any state: well formed after the
// run, every complete Result element of the earlier runs kept.
struct LeftFileCase {
  const char* name;
  const char* before;       // the file as an earlier run left it
  const char* kept;         // what must stand in the file after the run
};

class XmlLeftFile : public XmlFile, public ::testing::WithParamInterface<LeftFileCase> {};

// Runs one normal item on top of the prepared file. The kept text often reaches into the opening
// tag of the new element, which shows that the repair was made in front of it and not at the end
// of the file.
TEST_P(XmlLeftFile, NextRunLeavesItWellFormed) {
  Put("LOG/COMMON_output.xml", GetParam().before);
  Start();
  Item("RESET", 0, "OK");
  End();
  const std::string xml = Xml();
  EXPECT_TRUE(WellFormed(xml)) << xml;
  EXPECT_NE(xml.find(GetParam().kept), std::string::npos) << xml;
  // The new result has to be the last one, followed directly by its own end tag and a single root
  // end.
  EXPECT_NE(xml.find("<Data name=\"RESET\" value=\"OK\"/>\r\n</Result>\r\n</Results>\r\n"), std::string::npos) << xml;
}

// The repair depends on the damage: a missing declaration and root are put in front, an open
// element gets its end tag before the new one starts, and a line cut in the middle is dropped.
// With a result left open inside a CHECK_INFO element two end tags are needed, the inner one
// first. End tags with nothing open are removed.
INSTANTIATE_TEST_SUITE_P(
    Table, XmlLeftFile,
    ::testing::Values(
        LeftFileCase{"Empty", "", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Results>\r\n<Result name = \"Others\""},
        LeftFileCase{"HeaderlessResults",
                     "<Result name = \"Others\" status = \"1\" timestamp = \"TS\">\r\n<Data name=\"A\" value=\"1\"/>\r\n"
                     "</Result>\r\n</Results>\r\n",
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Results>\r\n<Result name = \"Others\" status = "
                     "\"1\" timestamp = \"TS\">\r\n<Data name=\"A\" value=\"1\"/>\r\n</Result>\r\n<Result"},
        LeftFileCase{"KilledWithAnOpenElement",
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Results>\r\n<Result name = \"Others\" status = "
                     "\"1\" timestamp = \"TS\">\r\n<Data name=\"A\" value=\"1\"/>\r\n",
                     "<Data name=\"A\" value=\"1\"/>\r\n</Result>\r\n<Result name = \"Others\""},
        LeftFileCase{"KilledInALine",
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Results>\r\n<Result name = \"Others\" status = "
                     "\"1\" timestamp = \"TS\">\r\n<Data name=\"A\" value=\"1\"/>\r\n</Result>\r\n<Result name = \"Oth",
                     "<Data name=\"A\" value=\"1\"/>\r\n</Result>\r\n<Result name = \"Others\" status = \"1\""},
        LeftFileCase{"ScenarioWithoutItsEndInACheckInfo",
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Results>\r\n<Result name = \"CHECK_INFO\" status = "
                     "\"1\" timestamp = \"TS\">\r\n<Data name=\"CHECK_AT\" value=\"OK\"/>\r\n<Result name = \"Others\" "
                     "status = \"1\" timestamp = \"TS\">\r\n<Data name=\"ACM\" value=\"1\"/>\r\n",
                     "<Data name=\"ACM\" value=\"1\"/>\r\n</Result>\r\n</Result>\r\n<Result name = \"Others\""},
        LeftFileCase{"StrayEndTags",
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Results>\r\n</Result>\r\n</Results>\r\n</Result>\r\n",
                     "<Results>\r\n<Result name = \"Others\""}),
    [](const auto& info) { return std::string(info.param.name); });

// The fix-up reads the file once and writes it once, and gives the bytes it always gave: the
// lines without the blank ones and the earlier root ends.
TEST_F(XmlFile, FixUpOfRunsThatEndedNormallyKeepsTheirBytes) {
  // Holds a nested element and a value that is already escaped. The value must stay O&amp;K;
  // escaping it a second time would give O&amp;amp;K.
  const std::string earlier = std::string(kHead) + "<Result name = \"CHECK_INFO\" status = \"1\" timestamp = \"TS\">\r\n" +
                              kVendorK416 + "<Data name=\"CHECK_AT\" value=\"O&amp;K\"/>\r\n" +
                              "<Result name = \"Others\" status = \"1\" timestamp = \"TS\">\r\n" + kVendorK416 +
                              "<Data name=\"RESET\" value=\"OK\"/>\r\n</Result>\r\n</Result>\r\n";
  // Between the two runs stand a root end and blank lines, and the file ends with two root ends.
  // The fix-up has to take these out and leave a single root end.
  Put("LOG/COMMON_output.xml", earlier + "</Results>\r\n\r\n   \r\n" + "<Result name = \"Others\" status = \"0\" " +
                                   "timestamp = \"TS\">\r\n" + kVendorK416 + "<Data name=\"X\" value=\"\"/>\r\n" +
                                   "</Result>\r\n\t\r\n</Results>\r\n</Results>\r\n");
  // Called directly, without a start or an end, so the outcome comes from the fix-up alone.
  FixXmlResultsEnd();
  EXPECT_EQ(Bytes(tool_ / "LOG" / "COMMON_output.xml"),
            earlier + "<Result name = \"Others\" status = \"0\" timestamp = \"TS\">\r\n" + kVendorK416 +
                "<Data name=\"X\" value=\"\"/>\r\n</Result>\r\n</Results>\r\n");
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "tmp.xml"));
}

// The pair is written by the second step. It takes the main half from the section W_B_1_MAIN
// (-60.5 with the limits -70 and -50) and the aux half from its own arguments (-80.25 with -75 and
// -55). The band 1 comes from the end of the item name.
TEST_F(XmlFile, WcdmaDiversityStepWritesThePairFromTheInfoSection) {
  Put("LOG/QV_XML_INFO.ini", "[W_B_1_MAIN]\r\nSTATUS=0\r\nRSSI=-60.5\r\nLowLimit=-70\r\nUpLimit=-50\r\n");
  Start();
  Item("WCDMA_RX_RSSI_MAIN_B1", 0, "-60.5", "-70", "-50");  // the main step writes nothing
  Item("WCDMA_RX_RSSI_DIV_B1", 1, "-80.25", "-75", "-55");
  End();
  // The Arguments element has status 1 although the step failed; the failure shows in the second
  // element, whose status is 0.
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

// With no section to read, the M2 step fills both halves with its own values. The m1 strength is
// therefore -61, not the -60 that the M1 step reported.
TEST_F(XmlFile, LteM2StepWithoutInfoSectionTakesItsOwnValuesUnderThePowerNames) {
  Start();
  Item("LTE_RX_RSSI_M1_B3", 0, "-60");  // writes nothing
  Item("LTE_RX_RSSI_M2_B3", 0, "-61", "-70", "-50");
  End();
  const std::string xml = Xml();
  // In the second element the m1 limits are named MinPower-m1 and MaxPower-m1, while the m2 limits
  // have the long signal strength names. Whatever reads the file has to expect both forms.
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

// The name is looked at before the kind of call, so even a start with such a name makes no file. A
// band of nothing but blanks counts as missing too.
TEST_F(XmlFile, RssiNameWithoutABandWritesNothingWhateverTheKind) {
  WriteXmlResult(XML_START, "LTE_RX_RSSI_DIV_", 0, "start", "start", "start");
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "COMMON_output.xml"));
  Start();
  Item("LTE_RX_RSSI_DIV_B", 0, "-60");
  Item("LTE_RX_RSSI_DIV_B   ", 0, "-60");
  End();
  // The normal start made the head, the two items added nothing, and the end closed the root.
  EXPECT_EQ(Xml(), std::string(kHead) + "</Results>\r\n");
}

// A new file gets an Arguments element with the limits and the file name in front of the GNSS
// result. The limits, CN and TTFF come from the globals set here, not from the limits of the call,
// which stay at N/A. The GNSS elements also have their attributes in another order and without
// blanks around the equals sign.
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

// The ttff text is used both as the global and as the value of the item, and the line is the one
// CN line the file must hold.
struct CnCase {
  const char* name;
  const char* ttff;
  int cn;
  const char* line;
};

class GnssCn : public XmlFile, public ::testing::WithParamInterface<CnCase> {};

TEST_P(GnssCn, CnLineFollowsTheFailureTextOrTheValue) {
  // The file exists before the start, so the run does not count it as new and the Arguments
  // element must be missing.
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

// A failure text wins over the number: with "No Response" or ERROR the CN of 40 is not written.
// With N/A the number decides, and 0 gives an empty value in place of "0".
INSTANTIATE_TEST_SUITE_P(Table, GnssCn,
                         ::testing::Values(CnCase{"NoResponse", "No Response", 40, "<Data name=\"CN\" value=\"No Response\"/>"},
                                           CnCase{"Error", "ERROR", 40, "<Data name=\"CN\" value=\"ERROR\"/>"},
                                           CnCase{"ZeroIsEmpty", "N/A", 0, "<Data name=\"CN\" value=\"\"/>"},
                                           CnCase{"Value", "N/A", 38, "<Data name=\"CN\" value=\"38\"/>"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The switch holds back the whole chain: neither the result file nor the tmp.xml of the end-of-run
// step may appear.
TEST_F(XmlFile, LogFolderSwitchOffWritesNothing) {
  m_bCreateLogFolder = false;
  Start();
  Item("RESET", 0, "OK");
  End();
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "COMMON_output.xml"));
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "tmp.xml"));
}

// After the failed start the later calls have to do nothing. The end in particular must not start
// the fix-up, which would leave a tmp.xml behind.
TEST_F(XmlFile, FileThatCannotBeOpenedLeavesTheWriterClosed) {
  CopyText(m_szXmlFile, "C:\\Tool\\NoSuchFolder\\COMMON_output.xml");
  Start();
  Item("RESET", 0, "OK");
  WriteXmlResult(XML_RESULT_END, "result end", 0, "result end", "result end", "result end");
  End();
  EXPECT_FALSE(fs::exists(tool_ / "NoSuchFolder"));
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "tmp.xml"));
}

// A file of thousands of earlier results (larger than any one read or write chunk) comes out of
// the fix-up with every line byte for byte, each ended by CR LF whether it had CR LF or LF alone;
// a line blank up to a zero byte, the root ends between the runs and a cut last line are left out.
TEST_F(XmlFile, FixUpOfALargeFileKeepsEveryLineByteForByte) {
  std::string before = std::string(kHead);
  std::string expected = std::string(kHead);
  for (int i = 0; i < 5000; ++i) {
    const std::string data = "<Data name=\"IMEI\" value=\"35917806323" + std::to_string(10000 + i) + "\"/>";
    // The opening line ends in LF alone in each element and the Data line in every other one,
    // while the expected text has CR LF throughout.
    before += "<Result name = \"Others\" status = \"1\" timestamp = \"TS\">\n" + std::string(kVendorK416) + data +
              (i % 2 == 0 ? "\n" : "\r\n") + "</Result>\r\n";
    expected += "<Result name = \"Others\" status = \"1\" timestamp = \"TS\">\r\n" + std::string(kVendorK416) +
                data + "\r\n</Result>\r\n";
    // The length of 26 is given because the text holds a zero byte; without it the string would
    // end after the blank and the tab. The line goes in after every thousandth result, five times
    // in all, each time followed by a root end.
    if (i % 1000 == 999) before += std::string(" \t\0<Data name=\"hidden\"/>\r\n", 26) + "</Results>\r\n";
  }
  // The last line stops in the middle of a tag and has no line end, as after a run that was killed
  // while writing.
  Put("LOG/COMMON_output.xml", before + "<Result name = \"Oth");
  FixXmlResultsEnd();
  const std::string after = Bytes(tool_ / "LOG" / "COMMON_output.xml");
  // The sizes are compared first, so that a difference in length shows as two numbers even though
  // the content is not printed.
  EXPECT_EQ(after.size(), expected.size() + std::strlen("</Results>\r\n"));
  EXPECT_TRUE(after == expected + "</Results>\r\n");  // not printed: a megabyte
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "tmp.xml"));
}

// Removing the blank lines keeps every other line byte for byte, ended by CR LF, the last one too.
TEST_F(XmlFile, RemovingBlankLinesKeepsEveryOtherLine) {
  // The input mixes CR LF, LF alone and a last line without an end. That last line is complete and
  // stays, and it gets the CR LF it lacked.
  Put("LOG/COMMON_output.xml", "<a/>\r\n\r\n  \t\r\n<b x=\"1\"/>\n<c/>\r\n<d/>\r\n\n<e/>");
  RemoveBlankLines();
  EXPECT_EQ(Bytes(tool_ / "LOG" / "COMMON_output.xml"), "<a/>\r\n<b x=\"1\"/>\r\n<c/>\r\n<d/>\r\n<e/>\r\n");
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "tmp.xml"));
}

// Without a start no file is open, and an item does not open one by itself.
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

// The six ASCII white-space characters count as blank, and so does an empty line. Byte 0xA0, a
// no-break space in Latin-1, does not; it is negative where char is signed, so it needs care in
// such a check.
INSTANTIATE_TEST_SUITE_P(Table, BlankLines,
                         ::testing::Values(BlankCase{"Empty", "", true}, BlankCase{"Blanks", "          ", true},
                                           BlankCase{"AllWhiteSpace", " \t\r\n\v\f", true},
                                           BlankCase{"Text", "  x ", false}, BlankCase{"HighByte", "\xa0", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a module sends, whatever its bytes: the file stays UTF-8 and well formed and keeps the
// datum (a line break and a byte of another code page as character references).
struct ModuleTextCase {
  const char* name;
  std::string value;
  const char* written;  // the value as the file holds it
};

class XmlModuleText : public XmlFile, public ::testing::WithParamInterface<ModuleTextCase> {};

// Walks the text one character at a time: the lead byte gives the length, the bytes after it must
// be continuation bytes, then the walk moves on by that length. For C3 A9 the length is 2 and A9
// is checked. Empty text passes.
bool IsUtf8(const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    // Without the cast a byte such as C3 would be negative where char is signed, and would pass as
    // ASCII in the comparison below.
    const auto lead = static_cast<unsigned char>(bytes[at]);
    // Length 0 marks a byte that cannot start a character: 80 to BF are continuation bytes, C0 and
    // C1 would only give overlong forms, and F5 and above lie beyond the Unicode range.
    const std::size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                       : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    // Refuses a sequence cut off by the end of the text, so the inner loop cannot read past it.
    if (n == 0 || bytes.size() - at < n) return false;
    for (std::size_t i = 1; i < n; ++i) {
      // A continuation byte has the top bits 10, which the mask C0 keeps and 80 matches.
      if ((static_cast<unsigned char>(bytes[at + i]) & 0xC0) != 0x80) return false;
    }
    at += n;
  }
  return true;
}

TEST_P(XmlModuleText, IsKeptInAWellFormedUtf8File) {
  Start();
  Item("CHECK_FIRMWARE", 0, GetParam().value.c_str());
  // The second item shows that odd bytes in the first value do not disturb what is written after
  // it.
  Item("RESET", 0, "after");
  End();
  const std::string xml = Xml();
  EXPECT_TRUE(IsUtf8(xml)) << xml;
  EXPECT_TRUE(WellFormed(xml)) << xml;
  EXPECT_NE(xml.find(std::string("<Data name=\"CHECK_FIRMWARE\" value=\"") + GetParam().written + "\"/>\r\n"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<Data name=\"RESET\" value=\"after\"/>"), std::string::npos) << xml;
}

// Bytes that form no allowed character are written one by one as references: the single C3 at the
// end of "ab" becomes &#xC3;, and the three bytes of a surrogate become three references. Proper
// UTF-8 stays as it is. Line breaks need references because an XML reader turns raw ones in an
// attribute into blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, XmlModuleText,
    ::testing::Values(ModuleTextCase{"Latin1Byte", "r\xE9v B", "r&#xE9;v B"},
                      ModuleTextCase{"Utf8Kept", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB6", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB6"},
                      ModuleTextCase{"CutSequence", "ab\xC3", "ab&#xC3;"},
                      ModuleTextCase{"OverlongSlash", "\xC0\xAF", "&#xC0;&#xAF;"},
                      ModuleTextCase{"Surrogate", "\xED\xA0\x80", "&#xED;&#xA0;&#x80;"},
                      ModuleTextCase{"NotACharacter", "\xEF\xBF\xBF", "&#xEF;&#xBF;&#xBF;"},
                      ModuleTextCase{"HighBytes", "\xFF\xFE\x80", "&#xFF;&#xFE;&#x80;"},
                      ModuleTextCase{"LineBreaks", "52930 first\r\nsecond\nthird\rend", "52930 first&#13;&#10;second&#10;third&#13;end"}),
    [](const auto& info) { return std::string(info.param.name); });

// The file parses after every call, also when the run never ends (killed, refused, ended by a
// helper): it always ends with the end tags of what is open and the root's end.
TEST_F(XmlFile, IsWellFormedAfterEveryCall) {
  // The prepared file holds a complete result, so the test also shows that rewriting the end of
  // the file after each call does not touch it.
  Put("LOG/COMMON_output.xml", std::string(kHead) + "<Result name = \"Others\" status = \"1\" timestamp = \"TS\">\r\n" +
                                   kVendorK416 + "<Data name=\"EARLIER\" value=\"1\"/>\r\n</Result>\r\n</Results>\r\n");
  // With the flag set the elements stay open between the calls, which is when the provisional end
  // tags are needed.
  m_iAcmPortOpenFlag = 1;
  Start();
  EXPECT_TRUE(WellFormed(Xml())) << Xml();
  Item("CHECK_FIRMWARE", 0, "52930");
  EXPECT_TRUE(WellFormed(Xml())) << Xml();
  Item("ACM_SWITCH", 0, "OK");  // stays open inside the CHECK_INFO element
  EXPECT_TRUE(WellFormed(Xml())) << Xml();
  WriteXmlResult(XML_RESULT_END, "result end", 0, "result end", "result end", "result end");
  EXPECT_TRUE(WellFormed(Xml())) << Xml();
  // Taken before any End call, so this is the file as a killed run would leave it.
  const std::string unended = Xml();
  EXPECT_NE(unended.find("<Data name=\"EARLIER\" value=\"1\"/>"), std::string::npos) << unended;
  // Three end tags in a row: for the ACM_SWITCH element, the CHECK_INFO element around it and the
  // root. The next item would have to go in front of them.
  EXPECT_NE(unended.find("<Data name=\"ACM_SWITCH\" value=\"OK\"/>\r\n</Result>\r\n</Result>\r\n</Results>\r\n"),
            std::string::npos)
      << unended;
  // A later run ends it as usual.
  m_iAcmPortOpenFlag = 0;
  // The second start finds a file that is already closed, though no End was called, and has to add
  // to it without losing the results of the first run.
  Start();
  Item("RESET", 0, "OK");
  End();
  const std::string xml = Xml();
  EXPECT_TRUE(WellFormed(xml)) << xml;
  for (const char* data : {"EARLIER", "CHECK_FIRMWARE", "ACM_SWITCH", "RESET"}) {
    EXPECT_NE(xml.find(std::string("<Data name=\"") + data + "\""), std::string::npos) << data << "\n" << xml;
  }
}

// A file that earlier versions of the tool wrote with the module's bytes as they came: a value
// split over lines by its line breaks and bytes that are not UTF-8. The next run's fix-up keeps
// the datum whole and the file UTF-8.
TEST_F(XmlFile, FixUpMendsWhatEarlierVersionsWroteRaw) {
  // In the prepared value each line break stands as CR CR LF, which is what CR LF becomes when it
  // is written in Windows text mode. The second value mixes a lone E9 with a valid C3 A9.
  Put("LOG/COMMON_output.xml",
      std::string(kHead) + "<Result name = \"CHECK_INFO\" status = \"1\" timestamp = \"TS\">\r\n" + kVendorK416 +
          "<Data name=\"CHECK_FIRMWARE\" value=\"52930 first\r\r\nmiddle\r\r\nsecond\"/>\r\n"
          "<Data name=\"CHECK_HW\" value=\"caf\xE9 \xC3\xA9\"/>\r\n</Result>\r\n</Results>\r\n");
  Start();
  Item("RESET", 0, "OK");
  End();
  const std::string xml = Xml();
  EXPECT_TRUE(IsUtf8(xml)) << xml;
  EXPECT_TRUE(WellFormed(xml)) << xml;
  // The three lines are joined into one again, and each CR CR LF becomes one pair of references,
  // &#13;&#10;, not two carriage returns.
  EXPECT_NE(xml.find("<Data name=\"CHECK_FIRMWARE\" value=\"52930 first&#13;&#10;middle&#13;&#10;second\"/>\r\n"),
            std::string::npos)
      << xml;
  // Only the byte that is not valid UTF-8 is replaced; the valid pair next to it stays as it was.
  EXPECT_NE(xml.find("<Data name=\"CHECK_HW\" value=\"caf&#xE9; \xC3\xA9\"/>\r\n"), std::string::npos) << xml;
}

// A file that cannot be made marks the run's results as not recorded.
TEST_F(XmlFile, FileThatCannotBeMadeMarksTheResultsNotRecorded) {
  CopyText(m_szXmlFile, "C:\\Tool\\NoSuchFolder\\COMMON_output.xml");
  // The flag is a global, so it is cleared first; otherwise a value left from before could satisfy
  // the check.
  m_bResultFilesFailed = false;
  Start();
  // Checked right after the start: the failure has to be known from the opening itself, before an
  // item is reported.
  EXPECT_TRUE(m_bResultFilesFailed);
}

}  // namespace
