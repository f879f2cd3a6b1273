// The Mobile Broadband service of the testbed laptop: the interface of the module's network
// adapter (present while the adapter is), its capabilities, subscriber data, radio and
// registration from the modem model, and its device services with command sessions and
// completions served by the modem model, fault rules included.
//
// Interface: the "Net" device of devices/devices.ini whose net_cfg_instance_id is the module's
// interface_id ([module] of laptop.ini), or else the first Net device of the module maker
// ("USB\VID_5A3D&"); its id is that GUID in braces. Sessions belong to the client connection
// that opened them and end with it.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "protocol/file_stamp.h"
#include "protocol/ini.h"
#include "protocol/layout.h"
#include "daemon/interface_change.h"
#include "daemon/module.h"
#include "daemon/timer_queue.h"
#include "modem/modem.h"
#include "protocol/mbn_wire.h"
#include "protocol/text.h"
#include "protocol/timescale.h"
#include "protocol/win32_codes.h"

namespace testbed::daemon {
namespace {

constexpr std::uint32_t kErrorNotSupported = win32::ERROR_NOT_SUPPORTED;
constexpr std::uint32_t kErrorInvalidParameter = win32::ERROR_INVALID_PARAMETER;
constexpr std::uint32_t kErrorDeviceNotConnected = win32::ERROR_DEVICE_NOT_CONNECTED;
constexpr std::uint32_t kErrorInvalidState = win32::ERROR_INVALID_STATE;  // a command without an open command session
constexpr std::uint32_t kMaxCommandSize = 8192;
constexpr std::uint32_t kMaxDataSize = 8192;
constexpr std::string_view kMakerAdapterPrefix = "USB\\VID_5A3D&";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

struct Adapter {
  std::string interfaceId;  // "{...}"
  std::string instanceId;
  bool present = false;
};

// Finds the module's network adapter in the laptop's device list.
std::optional<Adapter> ReadAdapter(const std::filesystem::path& root, const std::string& moduleInterfaceId) {
  auto devices = IniFile::Load(layout::DevicesFile(root));
  if (!devices) return std::nullopt;
  std::optional<Adapter> fallback;
  for (const IniFile::Section& section : devices->Sections()) {
    if (!StartsWithNoCase(section.name, "device.")) continue;
    if (!EqualsNoCase(devices->GetOr(section.name, "class", ""), "Net")) continue;
    Adapter a;
    a.instanceId = devices->GetOr(section.name, "instance_id", "");
    a.interfaceId = devices->GetOr(section.name, "net_cfg_instance_id", "");
    a.present = devices->GetInt(section.name, "present", 1) != 0;
    if (!moduleInterfaceId.empty() && EqualsNoCase(a.interfaceId, moduleInterfaceId)) return a;
    if (!fallback && StartsWithNoCase(a.instanceId, kMakerAdapterPrefix)) {
      if (a.interfaceId.empty()) a.interfaceId = moduleInterfaceId;
      if (!a.interfaceId.empty()) fallback = a;
    }
  }
  return fallback;
}

// A session key: interface and service ids in lower case.
using SessionKey = std::tuple<std::uint64_t, std::string, std::string>;

class MbnModule : public Module, public ModuleRestartListener {
 public:
  std::string_view Name() const override { return "mbn"; }
  std::vector<std::uint16_t> RequestTypes() const override {
    return {wire::kMbnListInterfaces, wire::kMbnInterfaceInfo, wire::kMbnSetRadio,       wire::kMbnListServices,
            wire::kMbnServiceCall,    wire::kMbnServiceState,  wire::kMbnTestbedRadio, wire::kMbnTestbedState};
  }

