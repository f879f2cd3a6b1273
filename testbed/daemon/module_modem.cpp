// The modem's owner in the daemon: while the daemon runs it alone reads and changes the modem's
// state and fault rules, holding modem/owner.lock. The `testbed` command's modem and faults
// sub-commands come here; each is carried out before its reply, so whatever a program sends the
// modem next already meets the change. The COM ports and the Mobile Broadband service share the
// same modem object.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "daemon/interface_change.h"
#include "daemon/module.h"
#include "modem/modem.h"
#include "modem/owner_lock.h"
#include "protocol/win32_codes.h"

namespace testbed::daemon {

namespace {

constexpr std::uint32_t kErrorWriteFault = win32::ERROR_WRITE_FAULT;  // a file could not be written
constexpr std::uint32_t kErrorInvalidParameter = win32::ERROR_INVALID_PARAMETER;  // a malformed fault rule

class ModemModule : public Module {
 public:
  std::string_view Name() const override { return "modem"; }
  std::vector<std::uint16_t> RequestTypes() const override {
    return {wire::kModemShow,  wire::kModemAt,    wire::kModemReset, wire::kModemReload,
            wire::kFaultsAdd, wire::kFaultsClear, wire::kFaultsLoad, wire::kFaultsList};
  }

  void Start(Host& host) override {
    host_ = &host;
    TakeOwnership();
    modem_ = modem::Modem::ForLaptop(host.Root());
  }

  // Connections still work while the modules stop, so the modem and its lock stay until the
  // module is destroyed, after the last connection closed (or with the process).
  void Stop() override {}

  bool HandleRequest(const Request& request) override {
    wire::Reader r(request.message.payload);
    wire::Writer w;
    switch (request.message.type) {
      case wire::kModemShow:
        if (!r.Done()) return false;
        request.Reply(0, w.Str(modem_->Describe()).Take());
        return true;
      case wire::kModemAt: {
        const std::string line = r.Str();
        if (!r.Done()) return false;
        const modem::AtReply reply = modem_->ExecuteAt(modem::Channel::Com, line);
        PublishInterfaceChange(*host_, *modem_);
        w.U8(reply.answer ? 1 : 0).Str(reply.answer.value_or(std::string())).Str(reply.fault);
        request.Reply(0, w.Take());
        return true;
      }
      case wire::kModemReset:
        if (!r.Done()) return false;
        modem_->Reset();
        PublishInterfaceChange(*host_, *modem_);
        host_->Log("modem: reset to its factory state");
        request.Reply(0);
        return true;
      case wire::kModemReload:
        if (!r.Done()) return false;
        modem_->ReloadState();
        PublishInterfaceChange(*host_, *modem_);
        for (const std::string& problem : modem_->Problems()) host_->Log("modem: " + problem);
        request.Reply(0);
        return true;
      case wire::kFaultsAdd: {
        const std::string rule = r.Str();
        if (!r.Done()) return false;
        std::string error;
        if (!modem::ParseFaultRule(rule, error)) {
          request.Reply(kErrorInvalidParameter);
          return true;
        }
        const bool written = modem_->AddFaultRule(rule, error);
        host_->Log("modem: fault rule added: " + rule + (written ? "" : " (" + error + ")"));
        request.Reply(written ? 0 : kErrorWriteFault);
        return true;
      }
      case wire::kFaultsClear:
        if (!r.Done()) return false;
        request.Reply(modem_->ClearFaultRules() ? 0 : kErrorWriteFault);
        host_->Log("modem: fault rules cleared");
        return true;
      case wire::kFaultsLoad: {
        const std::string text = r.Str();
        if (!r.Done()) return false;
        const bool written = modem_->LoadFaultRules(text);
        const auto list = modem_->FaultRules();
        host_->Log("modem: " + std::to_string(list.rules.size()) + " fault rules loaded");
        if (!written) {
          request.Reply(kErrorWriteFault);
          return true;
        }
        w.U32(static_cast<std::uint32_t>(list.ignored.size()));
        for (const auto& line : list.ignored) w.Str(line);
        request.Reply(0, w.Take());
        return true;
      }
      case wire::kFaultsList: {
        if (!r.Done()) return false;
        const auto list = modem_->FaultRules();
        w.U32(static_cast<std::uint32_t>(list.rules.size()));
        for (const auto& rule : list.rules) w.Str(rule.text).U32(rule.used).U32(rule.limit.value_or(0));
        w.U32(static_cast<std::uint32_t>(list.ignored.size()));
        for (const auto& line : list.ignored) w.Str(line);
        request.Reply(0, w.Take());
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // A `testbed` command working on the files while no daemon ran holds the lock for one command;
  // wait for it, but never forever.
  void TakeOwnership() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
      std::string error;
      switch (modem::OwnerLock::TryTake(host_->Root(), lock_, error)) {
        case modem::OwnerLock::Result::Taken: return;
        case modem::OwnerLock::Result::Failed:
          host_->Log("modem: " + error + "; serving the modem without its lock");
          return;
        case modem::OwnerLock::Result::Busy: break;
      }
      if (std::chrono::steady_clock::now() >= end) {
        host_->Log("modem: another program holds " + modem::OwnerLockFile(host_->Root()).string() +
                   "; serving the modem without its lock");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  Host* host_ = nullptr;
  std::unique_ptr<modem::OwnerLock> lock_;
  std::shared_ptr<modem::Modem> modem_;
};

}  // namespace

// Before the Mobile Broadband service (300) and the COM ports (350), which use the same modem.
TESTBEDD_MODULE(250, "modem", [] { return std::make_unique<ModemModule>(); });

}  // namespace testbed::daemon
