#include "daemon/service_store.h"

#include <memory>

#include "plat/registry.h"

namespace testbed::daemon {

namespace {

using namespace plat;

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";

class Key {
 public:
  Key() = default;
  explicit Key(HKEY h) : h_(h) {}
  ~Key() {
    if (h_ != nullptr) RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* Out() { return &h_; }
  HKEY Get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

std::optional<std::vector<std::uint8_t>> ReadRaw(HKEY key, const char* name, DWORD& type) {
  DWORD size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  if (size > (1u << 20)) return std::nullopt;
  std::vector<std::uint8_t> data(size);
  if (RegQueryValueExA(key, name, nullptr, &type, data.empty() ? nullptr : data.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  data.resize(size);
  return data;
}

std::optional<DWORD> ReadDword(HKEY key, const char* name) {
  DWORD type = 0;
  auto data = ReadRaw(key, name, type);
  if (!data || data->size() < 4) return std::nullopt;
  return static_cast<DWORD>((*data)[0]) | (static_cast<DWORD>((*data)[1]) << 8) |
         (static_cast<DWORD>((*data)[2]) << 16) | (static_cast<DWORD>((*data)[3]) << 24);
}

std::optional<std::string> ReadString(HKEY key, const char* name) {
  DWORD type = 0;
  auto data = ReadRaw(key, name, type);
  if (!data) return std::nullopt;
  std::string s(data->begin(), data->end());
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

bool WriteDword(HKEY key, const char* name, DWORD v) {
  BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
  return RegSetValueExA(key, name, 0, REG_DWORD, b, 4) == ERROR_SUCCESS;
}

bool WriteString(HKEY key, const char* name, const std::string& s, DWORD type = REG_SZ) {
  return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(s.c_str()),
                        static_cast<DWORD>(s.size() + 1)) == ERROR_SUCCESS;
}

bool WriteBinary(HKEY key, const char* name, const std::vector<std::uint8_t>& data) {
  return RegSetValueExA(key, name, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
}

class RegistryServiceStore : public ServiceStore {
 public:
  std::vector<std::string> List() override {
    std::vector<std::string> names;
    Key services;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_READ, services.Out()) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
      char name[MAX_REG_KEY_NAME + 1];
      DWORD size = sizeof name;
      LSTATUS rc = RegEnumKeyExA(services.Get(), i, name, &size, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS) continue;
      std::string n(name, size);
      if (Load(n)) names.push_back(n);
    }
    return names;
  }

  std::optional<ServiceRecord> Load(const std::string& name) override {
    Key key;
    std::string path = std::string(kServicesKey) + "\\" + name;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS) return std::nullopt;
    auto type = ReadDword(key.Get(), "Type");
    auto image = ReadString(key.Get(), "ImagePath");
    if (!type || !image || (*type & 0x30) == 0) return std::nullopt;
    ServiceRecord r;
    r.config.name = name;
    r.config.type = *type;
    r.config.imagePath = *image;
    r.config.start = ReadDword(key.Get(), "Start").value_or(3);
    r.config.errorControl = ReadDword(key.Get(), "ErrorControl").value_or(1);
    r.config.displayName = ReadString(key.Get(), "DisplayName").value_or(name);
    r.config.objectName = ReadString(key.Get(), "ObjectName").value_or("LocalSystem");
    r.deleteFlag = ReadDword(key.Get(), "DeleteFlag").value_or(0) != 0;
    DWORD valueType = 0;
    if (auto image = ReadRaw(key.Get(), "FailureActions", valueType)) {
      if (auto fa = DecodeFailureActions(*image)) r.failureActions = *fa;
    }
    r.failureActions.rebootMsg = ReadString(key.Get(), "RebootMessage").value_or("");
    r.failureActions.command = ReadString(key.Get(), "FailureCommand").value_or("");
    for (int i = 0; i < static_cast<int>(wire::kMaxTriggers); ++i) {
      Key trigger;
      std::string sub = "TriggerInfo\\" + std::to_string(i);
      if (RegOpenKeyExA(key.Get(), sub.c_str(), 0, KEY_READ, trigger.Out()) != ERROR_SUCCESS) break;
      wire::TriggerRec t;
      t.type = ReadDword(trigger.Get(), "Type").value_or(0);
      t.action = ReadDword(trigger.Get(), "Action").value_or(0);
      if (auto guid = ReadRaw(trigger.Get(), "GUID", valueType); guid && guid->size() == 16) {
        std::copy(guid->begin(), guid->end(), t.subtype.begin());
      }
      for (int j = 0; j < static_cast<int>(wire::kMaxTriggerItems); ++j) {
        std::string dataName = "Data" + std::to_string(j);
        auto data = ReadRaw(trigger.Get(), dataName.c_str(), valueType);
        if (!data) break;
        std::string typeName = "DataType" + std::to_string(j);
        t.items.push_back({ReadDword(trigger.Get(), typeName.c_str()).value_or(0), *data});
      }
      r.triggers.push_back(std::move(t));
    }
    return r;
  }

  bool Save(const ServiceRecord& r) override {
    Key key;
    std::string path = std::string(kServicesKey) + "\\" + r.config.name;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(),
                        nullptr) != ERROR_SUCCESS) {
      return false;
    }
    HKEY k = key.Get();
    bool ok = WriteDword(k, "Type", r.config.type) && WriteDword(k, "Start", r.config.start) &&
              WriteDword(k, "ErrorControl", r.config.errorControl) &&
              WriteString(k, "ImagePath", r.config.imagePath, REG_EXPAND_SZ) &&
              WriteString(k, "DisplayName", r.config.displayName) &&
              WriteString(k, "ObjectName", r.config.objectName);
    if (r.deleteFlag) {
      ok = ok && WriteDword(k, "DeleteFlag", 1);
    } else {
      RegDeleteValueA(k, "DeleteFlag");
    }
    if (!r.failureActions.actions.empty() || r.failureActions.resetPeriod != 0) {
      ok = ok && WriteBinary(k, "FailureActions", EncodeFailureActions(r.failureActions));
    } else {
      RegDeleteValueA(k, "FailureActions");
    }
    if (!r.failureActions.rebootMsg.empty()) ok = ok && WriteString(k, "RebootMessage", r.failureActions.rebootMsg);
    if (!r.failureActions.command.empty()) ok = ok && WriteString(k, "FailureCommand", r.failureActions.command);
    // Triggers are rewritten whole.
    RegDeleteTreeA(k, "TriggerInfo");
    RegDeleteKeyA(k, "TriggerInfo");
    for (std::size_t i = 0; i < r.triggers.size(); ++i) {
      const auto& t = r.triggers[i];
      Key trigger;
      std::string sub = "TriggerInfo\\" + std::to_string(i);
      if (RegCreateKeyExA(k, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, trigger.Out(), nullptr) !=
          ERROR_SUCCESS) {
        return false;
      }
      ok = ok && WriteDword(trigger.Get(), "Type", t.type) && WriteDword(trigger.Get(), "Action", t.action) &&
           WriteBinary(trigger.Get(), "GUID", std::vector<std::uint8_t>(t.subtype.begin(), t.subtype.end()));
      for (std::size_t j = 0; j < t.items.size(); ++j) {
        std::string dataName = "Data" + std::to_string(j);
        std::string typeName = "DataType" + std::to_string(j);
        ok = ok && WriteBinary(trigger.Get(), dataName.c_str(), t.items[j].data) &&
             WriteDword(trigger.Get(), typeName.c_str(), t.items[j].dataType);
      }
    }
    return ok;
  }

  bool Remove(const std::string& name) override {
    Key services;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_ALL_ACCESS, services.Out()) != ERROR_SUCCESS) {
      return false;
    }
    RegDeleteTreeA(services.Get(), name.c_str());
    return RegDeleteKeyA(services.Get(), name.c_str()) == ERROR_SUCCESS;
  }
};

std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

std::unique_ptr<ServiceStore> MakeRegistryServiceStore() { return std::make_unique<RegistryServiceStore>(); }

std::vector<std::uint8_t> EncodeFailureActions(const wire::FailureActionsRec& f) {
  wire::Writer w;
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
  if (count == 0) return f;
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