  void Start(Host& host) override {
    host_ = &host;
    modem_ = modem::Modem::ForLaptop(host.Root());  // the same object as the COM ports: one lock, one state
    for (const std::string& problem : modem_->Problems()) host.Log("mbn: modem: " + problem);
    auto laptop = IniFile::Load(layout::LaptopDescription(host.Root()));
    if (laptop) {
      std::lock_guard lock(mutex_);
      hardwareRadio_ = laptop->GetInt("module", "hardware_radio", 1) != 0 ? 1 : 0;
      softwareRadio_ = laptop->GetInt("module", "software_radio", 1) != 0 ? 1 : 0;
      providerId_ = laptop->GetOr("module", "provider_id", providerId_);
      providerName_ = laptop->GetOr("module", "provider_name", providerName_);
    }
    timers_ = std::make_unique<TimerQueue>();
    if (modem_->Restarting()) AnnounceArrivalAfterRestart();
  }

  void Stop() override {
    if (timers_) timers_->Stop();
  }

  bool HandleRequest(const Request& request) override {
    wire::Reader r(request.message.payload);
    switch (request.message.type) {
      case wire::kMbnListInterfaces: {
        if (!r.Done()) return false;
        wire::Writer w;
        auto adapter = CurrentAdapter();
        if (adapter && adapter->present) {
          w.U32(1).Str(adapter->interfaceId);
        } else {
          w.U32(0);
        }
        request.Reply(0, w.Take());
        return true;
      }
      case wire::kMbnInterfaceInfo: {
        std::string id = r.Str();
        if (!r.Done()) return false;
        if (!Present(id)) return request.Reply(kErrorDeviceNotConnected), true;
        // Whether the module restarts is looked at once: a restart ends without an event, so
        // what is answered during one does not last.
        const bool restarting = modem_->Restarting();
        wire::Writer w;
        wire::Put(w, Info(restarting));
        w.U8(restarting ? 0 : 1);
        request.Reply(0, w.Take());
        return true;
      }
      case wire::kMbnSetRadio: {
        std::string id = r.Str();
        std::uint32_t radio = r.U32();
        std::uint32_t requestId = r.U32();
        if (!r.Done()) return false;
        if (radio > 1) return request.Reply(kErrorInvalidParameter), true;
        if (!Present(id)) return request.Reply(kErrorDeviceNotConnected), true;
        {
          std::lock_guard lock(mutex_);
          softwareRadio_ = radio;
        }
        host_->Log("mbn: software radio " + std::string(radio ? "on" : "off") + " (request " +
                   std::to_string(requestId) + ")");
        // The change is told before the answer (what a program kept of the radio is stale from
        // now), its completion after it (a completion never overtakes its call).
        PublishRadioChange(id);
        request.Reply(0);
        PublishRadioComplete(id, requestId);
        return true;
      }
      case wire::kMbnListServices: {
        std::string id = r.Str();
        if (!r.Done()) return false;
        if (!Present(id)) return request.Reply(kErrorDeviceNotConnected), true;
        std::vector<std::string> services = modem_->OfferedServices();
        wire::Writer w;
        w.U32(static_cast<std::uint32_t>(services.size()));
        for (const std::string& s : services) w.Str(s).U8(0).U8(0);
        w.U32(kMaxCommandSize).U32(kMaxDataSize);
        request.Reply(0, w.Take());
        return true;
      }
      case wire::kMbnServiceCall:
        return ServiceCall(request, r);
      case wire::kMbnServiceState: {
        std::string id = r.Str();
        std::string service = r.Str();
        if (!r.Done()) return false;
        if (!Present(id)) return request.Reply(kErrorDeviceNotConnected), true;
        if (!modem_->OffersService(service)) return request.Reply(kErrorNotSupported), true;
        SessionKey key{request.connection->Serial(), testbed::ToLowerAscii(id), testbed::ToLowerAscii(service)};
        std::lock_guard lock(mutex_);
        request.Reply(0, wire::Writer().U8(commandSessions_.count(key) ? 1 : 0).U8(dataSessions_.count(key) ? 1 : 0).Take());
        return true;
      }
      case wire::kMbnTestbedRadio: {
        std::uint32_t which = r.U32();
        std::uint32_t radio = r.U32();
        if (!r.Done()) return false;
        if (which > 1 || radio > 1) return request.Reply(kErrorInvalidParameter), true;
        {
          std::lock_guard lock(mutex_);
          (which == 0 ? softwareRadio_ : hardwareRadio_) = radio;
        }
        host_->Log(std::string("mbn: ") + (which == 0 ? "software" : "hardware") + " radio " + (radio ? "on" : "off") +
                   " (testbed)");
        auto adapter = CurrentAdapter();
        const bool present = adapter && adapter->present;
        if (present) PublishRadioChange(adapter->interfaceId);
        request.Reply(0);
        if (present && which == 0) {
          // A software change made outside any program completes with an id of the service's own.
          PublishRadioComplete(adapter->interfaceId, NextServiceRequestId());
        }
        return true;
      }
      case wire::kMbnTestbedState: {
        if (!r.Done()) return false;
        auto adapter = CurrentAdapter();
        wire::Writer w;
        std::lock_guard lock(mutex_);
        if (adapter) {
          w.U32(1).Str(adapter->interfaceId).Str(adapter->instanceId).U8(adapter->present ? 1 : 0);
          w.U32(hardwareRadio_).U32(softwareRadio_);
        } else {
          w.U32(0);
        }
        request.Reply(0, w.Take());
        return true;
      }
      default:
        return false;
    }
  }

