/*
 * Keeps service records as registry keys, one key per service, and turns failure actions into and
 * out of their binary value. Loading and saving mirror each other over the same value names, so a
 * change to one side needs the same change on the other. Listing runs the loader on each subkey,
 * so a key the loader refuses is missing from the list too. The store itself holds only the
 * laptop's root path and opens the keys anew on each call. A value that is missing or too short
 * reads as nullopt, which becomes a default or, for the type and the image path, means there is no
 * service.
 */
#include "daemon/service_store.h"

#include <memory>

#include "protocol/registry_store.h"
#include "protocol/win32_codes.h"

namespace testbed::daemon {

namespace {

namespace fs = std::filesystem;
using namespace win32;
using registry::Key;
using registry::Status;

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";

// The bytes are returned whatever registry type the value has. A value of more than 1 MiB (1 << 20
// bytes) counts as absent, so callers can't tell the two apart.
std::optional<std::vector<std::uint8_t>> ReadRaw(const Key& key, const char* name) {
  registry::Value value;
  if (registry::QueryValue(key, name, value) != ERROR_SUCCESS) return std::nullopt;
  if (value.data.size() > (1u << 20)) return std::nullopt;
  return std::move(value.data);
}

// Puts the number together from little-endian bytes: 10 01 00 00 gives 0x110. Fewer than four
// bytes count as no value; bytes after the fourth are ignored.
std::optional<std::uint32_t> ReadDword(const Key& key, const char* name) {
  auto data = ReadRaw(key, name);
  if (!data || data->size() < 4) return std::nullopt;
  return static_cast<std::uint32_t>((*data)[0]) | (static_cast<std::uint32_t>((*data)[1]) << 8) |
         (static_cast<std::uint32_t>((*data)[2]) << 16) | (static_cast<std::uint32_t>((*data)[3]) << 24);
}

// Strips the NULs at the end, however many were stored, and keeps those inside the text. A value
// of nothing but NULs gives an empty string, which is not the same as nullopt for a missing value.
std::optional<std::string> ReadString(const Key& key, const char* name) {
  auto data = ReadRaw(key, name);
  if (!data) return std::nullopt;
  std::string s(data->begin(), data->end());
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

bool Write(const Key& key, const char* name, std::uint32_t type, std::vector<std::uint8_t> data) {
  return registry::SetValue(key.registryDir, key.dir, name, type, std::move(data)) == ERROR_SUCCESS;
}

bool WriteDword(const Key& key, const char* name, std::uint32_t v) {
  return Write(key, name, REG_DWORD,
               {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                static_cast<std::uint8_t>(v >> 24)});
}

// Stores the text with one terminating NUL, which ReadString takes off again.
bool WriteString(const Key& key, const char* name, const std::string& s, std::uint32_t type = REG_SZ) {
  std::vector<std::uint8_t> data(s.begin(), s.end());
  data.push_back(0);
  return Write(key, name, type, std::move(data));
}

bool WriteBinary(const Key& key, const char* name, const std::vector<std::uint8_t>& data) {
  return Write(key, name, REG_BINARY, data);
}

// The status is dropped because Save calls this for values that may not be there, and their
// absence must not make the save fail.
void DeleteValue(const Key& key, const char* name) { registry::DeleteValue(key.registryDir, key.dir, name); }

// Deletes the subkey `name` of `key` with everything under it.
Status DeleteKeyTree(const Key& key, const std::string& name) {
  Key sub;
  if (const Status r = registry::OpenKey(key, name, false, sub); r != ERROR_SUCCESS) return r;
  // The contents go first, then the key itself. Only the status of that last deletion is reported
  // to the caller.
  registry::DeleteTree(sub.registryDir, sub.dir);
  return registry::DeleteKey(sub.registryDir, sub.dir);
}

class RegistryServiceStore : public ServiceStore {
 public:
  explicit RegistryServiceStore(fs::path laptopRoot) : laptopRoot_(std::move(laptopRoot)) {}

  std::vector<std::string> List() override {
    std::vector<std::string> names;
    Key services;
    if (!Open(kServicesKey, services)) return names;
    std::vector<registry::SubKey> subKeys;
    if (registry::ListSubKeys(services.dir, subKeys) != ERROR_SUCCESS) return names;
    for (const registry::SubKey& sub : subKeys) {
      // Loading the full record serves as the filter here, so the rule for what counts as a
      // service stands in Load alone.
      if (Load(sub.name)) names.push_back(sub.name);
    }
    return names;
  }

  std::optional<ServiceRecord> Load(const std::string& name) override {
    Key key;
    if (!Open(std::string(kServicesKey) + "\\" + name, key)) return std::nullopt;
    auto type = ReadDword(key, "Type");
    auto image = ReadString(key, "ImagePath");
    // The mask covers 0x10 and 0x20 and ignores other bits: type 0x110 gives 0x10 and passes,
    // while a driver's type 1 gives 0 and is treated as no service.
    if (!type || !image || (*type & 0x30) == 0) return std::nullopt;
    ServiceRecord r;
    r.config.name = name;
    r.config.type = *type;
    r.config.imagePath = *image;
    // From here on a missing value gets a default instead of refusing the service: on demand for
    // the start, normal error control, the key's name as display name.
    r.config.start = ReadDword(key, "Start").value_or(3);
    r.config.errorControl = ReadDword(key, "ErrorControl").value_or(1);
    r.config.displayName = ReadString(key, "DisplayName").value_or(name);
    r.config.objectName = ReadString(key, "ObjectName").value_or("LocalSystem");
    r.deleteFlag = ReadDword(key, "DeleteFlag").value_or(0) != 0;
    if (auto image = ReadRaw(key, "FailureActions")) {
      // A value that does not decode leaves the failure actions empty; the service still loads.
      if (auto fa = DecodeFailureActions(*image)) r.failureActions = *fa;
    }
    // Both texts must be set after the decoding above, which assigns the whole failure record and
    // would wipe them.
    r.failureActions.rebootMsg = ReadString(key, "RebootMessage").value_or("");
    r.failureActions.command = ReadString(key, "FailureCommand").value_or("");
    for (int i = 0; i < static_cast<int>(wire::kMaxTriggers); ++i) {
      Key trigger;
      // The first missing number ends the reading, so with subkeys 0, 1 and 3 only the first two
      // are loaded.
      if (registry::OpenKey(key, "TriggerInfo\\" + std::to_string(i), false, trigger) != ERROR_SUCCESS) break;
      wire::TriggerRec t;
      t.type = ReadDword(trigger, "Type").value_or(0);
      t.action = ReadDword(trigger, "Action").value_or(0);
      // A GUID of another length is not copied, but the trigger is still kept.
      if (auto guid = ReadRaw(trigger, "GUID"); guid && guid->size() == 16) {
        std::copy(guid->begin(), guid->end(), t.subtype.begin());
      }
      for (int j = 0; j < static_cast<int>(wire::kMaxTriggerItems); ++j) {
        std::string dataName = "Data" + std::to_string(j);
        auto data = ReadRaw(trigger, dataName.c_str());
        // Data items follow the same rule as the triggers: numbered from 0, ending at the first
        // gap.
        if (!data) break;
        std::string typeName = "DataType" + std::to_string(j);
        t.items.push_back({ReadDword(trigger, typeName.c_str()).value_or(0), *data});
      }
      r.triggers.push_back(std::move(t));
    }
    return r;
  }

  bool Save(const ServiceRecord& r) override {
    const auto registryDir = registry::RegistryDir(laptopRoot_);
    Key k;
    if (!registryDir || registry::OpenOrCreateKey(registry::RootKey(*registryDir, registry::Root::LocalMachine),
                                                  std::string(kServicesKey) + "\\" + r.config.name, false,
                                                  k) != ERROR_SUCCESS) {
      return false;
    }
    // The first write that fails stops the later ones in this chain, but what was already written
    // stays. A false result can therefore leave a partly updated key.
    bool ok = WriteDword(k, "Type", r.config.type) && WriteDword(k, "Start", r.config.start) &&
              WriteDword(k, "ErrorControl", r.config.errorControl) &&
              WriteString(k, "ImagePath", r.config.imagePath, REG_EXPAND_SZ) &&
              WriteString(k, "DisplayName", r.config.displayName) &&
              WriteString(k, "ObjectName", r.config.objectName);
    if (r.deleteFlag) {
      ok = ok && WriteDword(k, "DeleteFlag", 1);
    } else {
      // The value is removed rather than set to 0; Load reads both as not marked.
      DeleteValue(k, "DeleteFlag");
    }
    // A reset period without actions is still worth storing; only when both are absent does the
    // value go.
    if (!r.failureActions.actions.empty() || r.failureActions.resetPeriod != 0) {
      ok = ok && WriteBinary(k, "FailureActions", EncodeFailureActions(r.failureActions));
    } else {
      DeleteValue(k, "FailureActions");
    }
    if (!r.failureActions.rebootMsg.empty()) ok = ok && WriteString(k, "RebootMessage", r.failureActions.rebootMsg);
    if (!r.failureActions.command.empty()) ok = ok && WriteString(k, "FailureCommand", r.failureActions.command);
    // Triggers are rewritten whole.
    DeleteKeyTree(k, "TriggerInfo");
    // Numbered from 0 without gaps, as Load expects. Without the deletion above, saving one
    // trigger over three would leave subkeys 1 and 2 behind, and Load would read them as current.
    for (std::size_t i = 0; i < r.triggers.size(); ++i) {
      const auto& t = r.triggers[i];
      Key trigger;
      if (registry::OpenOrCreateKey(k, "TriggerInfo\\" + std::to_string(i), false, trigger) != ERROR_SUCCESS) {
        return false;
      }
      ok = ok && WriteDword(trigger, "Type", t.type) && WriteDword(trigger, "Action", t.action) &&
           WriteBinary(trigger, "GUID", std::vector<std::uint8_t>(t.subtype.begin(), t.subtype.end()));
      for (std::size_t j = 0; j < t.items.size(); ++j) {
        std::string dataName = "Data" + std::to_string(j);
        std::string typeName = "DataType" + std::to_string(j);
        ok = ok && WriteBinary(trigger, dataName.c_str(), t.items[j].data) &&
             WriteDword(trigger, typeName.c_str(), t.items[j].dataType);
      }
    }
    return ok;
  }

  // Also false when there is no such service, since the key must open before it can be deleted.
  bool Remove(const std::string& name) override {
    Key services;
    if (!Open(kServicesKey, services)) return false;
    return DeleteKeyTree(services, name) == ERROR_SUCCESS;
  }

 private:
  // Opens an existing key of HKLM.
  bool Open(const std::string& path, Key& key) const {
    const auto registryDir = registry::RegistryDir(laptopRoot_);
    return registryDir && registry::OpenKey(registry::RootKey(*registryDir, registry::Root::LocalMachine), path,
                                            false, key) == ERROR_SUCCESS;
  }

  const fs::path laptopRoot_;
};

// Does no bounds check: the caller must make sure that four bytes exist from `at` on.
std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

std::unique_ptr<ServiceStore> MakeRegistryServiceStore(const std::filesystem::path& laptopRoot) {
  return std::make_unique<RegistryServiceStore>(laptopRoot);
}

std::vector<std::uint8_t> EncodeFailureActions(const wire::FailureActionsRec& f) {
  wire::Writer w;
  // The two zeros stand where the Windows structure has its message and command pointers; Save
  // stores those texts as values of their own. With two actions the image takes 20 + 2 * 8 = 36
  // bytes.
  w.U32(f.resetPeriod).U32(0).U32(0).U32(static_cast<std::uint32_t>(f.actions.size())).U32(20);
  for (const auto& a : f.actions) w.U32(a.type).U32(a.delay);
  return w.Take();
}

std::optional<wire::FailureActionsRec> DecodeFailureActions(const std::vector<std::uint8_t>& b) {
  if (b.size() < 20) return std::nullopt;
  wire::FailureActionsRec f;
  f.resetPeriod = U32At(b, 0);
  std::uint32_t count = U32At(b, 12);
  std::uint32_t offset = U32At(b, 16);
  // With no actions the offset does not matter, so it is not checked and the reset period alone is
  // returned.
  if (count == 0) return f;
  // The offset is compared with the size before the subtraction, which is unsigned and would wrap
  // around. Dividing the remaining bytes avoids overflow in a product with the count: 36 bytes and
  // offset 20 leave 16 / 8 = 2 actions, so a count of 3 is refused.
  if (count > wire::kMaxFailureActions || offset < 20 || offset > b.size() ||
      (b.size() - offset) / 8 < count) {
    return std::nullopt;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    f.actions.push_back({U32At(b, offset + 8 * i), U32At(b, offset + 8 * i + 4)});
  }
  return f;
}

}  // namespace testbed::daemon
