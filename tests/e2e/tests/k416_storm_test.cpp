// The event storm: bursts of random laptop events of every kind (proximity, Coolvane, display,
// sleep and resume, the adapter, the radio, module restarts) with SAR fault rules (a completion
// past the wait, another request id, a failure, no completion) added and cleared at random. After
// each burst, once the service has settled (its re-sends included), the modem's own power-reduction
// state must be what the decision rule gives: near, the Coolvane state not stable, the display on.
// Also edits of the SAR MBIM library's record, sets completed without data, the power-management
// driver failing to open while the watchers start anew after a resume, and service restarts whose
// start-up meets a modem refusing NVM writes or a driver failing to open.
//
// VELMAR_STORM_SEED repeats a run (the seed is printed), VELMAR_STORM_EVENTS sets its length and
// VELMAR_STORM_SECONDS the time after which no further burst begins (a loaded machine, or one
// running the sanitizers, takes several times as long for each event: the storm then ends sooner).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "k416_service_laptop.h"
#include "storm_laptop.h"

namespace {

// The last `n` lines of a text.
std::string TailLines(const std::string& text, size_t n) {
  size_t at = text.size();
  while (n-- > 0 && at > 0) {
    const size_t nl = text.rfind('\n', at - 1);
    if (nl == std::string::npos) return text;
    at = nl;
  }
  return text.substr(at);
}

// What the laptop looks like to the decision rule, and what the storm may still undo.
struct K416LaptopState : StormLaptopState {
  bool driverFailing = false;  // the power-management driver fails to open
  int Decided() const { return near && !coolvaneStable && displayOn ? 1 : 0; }
};

class K416StormTest : public K416ServiceLaptopTest {
 protected:
  // The whole laptop on a clock a hundred times faster than real: a 90 s wait takes 0.9 s. The
  // waits the service itself must meet hold on a busy machine under the sanitizers too: the
  // service manager's 30 s for the service to start (0.3 s here) and a set's 5 s completion wait
  // (50 ms).
  static constexpr char kScale[] = "0.01";
  // Real time that `ms` of the laptop's clock take.
  static std::chrono::milliseconds Real(long long ms) { return std::chrono::milliseconds(ms / 100); }
  void SetUp() override {
    laptop.SetTimeScale(kScale);
    K416ServiceLaptopTest::SetUp();
  }

  // Raises one random event; returns the command given, for the report of a mismatch.
  std::string RandomEvent(std::mt19937& random, K416LaptopState& l) {
    // Weights: proximity, Coolvane, display, sleep/resume, adapter, radio, restart, fault rule, clear,
    // record edit, set completed without data, driver failing to open across a resume, service
    // restart with start-up faults.
    std::discrete_distribution<int> kind({8, 4, 4, 1, 2, 2, 1, 3, 1, 1, 2, 1, 1});
    // The first six kinds flip a state of the laptop: the command for each new value.
    std::string command;
    const int chosen = kind(random);
    switch (chosen) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5: {
        command = FlipLaptopState(l, chosen, resumes);
        break;
      }
      case 6:
        command = "modem at AT+CFUN=15";
        break;
      case 7: {
        // The rules since the last clear fail at most two sets: the decision after a burst and
        // its three re-sends always meet a modem that answers.
        static const char* const kActions[] = {"delay 20000", "wrongid", "fail", "nocompletion"};
        const unsigned count = 1 + random() % 2;
        if (l.faultBudget + count > 2) {
          laptop.Testbed("faults clear");
          l.faultBudget = 0;
        }
        l.faultBudget += count;
        command = std::string("faults add 'sar | set* | ") + kActions[random() % 4] + " | " + std::to_string(count) + "'";
        break;
      }
      case 9:
        // Anyone may edit the library's record: it never stands for the modem's state.
        command = std::string("reg add \"HKLM\\SOFTWARE\\OEM\\Tessari\\SAR\" /v Body_Sar_ON /t REG_DWORD /d ") +
                  std::to_string(random() % 2) + " /f";
        break;
      case 10: {
        // Sets completed without data: an unknown outcome, counted as the failures above.
        const unsigned count = 1 + random() % 2;
        if (l.faultBudget + count > 2) {
          laptop.Testbed("faults clear");
          l.faultBudget = 0;
        }
        l.faultBudget += count;
        command = "faults add 'sar | set* | silent | " + std::to_string(count) + "'";
        break;
      }
      case 11:
        return DriverOutageAcrossResume(l);
      case 12:
        return RestartService(random, l);
      default:
        command = "faults clear";
        l.faultBudget = 0;
        break;
    }
    laptop.Testbed(command);
    return command;
  }

  // The power-management driver fails to open while the watchers start anew after a resume: the
  // laptop sleeps, the driver fails, the laptop resumes, the new watchers find the driver silent,
  // then it answers again.
  std::string DriverOutageAcrossResume(K416LaptopState& l) {
    const size_t from = Log().size();
    const char kSilent[] = "PSensorWatcher: the power-management driver does not answer";
    if (!l.asleep) laptop.Testbed("suspend");
    l.asleep = false;
    laptop.Testbed("driver fail-open");
    laptop.Testbed("resume");
    ++resumes;
    EXPECT_TRUE(WaitUntil([&] { return Log().find(kSilent, from) != std::string::npos; }, 30s))
        << Log().substr(from > 3000 ? from - 3000 : 0);
    laptop.Testbed("driver ok");
    return "suspend; driver fail-open; resume; driver ok";
  }

