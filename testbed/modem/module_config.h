// What kind of module the laptop carries and how it identifies itself: read from the [module]
// section of the laptop description (laptop.ini), with each model's defaults for missing keys.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "modem/radio_model.h"
#include "protocol/ini.h"

namespace testbed::modem {

enum class ModelKind { K412, K414, K416, P270 };

// MBIM device services a module may offer, each used with command 1.
enum class Service { MsSar, Nvm, AtTunnel, MakerAt };

inline constexpr std::string_view kMsSarServiceId = "{68223D04-9F6C-4E0F-822D-28441FB72340}";
inline constexpr std::string_view kNvmServiceId = "{e10ff51b-ac2d-4104-86f6-8d621b430189}";
inline constexpr std::string_view kAtTunnelServiceId = "{DA138C64-6515-4893-92B2-A1E1CA7C81CA}";
inline constexpr std::string_view kMakerAtServiceId = "{ffffffff-abca-4b11-a4e2-f2fc87f94488}";

std::string_view ServiceId(Service service);
std::string_view ServiceName(Service service);  // "sar", "nvm", "tunnel", "maker"
// The service an id names, compared without regard to case (braces required).
bool ServiceFromId(std::string_view id, Service& service);
bool ServiceFromName(std::string_view name, Service& service);

enum class SimState { Ready, Pin, Puk, Absent };
enum class SimKind { Sim, Usim, Esim };

struct ModuleConfig {
  ModelKind model = ModelKind::K416;
  std::string modelName;      // "K416"
  std::string modelText;      // what ATI7 and the interface capabilities report
  std::string manufacturer;
  std::string firmware;
  std::string hardware;
  std::string imei;           // 15 digits
  std::string serial;         // 10 characters
  std::string iccid;
  std::string imsi;
  std::string eid;            // 32 hex digits
  std::string atr;
  int comPort = 0;            // 0: no COM port
  int acmPort = 0;            // the second (ACM) COM port; 0: none
  std::string interfaceId;
  SimState sim = SimState::Ready;
  SimKind simKind = SimKind::Usim;
  bool slot2Card = false;
  std::string accessCode;     // "0x35,0x38,..." as the code command carries it
  std::string accessCode2;    // asked for by modules that answer the first code with result_cause 5
  bool needsSecondCode = false;
  unsigned restartMs = 3000;  // silence after AT+CFUN=15, in platform milliseconds
  std::vector<Service> services;
  RadioLevels radio;          // the [signal] section: receive levels and SNR on the test line
  // Keys that held unusable values (their defaults were used), one text each.
  std::vector<std::string> problems;

  bool Offers(Service service) const;
  bool HasBodySar() const { return model != ModelKind::P270; }

  static ModuleConfig Defaults(ModelKind model);
  static ModuleConfig FromIni(const IniFile& ini);
  // Reads <root>/laptop.ini; a missing file, or one that is no INI file, gives the K416 defaults
  // with a problem noted.
  static ModuleConfig Load(const std::filesystem::path& root);
};

}  // namespace testbed::modem