  void OnDisconnect(const ConnectionPtr& connection) override {
    std::lock_guard lock(mutex_);
    EraseSessions([&](const SessionKey& k) { return std::get<0>(k) == connection->Serial(); });
  }

  void OnLaptopEvent(const LaptopEvent& event) override {
    if (event.kind != LaptopEvent::kAdapterArrival && event.kind != LaptopEvent::kAdapterRemoval) return;
    auto adapter = CurrentAdapter();
    if (!adapter) return;
    if (!event.text.empty() && !EqualsNoCase(event.text, adapter->instanceId)) return;
    const bool arrival = event.kind == LaptopEvent::kAdapterArrival;
    // An adapter that comes back while the module restarts arrives with the module.
    if (arrival && modem_->Restarting()) return;
    AnnounceInterface(arrival, *adapter);
  }

  // A restart began: the interface goes, and arrives again when the module is ready.
  void OnModuleRestart() override {
    auto adapter = CurrentAdapter();
    if (adapter && adapter->present) AnnounceInterface(false, *adapter);
    AnnounceArrivalAfterRestart();
  }

 private:
  // The adapter as devices.ini describes it now. The file is parsed again only when it changed
  // (another file, size or time stamp), not at every request.
  std::optional<Adapter> CurrentAdapter() const {
    const FileStamp stamp = FileStamp::Of(layout::DevicesDir(host_->Root()) / "devices.ini");
    std::lock_guard lock(adapterMutex_);
    if (!adapterKnown_ || !(stamp == adapterStamp_) || !stamp.exists) {
      adapter_ = ReadAdapter(host_->Root(), modem_->Config().interfaceId);
      adapterStamp_ = stamp;
      adapterKnown_ = true;
    }
    return adapter_;
  }

  bool Present(const std::string& interfaceId) const {
    auto adapter = CurrentAdapter();
    return adapter && adapter->present && EqualsNoCase(adapter->interfaceId, interfaceId);
  }

  // Tells the programs of the interface's arrival or removal; a removed interface takes its
  // sessions with it.
  void AnnounceInterface(bool arrival, const Adapter& adapter) {
    if (!arrival) {
      std::lock_guard lock(mutex_);
      const std::string id = testbed::ToLowerAscii(adapter.interfaceId);
      EraseSessions([&](const SessionKey& k) { return std::get<1>(k) == id; });
    }
    host_->Log("mbn: interface " + std::string(arrival ? "arrival " : "removal ") + adapter.interfaceId);
    host_->Publish(wire::kTopicMbn, arrival ? wire::kEvMbnInterfaceArrival : wire::kEvMbnInterfaceRemoval,
                   wire::Writer().Str(adapter.interfaceId).Take());
  }