  // Stops the service and starts it again, its start-up meeting at random a modem that refuses
  // every NVM write (its table cleared first, so that start-up loads it) and a driver that fails
  // to open until the burst ends. The laptop is made whole and the display on first (a display
  // turned off before or during start-up is not seen until it changes again); the events after it
  // come once start-up has made its first decision.
  std::string RestartService(std::mt19937& random, K416LaptopState& l) {
    MakeWhole(l);
    if (!l.displayOn) {
      laptop.Testbed("display on");
      l.displayOn = true;
    }
    const size_t from = Log().size();
    laptop.Testbed("sc stop VELMAR.DARUVI");
    EXPECT_TRUE(WaitUntil([&] { return State() == "STOPPED"; }, 30s)) << State();
    const unsigned faults = random() % 4;
    std::string command = "service restart";
    if (faults & 1) {
      laptop.Testbed("modem at AT+BODYSARCLEAR");
      laptop.Testbed("faults add 'nvm | write* | fail'");
      command += ", NVM writes failing";
    }
    if (faults & 2) {
      laptop.Testbed("driver fail-open");
      l.driverFailing = true;
      command += ", driver failing to open";
    }
    const int started = laptop.Testbed("sc start VELMAR.DARUVI");
    EXPECT_EQ(started, 0) << command;
    if (started != 0) return command;
    // Start-up has made its first decision, which takes the display as on whatever came before.
    EXPECT_TRUE(WaitUntil([&] { return StartUpDecided(Log(), from); }, 30s)) << command << "\n" << Log().substr(from);
    return command;
  }

  // Ends a burst with the laptop whole again: awake, the adapter present, the radio on, the driver
  // answering.
  void MakeWhole(K416LaptopState& l) {
    if (l.driverFailing) laptop.Testbed("driver ok");
    l.driverFailing = false;
    MakeLaptopWhole(l, resumes, [&](const char* command) { laptop.Testbed(command); });
  }

  // The service has settled: its log has not grown for longer than any of its own pauses (a
  // re-send's interval and wait, 5 s each, a resume's pause, 10 s), with room for a busy machine,
  // the module is not restarting and every Coolvane watcher that started is past its start-up rule.
  bool Settled(const testsupport::TraceMark& burst) {
    return WaitForQuietLog(Real(15000) + std::chrono::milliseconds(150), 30s, [&] {
      // A Coolvane watcher started in the burst (a resume replaced it) is past its start-up rule.
      return CoolvaneWatchersPastStartUp(burst.Since()) && !ModuleRestarting();
    });
  }

  unsigned resumes = 0;
};

TEST_F(K416StormTest, AfterEveryBurstTheModemHoldsTheDecidedState) {
  const unsigned seed = EnvNumber("VELMAR_STORM_SEED", std::random_device{}());
  const unsigned events = EnvNumber("VELMAR_STORM_EVENTS", 2000);
  const auto budget = std::chrono::seconds(EnvNumber("VELMAR_STORM_SECONDS", 150));
  std::printf("storm seed %u (VELMAR_STORM_SEED=%u repeats it), %u events, %lld s at most\n", seed, seed, events,
              static_cast<long long>(budget.count()));
  std::fflush(stdout);
  std::mt19937 random(seed);
  StartUntilTheSensorRules();
  K416LaptopState l;  // the sensor not near, the Coolvane state not stable, the display on

  const auto start = std::chrono::steady_clock::now();
  unsigned raised = 0;
  unsigned bursts = 0;
  unsigned mismatches = 0;
  while (raised < events && std::chrono::steady_clock::now() - start < budget) {
    testsupport::TraceMark burst(LogFile());
    std::vector<std::string> commands;
    const unsigned length = 20 + random() % 61;
    for (unsigned i = 0; i < length && raised < events; ++i, ++raised) commands.push_back(RandomEvent(random, l));
    MakeWhole(l);
    ++bursts;
    const bool settled = Settled(burst);
    const int modem = ModemOn();
    if (!settled || modem != l.Decided()) {
      ++mismatches;
      std::string last;
      for (size_t i = commands.size() > 8 ? commands.size() - 8 : 0; i < commands.size(); ++i) last += commands[i] + "; ";
      ADD_FAILURE() << "burst " << bursts << (settled ? "" : " did not settle") << ": the modem holds " << modem
                    << ", the rule gives " << l.Decided() << " (near " << l.near << ", Coolvane stable "
                    << l.coolvaneStable << ", display on " << l.displayOn << "); last events: " << last
                    << "\nwithin 5 s more the modem holds the rule's state: "
                    << (WaitForModem(l.Decided(), 5s) ? "yes" : "no") << "\nthe service's log of the burst, its end:"
                    << TailLines(burst.Since(), 60) << "\nthe modem's trace, its end:"
                    << TailLines(testsupport::ReadFile(laptop.Trace("modem.log")), 40);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("storm: %u events in %u bursts (%u resumes), %.1f s, %u mismatches\n", raised, bursts, resumes, seconds,
              mismatches);
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
