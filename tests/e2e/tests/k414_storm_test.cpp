// The K414 event storm: bursts of random laptop events of every kind (proximity, Coolvane, display,
// sleep and resume, the adapter, the radio, module restarts, the service stopped and started again)
// with fault rules on the test tool's
// sets (an ERROR answer, no completion, an answer past the tool's wait, another request id, a
// completion without data) added and cleared at random. After each burst, once the service has
// settled (its tool runs and re-sends included), the module's own power-reduction state must be
// what the decision rule gives: near, the Coolvane state not stable, the display on. The display
// as the service last saw it: a service that starts takes it as on until it changes again.
//
// VELMAR_STORM_SEED repeats a run (the seed is printed), VELMAR_STORM_EVENTS sets its length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "k414_service_laptop.h"
#include "storm_laptop.h"

namespace {

// Each decision costs a run of the test tool (a process that finds the module and opens its link):
// the default length keeps a run within a few minutes on two busy cores under the sanitizers.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr unsigned kDefaultEvents = 70;
#else
constexpr unsigned kDefaultEvents = 250;
#endif

// What the laptop looks like to the decision rule, and what the storm may still undo.
struct K414LaptopState : StormLaptopState {
  bool displaySeenOn = true;  // what the service knows of the display
  int Decided() const { return near && !coolvaneStable && displaySeenOn ? 1 : 0; }
};

class K414StormTest : public K414ServiceLaptopTest {
 protected:
  // The whole laptop on a clock about thirty times faster than real: a 90 s wait takes 2.7 s. (On a
  // faster clock the control manager's 30 s for a service to connect are too short for a busy
  // machine under the sanitizers.)
  static constexpr char kScale[] = "0.03";
  void SetUp() override {
    laptop.SetTimeScale(kScale);
    K414ServiceLaptopTest::SetUp();
  }

  // Raises one random event; returns the command given, for the report of a mismatch.
  std::string RandomEvent(std::mt19937& random, K414LaptopState& l) {
    // Weights: proximity, Coolvane, display, sleep/resume, adapter, radio, module restart, fault
    // rule, clear, service restart.
    std::discrete_distribution<int> kind({8, 4, 4, 1, 2, 2, 1, 3, 1, 1});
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
        if (chosen == 2) l.displaySeenOn = l.displayOn;  // the display: the service sees it change
        break;
      }
      case 6:
        command = "modem at AT+CFUN=15";
        break;
      case 7: {
        // A tool run fails when each of its three sends fails. The rules since the last clear fail
        // at most nine sends, so at most three runs: a decision and its three re-sends always end
        // with a run the module answers.
        static const char* const kPatterns[] = {"at+bodysaron=1", "at+bodysaron=0", "at+bodysaron*"};
        static const char* const kActions[] = {"error", "nocompletion", "delay 20000", "wrongid", "silent"};
        const unsigned count = 1 + random() % 6;
        if (l.faultBudget + count > 9) {
          laptop.Testbed("faults clear");
          l.faultBudget = 0;
        }
        l.faultBudget += count;
        command = std::string("faults add 'tunnel | ") + kPatterns[random() % 3] + " | " + kActions[random() % 5] +
                  " | " + std::to_string(count) + "'";
        break;
      }
      case 8:
        command = "faults clear";
        l.faultBudget = 0;
        break;
      default:
        // Without the adapter the service finds no modem and ends by itself: a start waits for it.
        if (l.adapterAway) return "no service restart (the adapter is away)";
        RestartService(l);
        return "service stop and start";
    }
    laptop.Testbed(command);
    return command;
  }

  // A rule that fails the next tool run's three sends, within the budget of failed sends.
  std::string FailTheNextSet(K414LaptopState& l) {
    if (l.faultBudget + 3 > 9) {
      laptop.Testbed("faults clear");
      l.faultBudget = 0;
    }
    l.faultBudget += 3;
    const std::string command = "faults add 'tunnel | at+bodysaron* | error | 3'";
    laptop.Testbed(command);
    return command;
  }

  // Stops the service and starts it again; it is back once start-up's first decision took the
  // display as on.
  void RestartService(K414LaptopState& l) {
    ++restarts;
    EXPECT_EQ(RunProgram(kService, "-stop"), 0);
    EXPECT_TRUE(WaitUntil([&] { return State() == "STOPPED"; }, 30s)) << State();
    const size_t from = Log().size();
    EXPECT_EQ(RunStartCommand(), 0);
    EXPECT_TRUE(WaitUntil([&] { return StartUpDecided(Log(), from); }, 60s)) << Log().substr(from);
    l.displaySeenOn = true;
  }

  // Ends a burst with the laptop whole again: awake, the adapter present, the radio on.
  void MakeWhole(K414LaptopState& l) {
    MakeLaptopWhole(l, resumes, [&](const char* command) { laptop.Testbed(command); });
  }

  // The service has settled: every tool run it began has ended, its log has not grown for longer
  // than any of its own pauses (a re-send's interval, 150 ms here, a resume's pause, 300 ms), the
  // module is not restarting and every Coolvane watcher that started is past its start-up rule.
  bool Settled(const testsupport::TraceMark& burst) {
    return WaitForQuietLog(std::chrono::milliseconds(500), 60s, [&] {
      const std::string log = burst.Since();
      // A stop ends the service's wait for a run: only the running service's runs count.
      const size_t instance = log.rfind("Inside Run()");
      return RunsEnded(instance == std::string::npos ? log : log.substr(instance)) &&
             CoolvaneWatchersPastStartUp(log) && !ModuleRestarting();
    });
  }

  // Every set begun in `log` ended with a verdict (the tool's run can outlast the quiet wait).
  bool RunsEnded(std::string log) {
    log.erase(std::remove(log.begin(), log.end(), '\r'), log.end());
    const size_t begun = Occurrences(log, "\tDPR Off\n") + Occurrences(log, "\tDPR on\n") +
                         Occurrences(log, "resend DPR Off (") + Occurrences(log, "resend DPR On (");
    const size_t ended = Occurrences(log, "\tDPR off OK\n") + Occurrences(log, "\tDPR On OK\n") +
                         Occurrences(log, "\tDPR off Fail\n") + Occurrences(log, "\tDPR On Fail\n");
    return ended >= begun;
  }

  static std::string Tail(const std::string& text, size_t lines) {
    size_t at = text.size();
    while (lines-- > 0 && at != std::string::npos && at > 0) at = text.rfind('\n', at - 1);
    return at == std::string::npos ? text : text.substr(at);
  }

  unsigned resumes = 0;
  unsigned restarts = 0;
};