  // The interface arrives once the restart under way is over (and the adapter is still there).
  void AnnounceArrivalAfterRestart() {
    timers_->After(modem_->RestartLeft() + std::chrono::milliseconds(1), [this] {
      if (modem_->Restarting()) return AnnounceArrivalAfterRestart();
      auto adapter = CurrentAdapter();
      if (adapter && adapter->present) AnnounceInterface(true, *adapter);
    });
  }

  template <class Pred>
  void EraseSessions(Pred pred) {
    for (auto* sessions : {&commandSessions_, &dataSessions_}) {
      for (auto it = sessions->begin(); it != sessions->end();) {
        it = pred(*it) ? sessions->erase(it) : std::next(it);
      }
    }
  }

  std::uint32_t NextServiceRequestId() {
    std::uint32_t id = nextServiceRequestId_.fetch_add(1);
    return 0x80000000u | (id & 0x7FFFFFFFu);
  }

  void PublishRadioChange(const std::string& interfaceId) {
    host_->Publish(wire::kTopicMbn, wire::kEvMbnRadioStateChange, wire::Writer().Str(interfaceId).Take());
  }
  void PublishRadioComplete(const std::string& interfaceId, std::uint32_t requestId) {
    host_->Publish(wire::kTopicMbn, wire::kEvMbnSetRadioComplete,
                   wire::Writer().Str(interfaceId).U32(requestId).I32(0).Take());
  }

  wire::MbnInterfaceInfo Info(bool restarting) {
    const modem::ModuleConfig& config = modem_->Config();
    wire::MbnInterfaceInfo info;
    std::lock_guard lock(mutex_);
    const bool radioOn = hardwareRadio_ == 1 && softwareRadio_ == 1;
    switch (config.sim) {
      case modem::SimState::Ready: info.readyState = 1; break;   // initialised
      case modem::SimState::Absent: info.readyState = 2; break;  // SIM not inserted
      case modem::SimState::Pin: info.readyState = 6; break;     // device locked
      case modem::SimState::Puk: info.readyState = 7; break;     // device blocked
    }
    if (restarting) info.readyState = 0;  // off while the module restarts
    info.cellularClass = 1;                          // GSM family
    info.voiceClass = 1;                             // no voice
    const bool lte = config.model != modem::ModelKind::P270;
    info.dataClass = lte ? 0x3F : 0x1F;
    info.gsmBandClass = 0x3F;
    info.smsCaps = 0x3;
    info.controlCaps = 0x1;
    info.deviceId = config.imei;
    info.manufacturer = config.manufacturer;
    info.model = config.modelText;
    info.firmware = config.firmware;
    info.subscriberId = config.imsi;
    info.simIccId = config.iccid;
    info.hardwareRadio = hardwareRadio_;
    info.softwareRadio = softwareRadio_;
    const bool registered = radioOn && info.readyState == 1;
    info.registerState = registered ? 3 : 1;  // home, or deregistered
    info.registerMode = 1;                    // automatic
    if (registered) {
      info.providerId = providerId_;
      info.providerName = providerName_;
      info.currentDataClass = lte ? 0x20 : 0x8;
      info.signalStrength = 22;
    }
    info.availableDataClasses = info.dataClass;
    return info;
  }

