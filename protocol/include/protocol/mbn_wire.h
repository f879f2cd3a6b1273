// Mobile Broadband messages between the platform layer and testbedd's Mobile Broadband module
// (type range 0x0300-0x03FF; framing and field encoding in wire.h). Interface and device-service
// ids travel as text: a GUID in braces, compared without regard to case.
//
// Requests (-> reply fields after the u32 status):
//   kMbnListInterfaces   (nothing) -> u32 n, n x string interface id (present interfaces)
//   kMbnInterfaceInfo    string interface -> InterfaceInfo, u8 lasting (1: the answer holds until
//                        the next interface, radio or interface-change event; 0: it may change
//                        without one, as while the module restarts)
//   kMbnSetRadio         string interface, u32 radio (0 off, 1 on), u32 request id -> (nothing);
//                        kEvMbnRadioStateChange and kEvMbnSetRadioComplete follow
//   kMbnListServices     string interface -> u32 n, n x (string service, u8 write, u8 read),
//                        u32 max command size, u32 max data size
//   kMbnServiceCall      string interface, string service, u32 op (ServiceOp), u32 command id,
//                        bytes data, u32 request id -> (nothing); the completion
//                        kEvMbnServiceComplete follows on this connection (unless a fault rule
//                        withholds it)
//   kMbnServiceState     string interface, string service -> u8 command session open,
//                        u8 data session open (sessions belong to the connection that opened them)
//   kMbnTestbedRadio     u32 which (0 software, 1 hardware), u32 radio -> (nothing)   [testbed command]
//   kMbnTestbedState     (nothing) -> u32 n, n x (string interface, string adapter instance id,
//                        u8 present, u32 hardware radio, u32 software radio)        [testbed command]
// Status codes: ERROR_DEVICE_NOT_CONNECTED (1167) for an interface that is not present,
// ERROR_NOT_SUPPORTED (50) for a service the interface does not offer, ERROR_INVALID_PARAMETER
// (87) for a bad value.
//
// Events (topic kTopicMbn, or to the requesting connection where said):
//   kEvMbnInterfaceArrival   string interface
//   kEvMbnInterfaceRemoval   string interface
//   kEvMbnRadioStateChange   string interface
//   kEvMbnSetRadioComplete   string interface, u32 request id, i32 status (to every subscriber,
//                            as every program learns of a software radio change; a change made
//                            with the testbed command carries an id with the top bit set)
//   kEvMbnServiceComplete    string interface, string service, u32 op, u32 request id,
//                            i32 status (HRESULT), u32 response id, bytes data (to the requester)
//   kEvMbnInterfaceChange    (nothing) what kMbnInterfaceInfo answers may have changed (a module
//                            restart began, its state was reset or read again); sent before the
//                            command that caused it is answered
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/wire.h"

namespace testbed::wire {

enum MbnMessageType : std::uint16_t {
  kMbnListInterfaces = 0x0300,
  kMbnInterfaceInfo = 0x0301,
  kMbnSetRadio = 0x0302,
  kMbnListServices = 0x0303,
  kMbnServiceCall = 0x0304,
  kMbnServiceState = 0x0305,
  kMbnTestbedRadio = 0x0310,
  kMbnTestbedState = 0x0311,

  kEvMbnInterfaceArrival = 0x0380,
  kEvMbnInterfaceRemoval = 0x0381,
  kEvMbnRadioStateChange = 0x0382,
  kEvMbnSetRadioComplete = 0x0383,
  kEvMbnServiceComplete = 0x0384,
  kEvMbnInterfaceChange = 0x0385,
};

inline constexpr std::uint32_t kTopicMbn = 0x300;

enum class ServiceOp : std::uint32_t {
  kQuerySupported = 1,
  kOpenCommandSession = 2,
  kCloseCommandSession = 3,
  kSet = 4,
  kQuery = 5,
  kOpenDataSession = 6,
  kCloseDataSession = 7,
  kWriteData = 8,
};
inline bool ValidServiceOp(std::uint32_t op) { return op >= 1 && op <= 8; }

// Everything an interface reports: ready state, capabilities, subscriber data, radio,
// registration and signal.
struct MbnInterfaceInfo {
  std::uint32_t readyState = 0;
  std::uint32_t cellularClass = 0, voiceClass = 0, dataClass = 0;
  std::string customDataClass;
  std::uint32_t gsmBandClass = 0, cdmaBandClass = 0;
  std::string customBandClass;
  std::uint32_t smsCaps = 0, controlCaps = 0;
  std::string deviceId, manufacturer, model, firmware;
  std::string subscriberId, simIccId;
  std::vector<std::string> telephoneNumbers;
  std::uint32_t hardwareRadio = 1, softwareRadio = 1;
  std::uint32_t registerState = 0, registerMode = 0;
  std::string providerId, providerName, roamingText;
  std::uint32_t availableDataClasses = 0, currentDataClass = 0, registrationError = 0, packetAttachError = 0;
  std::uint32_t signalStrength = 0, signalError = 0;
};

inline void Put(Writer& w, const MbnInterfaceInfo& i) {
  w.U32(i.readyState).U32(i.cellularClass).U32(i.voiceClass).U32(i.dataClass).Str(i.customDataClass);
  w.U32(i.gsmBandClass).U32(i.cdmaBandClass).Str(i.customBandClass).U32(i.smsCaps).U32(i.controlCaps);
  w.Str(i.deviceId).Str(i.manufacturer).Str(i.model).Str(i.firmware);
  w.Str(i.subscriberId).Str(i.simIccId).U32(static_cast<std::uint32_t>(i.telephoneNumbers.size()));
  for (const std::string& n : i.telephoneNumbers) w.Str(n);
  w.U32(i.hardwareRadio).U32(i.softwareRadio);
  w.U32(i.registerState).U32(i.registerMode).Str(i.providerId).Str(i.providerName).Str(i.roamingText);
  w.U32(i.availableDataClasses).U32(i.currentDataClass).U32(i.registrationError).U32(i.packetAttachError);
  w.U32(i.signalStrength).U32(i.signalError);
}

inline MbnInterfaceInfo GetInterfaceInfo(Reader& r) {
  MbnInterfaceInfo i;
  i.readyState = r.U32();
  i.cellularClass = r.U32();
  i.voiceClass = r.U32();
  i.dataClass = r.U32();
  i.customDataClass = r.Str();
  i.gsmBandClass = r.U32();
  i.cdmaBandClass = r.U32();
  i.customBandClass = r.Str();
  i.smsCaps = r.U32();
  i.controlCaps = r.U32();
  i.deviceId = r.Str();
  i.manufacturer = r.Str();
  i.model = r.Str();
  i.firmware = r.Str();
  i.subscriberId = r.Str();
  i.simIccId = r.Str();
  std::uint32_t numbers = r.Count(4);
  for (std::uint32_t k = 0; k < numbers && r.Ok(); ++k) i.telephoneNumbers.push_back(r.Str());
  i.hardwareRadio = r.U32();
  i.softwareRadio = r.U32();
  i.registerState = r.U32();
  i.registerMode = r.U32();
  i.providerId = r.Str();
  i.providerName = r.Str();
  i.roamingText = r.Str();
  i.availableDataClasses = r.U32();
  i.currentDataClass = r.U32();
  i.registrationError = r.U32();
  i.packetAttachError = r.U32();
  i.signalStrength = r.U32();
  i.signalError = r.U32();
  return i;
}

struct MbnServiceEntry {
  std::string id;
  bool dataWrite = false;
  bool dataRead = false;
};

}  // namespace testbed::wire