TEST_F(K414StormTest, AfterEveryBurstTheModuleHoldsTheDecidedState) {
  const unsigned seed = EnvNumber("VELMAR_STORM_SEED", std::random_device{}());
  const unsigned events = EnvNumber("VELMAR_STORM_EVENTS", kDefaultEvents);
  std::printf("storm seed %u (VELMAR_STORM_SEED=%u repeats it), %u events\n", seed, seed, events);
  std::mt19937 random(seed);
  ASSERT_NO_FATAL_FAILURE(StartUntilTheSensorRules());
  K414LaptopState l;  // the sensor not near, the Coolvane state not stable, the display on

  const auto start = std::chrono::steady_clock::now();
  unsigned raised = 0;
  unsigned bursts = 0;
  unsigned mismatches = 0;
  while (raised < events) {
    testsupport::TraceMark burst(LogFile());
    std::vector<std::string> commands;
    const unsigned length = 5 + random() % 21;
    for (unsigned i = 0; i < length && raised < events; ++i, ++raised) commands.push_back(RandomEvent(random, l));
    MakeWhole(l);
    // Every other burst ends with a decision whose first set fails: the one nothing after it replaces.
    // The runs the burst began end first, so that the rule meets that decision's run.
    if (random() % 2 == 0 && Settled(burst)) {
      commands.push_back(FailTheNextSet(l));
      l.near = !l.near;
      commands.push_back(l.near ? "psensor near" : "psensor gone");
      laptop.Testbed(commands.back());
    }
    ++bursts;
    const bool settled = Settled(burst);
    const int modem = ModemOn();
    if (!settled || modem != l.Decided()) {
      ++mismatches;
      std::string last;
      for (size_t i = commands.size() > 8 ? commands.size() - 8 : 0; i < commands.size(); ++i) last += commands[i] + "; ";
      ADD_FAILURE() << "burst " << bursts << (settled ? "" : " did not settle") << ": the module holds " << modem
                    << ", the rule gives " << l.Decided() << " (near " << l.near << ", Coolvane stable "
                    << l.coolvaneStable << ", display on " << l.displayOn << ", as the service saw it "
                    << l.displaySeenOn << "); last events: " << last
                    << "\nthe service's last lines:\n" << Tail(burst.Since(), 40)
                    << "\nthe module's trace, its end:\n" << Tail(ReadFile(laptop.Trace("modem.log")), 40);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("storm: %u events in %u bursts (%u resumes, %u service restarts), %.1f s, %u mismatches\n", raised, bursts,
              resumes, restarts, seconds, mismatches);
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
