// Laptop events raised with the `testbed` command: display on, off or dimmed, suspend and
// resume, and the modem's network adapter arriving or going away. Each becomes a LaptopEvent
// that every module sees (the service control manager turns them into power events and trigger
// starts); the request is answered once the modules have handled it.
#include <mutex>

#include "protocol/ini.h"
#include "protocol/layout.h"
#include "protocol/text.h"
#include "daemon/module.h"
#include "protocol/win32_codes.h"

namespace testbed::daemon {

namespace {

// The modem's network adapter: the "Net" class device whose instance id begins with this.
constexpr std::string_view kAdapterPrefix = "USB\\VID_5A3D&PID_0D27";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

class LaptopModule : public Module {
 public:
  std::string_view Name() const override { return "laptop"; }
  std::vector<std::uint16_t> RequestTypes() const override {
    return {wire::kLaptopDisplay, wire::kLaptopSuspend, wire::kLaptopResume, wire::kLaptopAdapter,
            wire::kLaptopState};
  }
  void Start(Host& host) override { host_ = &host; }

  bool HandleRequest(const Request& request) override {
    wire::Reader r(request.message.payload);
    switch (request.message.type) {
      case wire::kLaptopDisplay: {
        std::uint32_t state = r.U32();
        if (!r.Done()) return false;
        if (state > 2) return request.Reply(win32::ERROR_INVALID_PARAMETER), true;
        {
          std::lock_guard lock(mutex_);
          display_ = state;
        }
        host_->Log("display " + std::to_string(state));
        host_->RaiseLaptopEvent({LaptopEvent::kDisplay, state, {}});
        request.Reply(0);
        return true;
      }
      case wire::kLaptopSuspend:
      case wire::kLaptopResume: {
        if (!r.Done()) return false;
        bool suspend = request.message.type == wire::kLaptopSuspend;
        {
          std::lock_guard lock(mutex_);
          suspended_ = suspend;
        }
        host_->Log(suspend ? "suspend" : "resume");
        host_->RaiseLaptopEvent({suspend ? LaptopEvent::kSuspend : LaptopEvent::kResume, 0, {}});
        request.Reply(0);
        return true;
      }
      case wire::kLaptopAdapter: {
        std::uint32_t present = r.U32();
        if (!r.Done()) return false;
        if (present > 1) return request.Reply(win32::ERROR_INVALID_PARAMETER), true;
        std::string instanceId;
        std::uint32_t rc = SetAdapterPresent(present == 1, instanceId);
        if (rc != 0) return request.Reply(rc), true;
        host_->Log(std::string("adapter ") + (present ? "arrival " : "removal ") + instanceId);
        host_->RaiseLaptopEvent({present ? LaptopEvent::kAdapterArrival : LaptopEvent::kAdapterRemoval, present,
                                 instanceId});
        request.Reply(0, wire::Writer().Str(instanceId).Take());
        return true;
      }
      case wire::kLaptopState: {
        if (!r.Done()) return false;
        std::lock_guard lock(mutex_);
        request.Reply(0, wire::Writer().U32(display_).U32(suspended_ ? 1 : 0).Take());
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // Sets present=1/0 on the adapter's section of devices/devices.ini.
  std::uint32_t SetAdapterPresent(bool present, std::string& instanceId) {
    std::lock_guard lock(mutex_);
    auto file = layout::DevicesFile(host_->Root());
    auto ini = IniFile::Load(file);
    if (!ini) return win32::ERROR_FILE_NOT_FOUND;
    for (const auto& section : ini->Sections()) {
      if (!StartsWithNoCase(section.name, "device.")) continue;
      std::string id = ini->GetOr(section.name, "instance_id", "");
      std::string cls = ini->GetOr(section.name, "class", "");
      if (!EqualsNoCase(cls, "Net") || !StartsWithNoCase(id, kAdapterPrefix)) continue;
      std::string sectionName = section.name;
      ini->Set(sectionName, "present", present ? "1" : "0");
      if (!ini->SaveAtomically(file)) return win32::ERROR_WRITE_FAULT;
      instanceId = id;
      return 0;
    }
    return win32::ERROR_NOT_FOUND;
  }

  Host* host_ = nullptr;
  std::mutex mutex_;
  std::uint32_t display_ = 1;
  bool suspended_ = false;
};

}  // namespace

TESTBEDD_MODULE(200, "laptop", [] { return std::make_unique<LaptopModule>(); });

}  // namespace testbed::daemon
