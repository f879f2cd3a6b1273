// A K414 laptop with the service installed and started: every decision reaches the module as a run
// of the test tool, and the module's own power-reduction state (what it answers to AT+BODYSARON?)
// judges what the service did.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "service_laptop.h"

namespace {

class K414ServiceLaptopTest : public ServiceLaptopTest {
 protected:
  explicit K414ServiceLaptopTest(const char* laptopName = "wendrick-k414") : ServiceLaptopTest(laptopName) {}

  // Starts the service and waits until a decision follows the sensor alone: the start-up's tool runs
  // are over, the watchers run, the Coolvane state is not stable and its watcher is past its start-up
  // wait; the display is on.
  void StartUntilTheSensorRules() {
    ASSERT_EQ(RunProgram(kService, "-install"), 0);
    ASSERT_EQ(RunStartCommand(), 0) << ScmTrace() << Log();
    ASSERT_TRUE(WaitForText(LogFile(), "Sar table", 1, 60s)) << Log();
    ASSERT_TRUE(WaitForText(LogFile(), "CWatcherPSensor running", 1, 30s)) << Log();
    ASSERT_EQ(laptop.Testbed("coolvane unstable"), 0);
    ASSERT_TRUE(WaitForText(LogFile(), "Entry Do loop", 1, 30s)) << Log();
    // The first evaluation's set (nothing near) has reached the module.
    ASSERT_TRUE(WaitForModem(0)) << Log();
    ASSERT_TRUE(WaitForQuietLog()) << Log();
  }

  // The evaluations asked for so far have run: the service's log has not grown for `quiet` (longer
  // than a re-send's interval on the clocks these tests use). An evaluation that waited for an
  // earlier one's tool run starts as soon as that run ends, and logs at once.
  using ServiceLaptopTest::WaitForQuietLog;
  bool WaitForQuietLog() {
    return ServiceLaptopTest::WaitForQuietLog(std::chrono::milliseconds(1000), std::chrono::seconds(60), [] { return true; });
  }

  bool WaitForModem(int on, std::chrono::milliseconds timeout = 30s) const {
    return WaitUntil([&] { return ModemOn() == on; }, timeout);
  }

  // How often the module received `command` over the AT tunnel, by its trace.
  int Received(const std::string& command) {
    return static_cast<int>(Occurrences(ReadFile(laptop.Root() / "trace" / "modem.log"), "\t" + command + "\\r\\n\t"));
  }
};

}  // namespace
