// A fresh test laptop folder whose description holds the given [module] section, for the modem
// tests: the rules file written as the daemon's watcher sees every change, the trace read back.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "laptop.h"
#include "protocol/layout.h"
#include "modem/modem.h"

namespace testbed::modem::testing {

class LaptopFolder {
 public:
  explicit LaptopFolder(const std::string& moduleSection)
      : laptop_(testsupport::Laptop::Options{"", "1", {}}), root_(laptop_.Root()) {
    std::ofstream(layout::LaptopDescription(root_)) << "[laptop]\nname=test\n\n[module]\n" << moduleSection;
  }
  const std::filesystem::path& root() const { return root_; }

  // The rule file as a hand edit leaves it: a modem object made afterwards reads it.
  void WriteRules(const std::string& text) const { std::ofstream(layout::FaultRulesFile(root_)) << text; }

  std::vector<std::string> TraceLines() const {
    std::ifstream in(layout::ModemTrace(root_));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  testsupport::Laptop laptop_;
  std::filesystem::path root_;
};

// A clock the test moves by hand.
struct ManualClock {
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(std::chrono::seconds(1800000000));
  Modem::Clock Function() {
    return [this] { return now; };
  }
};

inline std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return out;
}

}  // namespace testbed::modem::testing
