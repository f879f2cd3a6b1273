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

  bool WaitForModem(int on, std::chrono::milliseconds timeout = 10s) const {
    return WaitUntil([&] { return ModemOn() == on; }, timeout);
  }
};

}  // namespace
