// A Wendrick K416 laptop with the service installed and started, and the modem's own power-reduction
// state (what it answers to AT+BODYSARON?) as the judge of what the service did.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "service_laptop.h"

namespace {

class K416ServiceLaptopTest : public ServiceLaptopTest {
 protected:
  K416ServiceLaptopTest() : ServiceLaptopTest("wendrick-k416") {}

  // Starts the service and waits until a decision follows the sensor alone: the watchers run, the
  // Coolvane state is not stable and its watcher is past its start-up wait; the display is on.
  void StartUntilTheSensorRules() {
    ASSERT_EQ(RunProgram(kService, "-install"), 0);
    ASSERT_EQ(RunStartCommand(), 0) << Log();
    ASSERT_TRUE(WaitUntil([&] { return Log().find("CWatcherPSensor running") != std::string::npos; }, 20s)) << Log();
    ASSERT_EQ(laptop.Testbed("coolvane unstable"), 0);
    ASSERT_TRUE(WaitForText(LogFile(), "Entry Do loop")) << Log();
  }

  // The modem's back-off index: 1 power reduction on, 0 off, -1 no answer (a restart under way).
  int ModemOn() const {
    const std::string out = laptop.Output("modem at AT+BODYSARON?");
    const size_t at = out.find("+BODYSARON: ");
    if (at == std::string::npos || at + 12 >= out.size()) return -1;
    const char c = out[at + 12];
    return c == '0' || c == '1' ? c - '0' : -1;
  }
  bool WaitForModem(int on, std::chrono::milliseconds timeout = 10s) const {
    return WaitUntil([&] { return ModemOn() == on; }, timeout);
  }

  static size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

}  // namespace
