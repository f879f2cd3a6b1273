// The model word of the run.
#include "load_model.h"

#include <cstring>

#include "core/config_files.h"
#include "core/globals.h"
#include "core/text_helpers.h"

namespace {

constexpr int kModelValueSize = 64;

}  // namespace

int LoadModel() {
  char szValue[kModelValueSize] = {};
  ReadIniText("DEVICE_INFO", "MODEL", "", szValue, sizeof szValue, m_szSkeletonIni);
  if (szValue[0] == '\0') {
    CopyText(m_szModel, "P270");
    return 0;
  }
  // The order of this list decides, not the position in the value: "K416/K412" gives "K412".
  for (const char* szWord : {"P270", "K412", "K414", "K416"}) {
    if (std::strstr(szValue, szWord) != nullptr) {
      CopyText(m_szModel, szWord);
      return 0;
    }
  }
  // Reached by a value that is not empty but unknown, such as "k416" in lower case.
  CopyText(m_szModel, "K414");
  return 0;
}
