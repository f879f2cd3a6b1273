// The service control manager: services kept in the laptop's registry, their programs started
// and watched, controls relayed to their handlers, power events, failure actions and start
// triggers. Records what it does in <laptop>/trace/scm.log.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/module.h"
#include "daemon/service_process.h"
#include "daemon/service_store.h"
#include "daemon/timer_queue.h"
#include "protocol/scm_wire.h"

namespace testbed::daemon {

using GuidBytes = std::array<std::uint8_t, 16>;
// {6FE69556-704A-47A0-8F24-C28D936FDA47} and {CAC88484-7515-4C03-82E6-71A87ABAC361} in wire order.
inline constexpr GuidBytes kConsoleDisplayStateGuid = {0x56, 0x95, 0xE6, 0x6F, 0x4A, 0x70, 0xA0, 0x47,
                                                       0x8F, 0x24, 0xC2, 0x8D, 0x93, 0x6F, 0xDA, 0x47};
inline constexpr GuidBytes kNetInterfaceGuid = {0x84, 0x84, 0xC8, 0xCA, 0x15, 0x75, 0x03, 0x4C,
                                                0x82, 0xE6, 0x71, 0xA8, 0x7A, 0xBA, 0xC3, 0x61};

class ScmModule : public Module {
 public:
  explicit ScmModule(std::unique_ptr<ServiceStore> store = nullptr);
  ~ScmModule() override;

  std::string_view Name() const override { return "scm"; }
  std::vector<std::uint16_t> RequestTypes() const override;
  void Start(Host& host) override;
  void Stop() override;
  bool HandleRequest(const Request& request) override;
  void OnDisconnect(const ConnectionPtr& connection) override;
  // Display, suspend and resume reach the services' handlers; an adapter arrival fires the
  // device-interface triggers of the network-adapter class. Returns when every handler answered
  // (or its control timed out).
  void OnLaptopEvent(const LaptopEvent& event) override;

  // For other modules: fires the device-interface-arrival triggers of an interface class (starts
  // stopped services whose trigger matches, sends SERVICE_CONTROL_TRIGGEREVENT to running ones
  // that accept it). Returns once the controls were answered.
  void FireInterfaceArrival(const GuidBytes& interfaceClass);

 private:
  struct Service;
  struct PendingControl;
  using Done = std::function<void(std::uint32_t result)>;

  Service* FindLocked(const std::string& name);
  Service* FindByConnectionLocked(const ConnectionPtr& connection);
  // Starts the program; 0 or a Win32 error. `requester` (may be empty) gets its reply once the
  // dispatcher connected.
  std::uint32_t StartLocked(Service& service, std::vector<std::string> args, const Request* requester);
  // Sends a control to the service's handler; `done` gets the handler's result, or an error when
  // the service goes away or does not answer in time. False when it could not be sent (done is
  // then not called).
  bool SendControlLocked(Service& service, std::uint32_t control, std::uint32_t eventType,
                         const std::vector<std::uint8_t>& data, Done done);
  void OnProcessExit(const std::string& key, std::uint64_t generation, std::uint32_t exitCode);
  void ApplyFailureActionsLocked(Service& service);
  void RemoveLocked(const std::string& key);
  // Fails the pending controls of a service (all of them when key is empty); returns their
  // callbacks to run after the lock is released.
  std::vector<Done> TakePendingLocked(const std::string& key);
  struct Delivery {
    std::string key;
    std::uint32_t control, eventType;
    std::vector<std::uint8_t> data;
  };
  // Delivers controls to several services and waits for every answer (or time-out).
  void DeliverAndWait(const std::vector<Delivery>& deliveries);
  void Trace(const std::string& line);

  bool HandleCreate(const Request& request, wire::Reader& r);
  bool HandleStart(const Request& request, wire::Reader& r);
  bool HandleChangeConfig(const Request& request, wire::Reader& r);
  bool HandleControl(const Request& request, wire::Reader& r);
  bool HandleAttach(const Request& request, wire::Reader& r);
  bool HandleSetStatus(const Request& request, wire::Reader& r);
  bool HandleControlResult(const Request& request, wire::Reader& r);
  bool HandlePowerRegistration(const Request& request, wire::Reader& r, bool subscribe);

  std::unique_ptr<ServiceStore> store_;
  Host* host_ = nullptr;
  std::unique_ptr<TimerQueue> timers_;

  std::mutex mutex_;
  std::condition_variable cv_;  // watcher count and process exits
  bool stopping_ = false;
  bool timersStopped_ = false;
  std::map<std::string, std::unique_ptr<Service>> services_;  // key: lower-case name
  std::map<std::uint32_t, PendingControl> pending_;
  std::map<std::string, std::vector<std::string>> startArgs_;  // arguments of the last start
  std::uint32_t nextControlId_ = 1;
  std::uint32_t nextRegistrationId_ = 1;
  std::uint64_t nextGeneration_ = 1;
  int watchers_ = 0;
  std::uint32_t displayState_ = 1;
  std::mutex traceMutex_;
};

}  // namespace testbed::daemon
