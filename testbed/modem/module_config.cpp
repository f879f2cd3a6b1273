/*
 * Builds the description of the simulated module from an INI file, falling back to per-model
 * defaults. Load reads the file and hands it to FromIni, which picks the model, takes its Defaults
 * and then overrides them key by key. An unusable value does not stop the reading: the default
 * stays and a text is added to the problems list. Order matters in FromIni, because the serial is
 * derived from the final IMEI and the ACM port is checked against the COM port already read. The
 * service lookups translate between the enumerators, their ids and their short names.
 */
#include "modem/module_config.h"
#include "modem/at_text.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "protocol/layout.h"
#include "protocol/text.h"

namespace testbed::modem {

namespace {

// Refuses empty text, which all_of alone would accept. The cast is needed because isxdigit is
// undefined for negative char values.
bool AllHex(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}
// Accepts empty text, so callers that need content must check for it themselves. The double quote
// is refused along with control characters and bytes from 0x7f up.
bool Printable(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"'; });
}

// A code as the code command carries it: bytes written "0x" and two hex digits, comma separated.
bool ValidAccessCode(std::string_view s) {
  // Each round takes one four-character byte and then either ends or takes a comma. "0x35,0x38"
  // passes; "0x35," fails because after the comma the loop demands another byte, and a space after
  // a comma fails as well.
  if (s.empty()) return false;
  while (true) {
    if (s.size() < 4 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X') || !AllHex(s.substr(2, 2))) return false;
    s.remove_prefix(4);
    if (s.empty()) return true;
    if (s[0] != ',') return false;
    s.remove_prefix(1);
  }
}

// The lookups by id and by name search only this list, so a new service must be added here as well
// as to the switches in ServiceId and ServiceName.
constexpr Service kAllServices[] = {Service::MsSar, Service::Nvm, Service::AtTunnel, Service::MakerAt};

}  // namespace

std::string_view ServiceId(Service service) {
  switch (service) {
    case Service::MsSar: return kMsSarServiceId;
    case Service::Nvm: return kNvmServiceId;
    case Service::AtTunnel: return kAtTunnelServiceId;
    case Service::MakerAt: return kMakerAtServiceId;
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

std::string_view ServiceName(Service service) {
  switch (service) {
    case Service::MsSar: return "sar";
    case Service::Nvm: return "nvm";
    case Service::AtTunnel: return "tunnel";
    case Service::MakerAt: return "maker";
  }
  return {};
}

// On a miss the result is false and `service` keeps its old value, so callers must test the result
// before using it.
bool ServiceFromId(std::string_view id, Service& service) {
  for (Service s : kAllServices) {
    if (EqualsNoCase(id, ServiceId(s))) {
      service = s;
      return true;
    }
  }
  return false;
}

bool ServiceFromName(std::string_view name, Service& service) {
  for (Service s : kAllServices) {
    if (EqualsNoCase(name, ServiceName(s))) {
      service = s;
      return true;
    }
  }
  return false;
}

bool ModuleConfig::Offers(Service service) const {
  return std::find(services.begin(), services.end(), service) != services.end();
}

// Gives a complete configuration for the model: the shared identity values first, then what
// differs per model. Ports, SIM state, restart time and other members not set here keep the
// initial values from the struct.
ModuleConfig ModuleConfig::Defaults(ModelKind model) {
  ModuleConfig c;
  c.model = model;
  c.manufacturer = "Tessari";
  c.hardware = "V1.0";
  c.iccid = "89860118802136245678";
  c.imsi = "460011234567890";
  c.eid = "89049032004008882600012345678901";
  c.atr = "3B9F96801FC78031E073FE211B63F100AD830F9000C1";
  c.accessCode = "0x35,0x38,0x32,0x37,0x38,0x35,0x37,0x32";
  c.accessCode2 = "0x37,0x32,0x35,0x38,0x38,0x32,0x37,0x35,0x32,0x38,0x37,0x37,0x35,0x32,0x38";
  switch (model) {
    case ModelKind::K416:
      c.modelName = "K416";
      c.firmware = "52930.2100.00.01.15";
      c.imei = "864521041234568";
      // Only this model starts with all four services, and needsSecondCode keeps its initial false
      // here, unlike in the other cases.
      c.services = {Service::MsSar, Service::Nvm, Service::AtTunnel, Service::MakerAt};
      break;
    case ModelKind::K414:
      c.modelName = "K414";
      c.firmware = "33790.1100.00.02.07";
      c.imei = "359178064234595";
      c.services = {Service::AtTunnel, Service::MakerAt};
      c.needsSecondCode = true;
      break;
    case ModelKind::K412:
      c.modelName = "K412";
      c.firmware = "L0.0.00.00.03";
      c.imei = "354019076234519";
      c.services = {Service::AtTunnel, Service::MakerAt};
      c.needsSecondCode = true;
      break;
    case ModelKind::P270:
      c.modelName = "P270";
      c.firmware = "T77W968.F1.0.0.3.3.GC";
      c.imei = "352830077234528";
      // The test tool sends a P270's slot rows and receive lines to the module maker's service.
      c.services = {Service::AtTunnel, Service::MakerAt};
      c.needsSecondCode = true;
      break;
  }
  c.modelText = c.modelName + (model == ModelKind::P270 ? " HSPA+ Module" : " LTE Module");
  // The last eight IMEI digits make up the serial: 864521041234568 gives "TS41234568", the ten
  // characters that FromIni also demands of a configured serial.
  c.serial = "TS" + c.imei.substr(c.imei.size() - 8);
  return c;
}

ModuleConfig ModuleConfig::FromIni(const IniFile& ini) {
  constexpr std::string_view kSection = "module";
  std::vector<std::string> problems;
  ModelKind model = ModelKind::K416;
  const std::string modelKey = ini.GetOr(kSection, "model", "K416");
  if (EqualsNoCase(modelKey, "K412")) {
    model = ModelKind::K412;
  } else if (EqualsNoCase(modelKey, "K414")) {
    model = ModelKind::K414;
  } else if (EqualsNoCase(modelKey, "K416")) {
    model = ModelKind::K416;
  } else if (EqualsNoCase(modelKey, "P270")) {
    model = ModelKind::P270;
  } else {
    // The problem is held in a local list because the configuration it belongs to can be created
    // only once the model is known.
    problems.push_back("model '" + modelKey + "' is not K412, K414, K416 or P270; K416 assumed");
  }
  ModuleConfig c = Defaults(model);
  c.problems = std::move(problems);

  // Shared path for the text keys: a missing key leaves the field silently alone, a valid value
  // replaces it, and an invalid one leaves it and records a problem. The fields already hold the
  // model's defaults at this point.
  auto text = [&](std::string_view key, std::string& field, auto valid, std::string_view what) {
    const auto value = ini.Get(kSection, key);
    if (!value) return;
    if (valid(*value)) {
      field = *value;
    } else {
      c.problems.push_back(std::string(key) + " '" + *value + "' is not " + std::string(what) + "; default used");
    }
  };
  auto printable = [](std::string_view v) { return !v.empty() && v.size() <= 200 && Printable(v); };
  text("model_text", c.modelText, printable, "printable text");
  text("manufacturer", c.manufacturer, printable, "printable text");
  text("firmware", c.firmware, printable, "printable text");
  text("hardware", c.hardware, printable, "printable text");
  text("imei", c.imei, [](std::string_view v) { return v.size() == 15 && AllDigits(v); }, "15 digits");
  // Derived again because the IMEI may just have been replaced. It must come before the serial key
  // is read, or it would overwrite a configured serial. The substr start cannot underflow, as an
  // accepted IMEI has 15 characters.
  c.serial = "TS" + c.imei.substr(c.imei.size() - 8);
  text("serial", c.serial, [](std::string_view v) { return v.size() == 10 && Printable(v); }, "10 characters");
  text("iccid", c.iccid, [](std::string_view v) { return v.size() >= 18 && v.size() <= 22 && AllHex(v); }, "18 to 22 digits");
  text("imsi", c.imsi, [](std::string_view v) { return v.size() >= 6 && v.size() <= 15 && AllDigits(v); }, "6 to 15 digits");
  text("eid", c.eid, [](std::string_view v) { return v.size() == 32 && AllHex(v); }, "32 hex digits");
  // An even count keeps whole bytes, so "3B9F" passes and "3B9" does not; 80 digits allow up to 40
  // bytes.
  text("atr", c.atr, [](std::string_view v) { return v.size() % 2 == 0 && v.size() <= 80 && AllHex(v); }, "hex bytes");
  text("interface_id", c.interfaceId, printable, "printable text");
  text("access_code", c.accessCode, ValidAccessCode, "a list of 0xHH bytes");
  text("access_code2", c.accessCode2, ValidAccessCode, "a list of 0xHH bytes");
  // ValidAccessCode takes either case, so both codes are brought to one spelling here: "0X3A"
  // becomes "0x3a".
  c.accessCode = testbed::ToLowerAscii(c.accessCode);
  c.accessCode2 = testbed::ToLowerAscii(c.accessCode2);

  if (const auto port = ini.Get(kSection, "com_port")) {
    // The length is tested before stoi runs, which keeps a long digit string from throwing
    // out_of_range. "255" is taken and "256" is refused.
    if (AllDigits(*port) && port->size() <= 3 && std::stoi(*port) <= 255) {
      c.comPort = std::stoi(*port);
    } else {
      c.problems.push_back("com_port '" + *port + "' is not 0 to 255; no COM port");
    }
  }
  if (const auto port = ini.Get(kSection, "acm_port")) {
    // Needs comPort settled by the block above. Two ports may not share a number, except 0, which
    // means no port and may stand for both: with com_port 5, acm_port 5 is refused while 0 is
    // accepted.
    if (AllDigits(*port) && port->size() <= 3 && std::stoi(*port) <= 255 &&
        (std::stoi(*port) == 0 || std::stoi(*port) != c.comPort)) {
      c.acmPort = std::stoi(*port);
    } else {
      c.problems.push_back("acm_port '" + *port + "' is not 0 to 255 or is the COM port; no ACM port");
    }
  }
  if (const auto v = ini.Get(kSection, "sim")) {
    if (EqualsNoCase(*v, "ready")) c.sim = SimState::Ready;
    else if (EqualsNoCase(*v, "pin")) c.sim = SimState::Pin;
    else if (EqualsNoCase(*v, "puk")) c.sim = SimState::Puk;
    else if (EqualsNoCase(*v, "absent")) c.sim = SimState::Absent;
    else c.problems.push_back("sim '" + *v + "' is not ready, pin, puk or absent; ready used");
  }
  if (const auto v = ini.Get(kSection, "sim_type")) {
    if (EqualsNoCase(*v, "sim")) c.simKind = SimKind::Sim;
    else if (EqualsNoCase(*v, "usim")) c.simKind = SimKind::Usim;
    else if (EqualsNoCase(*v, "esim")) c.simKind = SimKind::Esim;
    else c.problems.push_back("sim_type '" + *v + "' is not sim, usim or esim; usim used");
  }
  if (const auto v = ini.Get(kSection, "sim_slots")) {
    if (*v == "1" || *v == "2") c.slot2Card = *v == "2";
    else c.problems.push_back("sim_slots '" + *v + "' is not 1 or 2; 1 used");
  }
  if (const auto v = ini.Get(kSection, "restart_ms")) {
    // Six digits at most, so the longest silence is 999999 ms and stoul cannot overflow.
    if (AllDigits(*v) && v->size() <= 6) c.restartMs = static_cast<unsigned>(std::stoul(*v));
    else c.problems.push_back("restart_ms '" + *v + "' is not a number of milliseconds; 3000 used");
  }
  // The list is gathered apart from c.services, so one unknown name leaves the model's defaults
  // whole instead of half replaced. Spaces around names are dropped and repeats are ignored: "sar,
  // nvm,sar" gives sar and nvm.
  if (const auto v = ini.Get(kSection, "services")) {
    std::vector<Service> services;
    bool ok = true;
    std::string_view rest = *v;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      std::string_view word = rest.substr(0, comma);
      while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
      while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
      Service s;
      // Empty words and "none" add nothing but are no error, so "none" alone yields an empty list
      // and a module that offers no service.
      if (word.empty() || EqualsNoCase(word, "none")) {
      } else if (ServiceFromName(word, s)) {
        if (std::find(services.begin(), services.end(), s) == services.end()) services.push_back(s);
      } else {
        ok = false;
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (ok) c.services = services;
    else c.problems.push_back("services '" + *v + "' names a service other than sar, nvm, tunnel, maker; defaults used");
  }
  // The radio reader gets the same problems list, so one list serves both sections.
  c.radio = ReadRadioSection(ini, c.problems);
  return c;
}

ModuleConfig ModuleConfig::Load(const std::filesystem::path& root) {
  const auto file = layout::LaptopDescription(root);
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened still yields a usable configuration; the caller learns of it only
  // through problems.
  if (!in) {
    ModuleConfig c = Defaults(ModelKind::K416);
    c.problems.push_back("no laptop description at " + file.string() + "; K416 assumed");
    return c;
  }
  std::ostringstream text;
  text << in.rdbuf();  // (an empty file sets the fail bit of `text`: nothing to copy)
  std::string why;
  const auto ini = IniFile::ParseChecked(text.str(), why);
  if (!ini) {
    ModuleConfig c = Defaults(ModelKind::K416);
    c.problems.push_back(file.string() + ": " + why + "; K416 assumed");
    return c;
  }
  return FromIni(*ini);
}

}  // namespace testbed::modem