  bool ServiceCall(const Request& request, wire::Reader& r) {
    std::string id = r.Str();
    std::string service = r.Str();
    std::uint32_t opValue = r.U32();
    std::uint32_t cid = r.U32();
    std::vector<std::uint8_t> data = r.Bytes();
    std::uint32_t requestId = r.U32();
    if (!r.Done()) return false;
    if (!wire::ValidServiceOp(opValue) || requestId == 0 || data.size() > kMaxCommandSize) {
      request.Reply(kErrorInvalidParameter);
      return true;
    }
    if (!Present(id)) return request.Reply(kErrorDeviceNotConnected), true;
    if (!modem_->OffersService(service)) return request.Reply(kErrorNotSupported), true;
    const auto op = static_cast<wire::ServiceOp>(opValue);
    const SessionKey key{request.connection->Serial(), testbed::ToLowerAscii(id), testbed::ToLowerAscii(service)};

    std::uint32_t status = 0;
    std::uint32_t completionId = requestId;
    std::vector<std::uint8_t> answer;
    std::uint32_t delayMs = 0;
    bool complete = true;
    std::uint32_t refused = 0;
    {
      std::lock_guard lock(mutex_);
      switch (op) {
        case wire::ServiceOp::kOpenCommandSession: commandSessions_.insert(key); break;
        case wire::ServiceOp::kCloseCommandSession: commandSessions_.erase(key); break;
        case wire::ServiceOp::kOpenDataSession: dataSessions_.insert(key); break;
        case wire::ServiceOp::kCloseDataSession: dataSessions_.erase(key); break;
        case wire::ServiceOp::kWriteData:
          if (!dataSessions_.count(key)) refused = kErrorInvalidState;
          break;
        case wire::ServiceOp::kSet:
        case wire::ServiceOp::kQuery:
          if (!commandSessions_.count(key)) refused = kErrorInvalidState;
          break;
        case wire::ServiceOp::kQuerySupported:
          modem::AppendLe32(answer, modem::kDeviceServiceCommand);
          break;
      }
    }
    if (refused != 0) return request.Reply(refused), true;
    if (op == wire::ServiceOp::kSet || op == wire::ServiceOp::kQuery) {
      modem::DeviceServiceResult result = op == wire::ServiceOp::kSet ? modem_->Set(service, cid, data)
                                                                      : modem_->Query(service, cid, data);
      PublishInterfaceChange(*host_, *modem_);
      if (!result.offered) return request.Reply(kErrorNotSupported), true;
      status = result.status;
      answer = std::move(result.data);
      delayMs = result.delayMs;
      if (result.completion == modem::Completion::None) complete = false;
      // Another request's id: never 0 and never the one asked for.
      if (result.completion == modem::Completion::WrongRequestId) completionId = requestId ^ 0x40000000u;
    }
    // The reply goes first, so a completion never overtakes the call that started it.
    request.Reply(0);
    if (!complete) {
      host_->Log("mbn: request " + std::to_string(requestId) + " left without completion");
      return true;
    }
    wire::Writer w;
    w.Str(id).Str(service).U32(opValue).U32(completionId).I32(static_cast<std::int32_t>(status)).U32(cid).Bytes(answer);
    std::vector<std::uint8_t> payload = w.Take();
    ConnectionPtr connection = request.connection;
    if (delayMs == 0) {
      connection->Event(wire::kEvMbnServiceComplete, payload);
    } else {
      timers_->After(Scaled(delayMs), [connection, payload] { connection->Event(wire::kEvMbnServiceComplete, payload); });
    }
    return true;
  }

  Host* host_ = nullptr;
  std::shared_ptr<modem::Modem> modem_;
  mutable std::mutex adapterMutex_;  // guards the parsed adapter and the stamp it was read at
  mutable bool adapterKnown_ = false;
  mutable FileStamp adapterStamp_;
  mutable std::optional<Adapter> adapter_;
  std::unique_ptr<TimerQueue> timers_;
  std::atomic<std::uint32_t> nextServiceRequestId_{1};
  mutable std::mutex mutex_;  // guards what follows
  std::uint32_t hardwareRadio_ = 1;
  std::uint32_t softwareRadio_ = 1;
  std::string providerId_ = "26201";
  std::string providerName_ = "Testbed Mobile";
  std::set<SessionKey> commandSessions_;
  std::set<SessionKey> dataSessions_;
};

}  // namespace

TESTBEDD_MODULE(300, "mbn", [] { return std::make_unique<MbnModule>(); });

}  // namespace testbed::daemon
