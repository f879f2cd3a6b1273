// Where the service control manager keeps its services: the laptop's registry, as Windows keeps
// them, under HKLM\SYSTEM\CurrentControlSet\Services\<name>:
//
//   Type          REG_DWORD    0x10 own process, 0x20 shared process
//   Start         REG_DWORD    2 automatic, 3 on demand, 4 disabled
//   ErrorControl  REG_DWORD
//   ImagePath     REG_EXPAND_SZ  the raw command line
//   DisplayName   REG_SZ
//   ObjectName    REG_SZ       the account ("LocalSystem" when none was given)
//   FailureActions REG_BINARY  u32 reset period (s), u32 0, u32 0, u32 action count,
//                              u32 20 (offset of the actions), then per action u32 type, u32 delay
//                              (ms): the self-relative SERVICE_FAILURE_ACTIONS image
//   RebootMessage, FailureCommand  REG_SZ (only when set)
//   DeleteFlag    REG_DWORD    1 while the service is marked for deletion
//   TriggerInfo\<n>  one subkey per start trigger (n = 0, 1, ...): Type, Action (REG_DWORD),
//                GUID (REG_BINARY, 16 bytes), Data<i> (REG_BINARY) and DataType<i> (REG_DWORD)
//                for its data items
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/scm_wire.h"

namespace testbed::daemon {

struct ServiceRecord {
  wire::ServiceConfigRec config;
  wire::FailureActionsRec failureActions;
  std::vector<wire::TriggerRec> triggers;
  bool deleteFlag = false;
};

class ServiceStore {
 public:
  virtual ~ServiceStore() = default;
  // Names of every service kept (keys with an ImagePath and a service type).
  virtual std::vector<std::string> List() = 0;
  virtual std::optional<ServiceRecord> Load(const std::string& name) = 0;
  // Writes the whole record (creating the key); false when the registry refused.
  virtual bool Save(const ServiceRecord& record) = 0;
  // Removes the service's key with everything under it.
  virtual bool Remove(const std::string& name) = 0;
};

// The store on the registry of the laptop folder `laptopRoot` (protocol/registry_store.h).
std::unique_ptr<ServiceStore> MakeRegistryServiceStore(const std::filesystem::path& laptopRoot);

// Encodes and decodes the FailureActions value (see above). Decoding refuses short images,
// counts the value cannot hold and offsets that point outside it.
std::vector<std::uint8_t> EncodeFailureActions(const wire::FailureActionsRec& actions);
std::optional<wire::FailureActionsRec> DecodeFailureActions(const std::vector<std::uint8_t>& image);

}  // namespace testbed::daemon
