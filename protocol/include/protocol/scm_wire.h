// Service control manager records as they travel on the wire (see wire.h for the framing and
// the field encoding). Plain integers and strings, so both sides share them without the
// platform's Windows declarations.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/win32_codes.h"
#include "protocol/wire.h"

namespace testbed::wire {

// SERVICE_STATUS: u32 x 7 in this order.
struct ServiceStatusRec {
  std::uint32_t type = 0, state = 0, controlsAccepted = 0, win32ExitCode = 0, specificExitCode = 0,
                checkPoint = 0, waitHint = 0;
};
inline void Put(Writer& w, const ServiceStatusRec& s) {
  w.U32(s.type).U32(s.state).U32(s.controlsAccepted).U32(s.win32ExitCode).U32(s.specificExitCode)
      .U32(s.checkPoint).U32(s.waitHint);
}
inline ServiceStatusRec GetStatus(Reader& r) {
  ServiceStatusRec s;
  s.type = r.U32(); s.state = r.U32(); s.controlsAccepted = r.U32(); s.win32ExitCode = r.U32();
  s.specificExitCode = r.U32(); s.checkPoint = r.U32(); s.waitHint = r.U32();
  return s;
}

// A service's configuration: string name, string display name, u32 type, u32 start type,
// u32 error control, string image path (the raw command line), string account.
struct ServiceConfigRec {
  std::string name, displayName;
  std::uint32_t type = 0, start = 0, errorControl = 0;
  std::string imagePath, objectName;
};
inline void Put(Writer& w, const ServiceConfigRec& c) {
  w.Str(c.name).Str(c.displayName).U32(c.type).U32(c.start).U32(c.errorControl).Str(c.imagePath)
      .Str(c.objectName);
}
inline ServiceConfigRec GetConfig(Reader& r) {
  ServiceConfigRec c;
  c.name = r.Str(); c.displayName = r.Str(); c.type = r.U32(); c.start = r.U32();
  c.errorControl = r.U32(); c.imagePath = r.Str(); c.objectName = r.Str();
  return c;
}

// A change of a service's configuration (ChangeServiceConfig): u32 type, u32 start type, u32 error
// control, each kConfigUnchanged to keep it; then image path, display name and account, each a u8
// (1: changed) and a string.
inline constexpr std::uint32_t kConfigUnchanged = win32::SERVICE_NO_CHANGE;
struct ConfigChangeRec {
  std::uint32_t type = kConfigUnchanged, start = kConfigUnchanged, errorControl = kConfigUnchanged;
  bool hasImagePath = false, hasDisplayName = false, hasObjectName = false;
  std::string imagePath, displayName, objectName;
};
inline void Put(Writer& w, const ConfigChangeRec& c) {
  w.U32(c.type).U32(c.start).U32(c.errorControl);
  w.U8(c.hasImagePath ? 1 : 0).Str(c.imagePath);
  w.U8(c.hasDisplayName ? 1 : 0).Str(c.displayName);
  w.U8(c.hasObjectName ? 1 : 0).Str(c.objectName);
}
inline ConfigChangeRec GetConfigChange(Reader& r) {
  ConfigChangeRec c;
  c.type = r.U32(); c.start = r.U32(); c.errorControl = r.U32();
  c.hasImagePath = r.U8() != 0; c.imagePath = r.Str();
  c.hasDisplayName = r.U8() != 0; c.displayName = r.Str();
  c.hasObjectName = r.U8() != 0; c.objectName = r.Str();
  return c;
}

// Failure actions: u32 reset period (s), string reboot message, string command, u32 count,
// count x (u32 action type, u32 delay ms).
struct FailureActionsRec {
  std::uint32_t resetPeriod = 0;
  std::string rebootMsg, command;
  struct Action {
    std::uint32_t type = 0, delay = 0;
    bool operator==(const Action&) const = default;
  };
  std::vector<Action> actions;
  bool operator==(const FailureActionsRec&) const = default;
};
inline constexpr std::uint32_t kMaxFailureActions = 64;
inline void Put(Writer& w, const FailureActionsRec& f) {
  w.U32(f.resetPeriod).Str(f.rebootMsg).Str(f.command).U32(static_cast<std::uint32_t>(f.actions.size()));
  for (const auto& a : f.actions) w.U32(a.type).U32(a.delay);
}
inline FailureActionsRec GetFailureActions(Reader& r) {
  FailureActionsRec f;
  f.resetPeriod = r.U32(); f.rebootMsg = r.Str(); f.command = r.Str();
  std::uint32_t n = r.Count(8);
  if (n > kMaxFailureActions) r.Invalidate();
  for (std::uint32_t i = 0; i < n && r.Ok(); ++i) {
    FailureActionsRec::Action a;
    a.type = r.U32();
    a.delay = r.U32();
    f.actions.push_back(a);
  }
  return f;
}

// Start triggers: u32 count, count x (u32 type, u32 action, GUID subtype, u32 item count,
// items x (u32 data type, bytes data)).
struct TriggerRec {
  std::uint32_t type = 0, action = 0;
  std::array<std::uint8_t, 16> subtype{};
  struct Item {
    std::uint32_t dataType = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const Item&) const = default;
  };
  std::vector<Item> items;
  bool operator==(const TriggerRec&) const = default;
};
inline constexpr std::uint32_t kMaxTriggers = 64;
inline constexpr std::uint32_t kMaxTriggerItems = 64;
inline void Put(Writer& w, const std::vector<TriggerRec>& ts) {
  w.U32(static_cast<std::uint32_t>(ts.size()));
  for (const auto& t : ts) {
    w.U32(t.type).U32(t.action).Guid(t.subtype).U32(static_cast<std::uint32_t>(t.items.size()));
    for (const auto& i : t.items) w.U32(i.dataType).Bytes(i.data);
  }
}
inline std::vector<TriggerRec> GetTriggers(Reader& r) {
  std::vector<TriggerRec> ts;
  std::uint32_t n = r.Count(28);
  if (n > kMaxTriggers) r.Invalidate();
  for (std::uint32_t i = 0; i < n && r.Ok(); ++i) {
    TriggerRec t;
    t.type = r.U32();
    t.action = r.U32();
    t.subtype = r.Guid();
    std::uint32_t m = r.Count(8);
    if (m > kMaxTriggerItems) r.Invalidate();
    for (std::uint32_t j = 0; j < m && r.Ok(); ++j) {
      TriggerRec::Item item;
      item.dataType = r.U32();
      item.data = r.Bytes();
      t.items.push_back(std::move(item));
    }
    ts.push_back(std::move(t));
  }
  return ts;
}

}  // namespace testbed::wire
