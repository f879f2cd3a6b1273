// The modem module as the testbed's daemon serves it: the AT interpreter behind the COM port and
// the AT device services, the Microsoft SAR and NVM device services, the stored state under
// <root>/modem/, the fault rules of <root>/faults.rules and the trace <root>/trace/modem.log.
// The object reads its files when it is made and afterwards only writes them: it owns them, so
// one object per laptop serves at a time (the daemon's while it runs; see OwnerLock).
// Thread-safe: every call takes one lock. The modem never sleeps; delays a fault rule asks for are
// returned to the caller, which waits them on the scaled platform clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modem/device_services.h"
#include "modem/fault_rules.h"
#include "modem/modem_state.h"
#include "modem/module_config.h"
#include "modem/output_stream.h"

namespace testbed::modem {

// Where an AT line arrived: the COM port, the chip maker's AT tunnel or the module maker's AT
// service.
enum class Channel { Com, Tunnel, Maker };

struct AtReply {
  std::optional<std::string> answer;  // nothing: the module stays silent
  uint32_t delayMs = 0;               // platform milliseconds to wait before answering (unscaled)
  std::string fault;                  // the fault applied, empty when none
  std::shared_ptr<OutputStream> stream = nullptr;  // output that follows the answer on the same COM port
  // What a fault rule sends ahead (unsolicited lines, the module's own echo): over COM before the
  // port's echo, over the device services at the start of the answer.
  std::string first;
};

enum class Completion {
  Normal,          // complete with `status` and `data`
  None,            // never complete
  WrongRequestId,  // complete, but carrying another request id
};

struct DeviceServiceResult {
  bool offered = true;   // false: the module has no such device service
  uint32_t status = kStatusOk;
  std::vector<uint8_t> data;
  Completion completion = Completion::Normal;
  uint32_t delayMs = 0;  // platform milliseconds to wait before completing (unscaled)
  std::string fault;
};

class Modem {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  struct Options {
    std::filesystem::path root;  // the laptop folder
    Clock now;                   // default: the system clock
    double timeScale = 0;        // default (0): TESTBED_TIME_SCALE (testbed::TimeScale)
  };

  explicit Modem(Options options);
  explicit Modem(const std::filesystem::path& root) : Modem(Options{root, {}, 0}) {}

  Modem(const Modem&) = delete;
  Modem& operator=(const Modem&) = delete;

  // The one modem object of a laptop folder in this process, made on first use, so that every
  // part of a daemon (COM ports, device services) shares its state, fault counts and lock.
  static std::shared_ptr<Modem> ForLaptop(const std::filesystem::path& root);

  const ModuleConfig& Config() const { return config_; }
  // Problems met reading the laptop description and the stored state.
  std::vector<std::string> Problems() const;

  // Device-service ids the module offers, as they are written.
  std::vector<std::string> OfferedServices() const;
  bool OffersService(std::string_view serviceId) const;

  DeviceServiceResult Query(std::string_view serviceId, uint32_t cid, std::span<const uint8_t> payload);
  DeviceServiceResult Set(std::string_view serviceId, uint32_t cid, std::span<const uint8_t> payload);

  // One AT command line (its CR, and for the tunnel its CR LF, may be included).
  AtReply ExecuteAt(Channel channel, std::string_view line);

  // True while the module restarts after AT+CFUN=15 (it answers nothing then).
  bool Restarting() const;
  // How long the restart under way still lasts (zero when none is).
  std::chrono::milliseconds RestartLeft() const;
  // True once after what the module's interface reports may have changed: a restart began, or the
  // state was reset or read again. The daemon tells the programs before it answers the command.
  bool TakeInterfaceChange() { return interfaceChanged_.exchange(false); }
  bool EchoOn() const;
  // Whether the USB function shows the module's COM ports now (a stored USB mode becomes due at
  // the end of the restart that follows it), and when the next change of that is due.
  bool ComPortsPresent();
  std::optional<std::chrono::system_clock::time_point> UsbSwitchDue() const;
  // Called (under the modem's lock: it must not call back) when a restart schedules a change of
  // the COM ports' presence, and when the state is reset or reloaded.
  void SetUsbSwitchListener(std::function<void()> listener);
  // The proximity state AT+BODYSARST? reports: 0 while an object is near, 1 otherwise. It follows
  // `near` of the laptop's driver state (driver/zqxpmdrv.ini) when that file has it, else this.
  void SetObjectNear(bool near);

  // The stored state read again from <root>/modem/, after its files were edited by hand; the open
  // SIM channels stay open.
  void ReloadState();
  // The module back to its factory state, stored.
  void Reset();

  // The fault rules in force (see FaultRuleSet): add one, take a whole rule text, clear them.
  // False when the rule is malformed (`error` says why) or the rule file cannot be written.
  bool AddFaultRule(std::string_view line, std::string& error);
  bool LoadFaultRules(std::string_view text);
  bool ClearFaultRules();
  struct FaultRuleUse {
    std::string text;
    uint32_t used = 0;
    std::optional<uint32_t> limit;
  };
  struct FaultRuleList {
    std::vector<FaultRuleUse> rules;
    std::vector<std::string> ignored;  // lines that are not rules, with their line numbers
  };
  FaultRuleList FaultRules() const;

  // The receive levels on the test line (see radio_model.h): one `key = value` set over the
  // laptop description's, stored with the state (false with `error` when it cannot be used); all
  // of them dropped again; and what `testbed signal` shows: the levels and the test modes.
  bool SetRadioLevel(std::string_view key, std::string_view value, std::string& error);
  void ResetRadioLevels();
  std::string DescribeRadio() const;

  ModemState Snapshot() const;
  // A readable summary: model, identity, services, body-SAR settings, both tables, NVM item.
  std::string Describe() const;

 private:
  DeviceServiceResult Request(bool set, std::string_view serviceId, uint32_t cid, std::span<const uint8_t> payload);
  // `portEchoed`: the COM port has already echoed the line (its echo is on).
  AtReply RunAt(std::string_view line, const std::optional<FaultRule>& rule, bool portEchoed);
  bool RestartingLocked() const;
  int64_t NowMs() const;
  void FollowSensor();
  void Save();
  void Trace(std::string_view channel, std::string_view command, const std::optional<std::string>& answer,
             std::string_view fault);

  mutable std::mutex mutex_;
  std::filesystem::path root_;
  Clock now_;
  double scale_;
  ModuleConfig config_;
  ModemState state_;
  bool saveDue_ = false;  // state_ changed by the command being carried out, not yet stored
  WrittenStateFiles written_;  // what the last save wrote, so the next writes only what changed
  std::vector<std::string> stateProblems_;
  FaultRuleSet faults_;
  std::function<void()> usbListener_;
  std::atomic<bool> interfaceChanged_{false};
};

}  // namespace testbed::modem
