// LoadModel: the configured model reduced to one model word.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/tool_folder.h"
#include "load_model.h"

namespace {

// Each row is put on disk as the ini file named by m_szSkeletonIni, and LoadModel then writes its
// choice into m_szModel. There are two defaults: a missing file, key or value gives P270, but text
// without a known word gives K414. Section and key match in either case, the model word only in
// capitals. With several words the order of the list decides, so K416/K412 gives K412.
struct ModelCase {
  const char* name;
  const char* skeleton;  // the whole Skeleton.ini, null for none
  const char* model;
};

class LoadModelTest : public ToolFolder, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(LoadModelTest, GivesOneModelWord) {
  const ModelCase& c = GetParam();
  if (c.skeleton != nullptr) Put("Skeleton.ini", c.skeleton);
  CopyText(m_szSkeletonIni, "C:\\Tool\\Skeleton.ini");
  // No row expects this text, so a LoadModel that wrote nothing would fail in each row.
  CopyText(m_szModel, "unchanged");
  EXPECT_EQ(LoadModel(), 0);
  EXPECT_STREQ(m_szModel, c.model);
}

// In the last row 64 characters stand before K416, so the word begins just past the cut.
const ModelCase kCases[] = {
    {"EmptyValueIsP270", "[DEVICE_INFO]\r\nMODEL=\r\n", "P270"},
    {"MissingKeyIsP270", "[DEVICE_INFO]\r\nLOG_PATH=C:\\x\r\n", "P270"},
    {"MissingFileIsP270", nullptr, "P270"},
    {"ExactWord", "[DEVICE_INFO]\r\nMODEL=K416\r\n", "K416"},
    {"WordWithFurtherText", "[device_info]\r\nmodel=Tessari K416 LTE-A\r\n", "K416"},
    {"LowerCaseContainsNoWordAndIsK414", "[DEVICE_INFO]\r\nMODEL=k416\r\n", "K414"},
    {"FirstWordOfTheListWins", "[DEVICE_INFO]\r\nMODEL=K416/K412\r\n", "K412"},
    {"P270BeforeAnyK", "[DEVICE_INFO]\r\nMODEL=K414-P270\r\n", "P270"},
    {"UnknownIsK414", "[DEVICE_INFO]\r\nMODEL=X55\r\n", "K414"},
    // Only the first 63 characters of the value count.
    {"WordBeyondTheBufferIsNotSeen",
     "[DEVICE_INFO]\r\nMODEL=Tessari LTE-A module of the Quorbook line, fitted at the plant: K416\r\n", "K414"},
};

INSTANTIATE_TEST_SUITE_P(Values, LoadModelTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
