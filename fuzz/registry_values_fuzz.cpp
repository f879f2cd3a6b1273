// The registry's values files: any text either reads as values or is refused with a reason; values
// read from it write back to a file that reads as the same values. Key names map to folder names
// and back unchanged (an empty name is none).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "protocol/registry_store.h"

using namespace testbed::registry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::vector<Value> values;
  std::string error;
  if (!ParseValues(text, values, error)) {
    if (error.empty()) fuzz::Broken("a refused values file gives no reason");
  } else {
    const std::string written = FormatValues(values);
    std::vector<Value> back;
    if (!ParseValues(written, back, error)) fuzz::Broken("a written values file does not read back");
    if (back.size() != values.size()) fuzz::Broken("values were lost or added on their way through the file");
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (back[i].name != values[i].name || back[i].type != values[i].type || back[i].data != values[i].data) {
        fuzz::Broken("a value changed on its way through the file");
      }
    }
  }

  if (!text.empty()) {  // a key always has a name
    const std::string folder = EncodeKeyName(text);
    const auto name = DecodeKeyName(folder);
    if (!name || *name != text) fuzz::Broken("a key name does not come back from its folder name");
  }
  (void)DecodeKeyName(text);
  return 0;
}
