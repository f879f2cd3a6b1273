/*
 * Carries out AT lines and device-service requests against one modem state kept under a root
 * directory, letting fault rules step in first. ExecuteAt serves AT channels and Request serves
 * the device services; both hold mutex_, look up a rule, run the command through RunAt or a binary
 * handler, and end in Trace. Trace writes the trace line and then stores the state if saveDue_ was
 * set on the way. RunAt, Trace, Save, FollowSensor and RestartingLocked do not lock, so their
 * callers must hold mutex_. A restart is no more than a deadline in the state: until it passes,
 * commands are traced but not carried out.
 */
#include "modem/modem.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include "protocol/ini.h"
#include "protocol/layout.h"
#include "protocol/text.h"
#include "protocol/timescale.h"
#include "modem/at_gnss.h"
#include "modem/at_interpreter.h"
#include "modem/at_usb_mode.h"
#include "modem/band_dpr.h"
#include "modem/modem_trace.h"

namespace testbed::modem {

namespace fs = std::filesystem;

namespace {

std::string_view ChannelName(Channel channel) {
  switch (channel) {
    case Channel::Com: return "com";
    case Channel::Tunnel: return "tunnel";
    case Channel::Maker: return "maker";
  }
  return "com";
}

FaultChannel ToFaultChannel(Channel channel) {
  switch (channel) {
    case Channel::Com: return FaultChannel::Com;
    case Channel::Tunnel: return FaultChannel::Tunnel;
    case Channel::Maker: return FaultChannel::Maker;
  }
  return FaultChannel::Com;
}

// The command text a fault pattern is matched against: the line without its line end.
std::string_view CommandText(std::string_view line) {
  // Strips only the end, so "AT\r\n" becomes "AT" while leading blanks stay and have to be covered
  // by the pattern. NUL and space are removed as well, in any mixture.
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == '\0' || line.back() == ' ')) {
    line.remove_suffix(1);
  }
  return line;
}

// Makes a binary completion readable in the trace: status 0 with the bytes 01 ab gives
// "status=0x00000000 data=01ab". At most 64 bytes are shown; 100 bytes give 128 hex digits and
// then "...(100 bytes)".
std::string BinaryAnswerText(uint32_t status, const std::vector<uint8_t>& data) {
  static constexpr char kHex[] = "0123456789abcdef";
  char head[40];
  std::snprintf(head, sizeof head, "status=0x%08x data=", status);
  std::string out = head;
  const size_t shown = std::min<size_t>(data.size(), 64);
  for (size_t i = 0; i < shown; ++i) {
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 0xf];
  }
  if (shown < data.size()) out += "...(" + std::to_string(data.size()) + " bytes)";
  return out;
}

}  // namespace

// Callers in one process that name the same root share one Modem, and with it one lock and one
// state. The list holds weak pointers, so it does not keep a modem alive: once the last user lets
// go, the next call builds a new one from the stored files.
std::shared_ptr<Modem> Modem::ForLaptop(const fs::path& root) {
  static std::mutex mutex;
  static std::vector<std::pair<fs::path, std::weak_ptr<Modem>>> modems;
  // Held through the construction as well, so two threads asking for a new root at once cannot
  // each build a modem for it.
  std::lock_guard lock(mutex);
  std::error_code ec;
  // Resolves links and relative parts so that different spellings of a directory give one key. If
  // that fails, the path is only tidied as text.
  fs::path key = fs::weakly_canonical(root, ec);
  if (ec) key = root.lexically_normal();
  for (auto& [path, weak] : modems) {
    if (path == key) {
      if (auto modem = weak.lock()) return modem;
    }
  }
  auto modem = std::make_shared<Modem>(root);
  // Also removes the dead entry for this same key, if there was one, before the new one is added.
  std::erase_if(modems, [](const auto& entry) { return entry.second.expired(); });
  modems.emplace_back(key, modem);
  return modem;
}

// An empty clock means the system clock, and a time scale of zero or less means the testbed's own.
// Since options.root is moved from, the later initialisers read root_, so root_ must stay declared
// ahead of config_ and faults_: members are initialised in declaration order.
Modem::Modem(Options options)
    : root_(std::move(options.root)),
      now_(options.now ? std::move(options.now) : Clock([] { return std::chrono::system_clock::now(); })),
      scale_(options.timeScale > 0 ? options.timeScale : testbed::TimeScale()),
      config_(ModuleConfig::Load(root_)),
      faults_(layout::FaultRulesFile(root_), layout::FaultsUsedFile(root_)) {
  state_ = LoadModemState(root_, stateProblems_);
}

std::vector<std::string> Modem::Problems() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> all = config_.problems;
  all.insert(all.end(), stateProblems_.begin(), stateProblems_.end());
  return all;
}

// Reads config_ without the lock, as OffersService does. That holds only as long as nothing
// changes config_ after construction.
std::vector<std::string> Modem::OfferedServices() const {
  std::vector<std::string> ids;
  for (Service s : config_.services) ids.emplace_back(ServiceId(s));
  return ids;
}

bool Modem::OffersService(std::string_view serviceId) const {
  Service s;
  return ServiceFromId(serviceId, s) && config_.Offers(s);
}

int64_t Modem::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now_().time_since_epoch()).count();
}

// Zero means no restart was asked for. The deadline itself is already outside the restart: with
// 5000 stored, the modem is restarting at 4999 and ready at 5000. The old value may stay in the
// state afterwards, so test through this method and not for a non-zero field.
bool Modem::RestartingLocked() const { return state_.restartUntilMs != 0 && NowMs() < state_.restartUntilMs; }

bool Modem::Restarting() const {
  std::lock_guard lock(mutex_);
  return RestartingLocked();
}

std::chrono::milliseconds Modem::RestartLeft() const {
  std::lock_guard lock(mutex_);
  return std::chrono::milliseconds(RestartingLocked() ? state_.restartUntilMs - NowMs() : 0);
}

bool Modem::EchoOn() const {
  std::lock_guard lock(mutex_);
  return state_.echo;
}

bool Modem::ComPortsPresent() {
  std::lock_guard lock(mutex_);
  // No timer carries out a planned USB switch. It is applied when somebody asks, so this query can
  // change the state and has to store it before answering.
  if (ApplyDueUsbSwitch(state_.usb, NowMs())) Save();
  return state_.usb.ComPortsPresent();
}

std::optional<std::chrono::system_clock::time_point> Modem::UsbSwitchDue() const {
  std::lock_guard lock(mutex_);
  // Zero stands for no switch planned. Otherwise the stored value is milliseconds since the epoch
  // of the system clock.
  if (state_.usb.switchAtMs == 0) return std::nullopt;
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(state_.usb.switchAtMs));
}

// The listener is called from ReloadState, Reset and RunAt while mutex_ is held, so it must not
// wait for a thread that needs this modem. It carries no data; the listener's owner has to ask for
// the new time later.
void Modem::SetUsbSwitchListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  usbListener_ = std::move(listener);
}

void Modem::SetObjectNear(bool near) {
  std::lock_guard lock(mutex_);
  // The sensor value is inverted: 0 means an object is near, 1 means none is. FollowSensor uses
  // the same mapping.
  const int sensor = near ? 0 : 1;
  if (state_.sensor == sensor) return;
  state_.sensor = sensor;
  Save();
}

ModemState Modem::Snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// Takes over a state that was changed on disk, except for what belongs to the running session: the
// open channels and the radio session are carried across. Both must be taken out before state_ is
// overwritten.
void Modem::ReloadState() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> problems;
  auto channels = std::move(state_.openChannels);
  const RadioSession session = state_.radio.session;
  // Ended on the old state, because the assignment that follows replaces the request's record.
  EndGnssRequest(state_.gnss);
  state_ = LoadModemState(root_, problems);
  state_.openChannels = std::move(channels);
  state_.radio.session = session;
  stateProblems_ = std::move(problems);
  interfaceChanged_ = true;
  // Called without checking for a difference, since the loaded state may have added, moved or
  // dropped a planned switch.
  if (usbListener_) usbListener_();
}

// Unlike ReloadState this also drops the open channels and the radio session, and it writes the
// default state to disk. The fault rules and the module configuration are not touched.
void Modem::Reset() {
  std::lock_guard lock(mutex_);
  EndGnssRequest(state_.gnss);
  state_ = ModemState{};
  stateProblems_.clear();
  Save();
  interfaceChanged_ = true;
  if (usbListener_) usbListener_();
}

// FaultRuleSet does no locking of its own, so the modem's lock keeps a rule change from running in
// the middle of a Match.
bool Modem::AddFaultRule(std::string_view line, std::string& error) {
  std::lock_guard lock(mutex_);
  return faults_.Add(line, error);
}

bool Modem::LoadFaultRules(std::string_view text) {
  std::lock_guard lock(mutex_);
  return faults_.Replace(text);
}

bool Modem::ClearFaultRules() {
  std::lock_guard lock(mutex_);
  return faults_.Clear();
}

Modem::FaultRuleList Modem::FaultRules() const {
  std::lock_guard lock(mutex_);
  FaultRuleList list;
  const auto& rules = faults_.Rules();
  // An empty limit means the rule applies without end. The index ties rule and count together, so
  // both have to be read under one lock.
  for (size_t i = 0; i < rules.size(); ++i) list.rules.push_back({rules[i].text, faults_.Used(i), rules[i].limit});
  list.ignored = faults_.Errors();
  return list;
}

void Modem::FollowSensor() {
  const auto driver = IniFile::Load(layout::DriverStateFile(root_));
  if (!driver) return;
  // The default -1 marks a missing entry. With no driver file, or with a value other than 0 or 1,
  // the sensor keeps what it had, for instance from SetObjectNear.
  const long long near = driver->GetInt("driver", "near", -1);
  if (near == 0 || near == 1) state_.sensor = near == 1 ? 0 : 1;
}

void Modem::Save() { SaveModemState(root_, state_, &written_); }

void Modem::Trace(std::string_view channel, std::string_view command, const std::optional<std::string>& answer,
                  std::string_view fault) {
  // Very long commands and answers (garbage sent to a port) are cut, so the trace stays readable.
  constexpr size_t kShown = 8192;
  auto cut = [](std::string_view text) {
    if (text.size() <= kShown) return std::string(text);
    return std::string(text.substr(0, kShown)) + "...(" + std::to_string(text.size()) + " bytes)";
  };
  std::optional<std::string> shown;
  // No answer and an empty answer stay different in the trace: nothing is passed on for the first,
  // an empty string for the second.
  if (answer) shown = cut(*answer);
  TraceEntry entry{now_(), std::string(channel), cut(command), shown, std::string(fault)};
  AppendTrace(layout::ModemTrace(root_), entry);
  // The trace line records the moment the command was carried out; the state it changed is
  // stored after it, still before the answer leaves.
  if (saveDue_) {
    saveDue_ = false;
    Save();
  }
}

AtReply Modem::ExecuteAt(Channel channel, std::string_view line) {
  std::lock_guard lock(mutex_);
  AtReply reply;
  // Tested before the rules, so a command sent during a restart gets no answer and does not use up
  // a rule's count.
  if (RestartingLocked()) {
    reply.fault = "restarting";
  } else {
    // The COM port has echoed the line itself while the echo is on.
    const bool portEchoed = channel == Channel::Com && state_.echo;
    reply = RunAt(line, faults_.Match(ToFaultChannel(channel), CommandText(line)), portEchoed);
  }
  // The trace shows text sent ahead and the answer as one string, in the order they go out.
  // Without such text reply.answer is passed as it is, which keeps "no answer" visible.
  if (reply.first.empty()) {
    Trace(ChannelName(channel), line, reply.answer, reply.fault);
  } else {
    Trace(ChannelName(channel), line, reply.first + reply.answer.value_or(std::string()), reply.fault);
  }
  return reply;
}

// Runs one AT line for both the COM path and the device services. Rules either return early, in
// which case the interpreter is not run and the state stays as it was, or they only add to the
// reply and let the command take effect. The caller has to call Trace afterwards, because a
// changed state is only marked here.
AtReply Modem::RunAt(std::string_view line, const std::optional<FaultRule>& rule, bool portEchoed) {
  AtReply reply;
  if (rule) {
    reply.fault = DescribeFaultAction(*rule);
    switch (rule->action) {
      case FaultAction::Answer: reply.answer = rule->answer; return reply;
      case FaultAction::Error: reply.answer = std::string(kAtError); return reply;
      // Passed on without applying scale_, unlike the restart time below. Nothing waits here, so
      // the lock is not held for the delay.
      case FaultAction::Delay: reply.delayMs = rule->value; break;  // then the normal answer
      case FaultAction::WrongRequestId: break;  // the device service completes with another id
      case FaultAction::Silent:
      case FaultAction::Fail:
      case FaultAction::NoCompletion: return reply;  // nothing on an AT port
      case FaultAction::Unsolicited: reply.first = rule->answer; break;
      case FaultAction::Echo:
        if (!portEchoed) reply.first = std::string(CommandText(line)) + "\r";
        break;
    }
  }
  // The driver's sensor value has to be in the state before the interpreter answers a command of
  // this kind. Longer lines are left out, which avoids converting large input to upper case just
  // for this test.
  if (line.size() < 64) {
    const std::string upper = testbed::ToUpperAscii(line);
    if (upper.find("BODYSARST") != std::string::npos) FollowSensor();
  }
  // The GNSS interpreter is asked first and returns nothing for a line that is not its own; only
  // then does the general one run. At most one of them supplies the outcome.
  std::optional<AtOutcome> gnss = InterpretGnss(config_, state_, root_, now_(), line);
  AtOutcome outcome = gnss ? std::move(*gnss) : InterpretAt(config_, state_, line);
  if (outcome.restart) {
    // Scaled and rounded to the nearest millisecond by the added 0.5: 15 ms at a scale of 0.5
    // gives 7.5, then 8.0, so 8.
    state_.restartUntilMs = NowMs() + static_cast<int64_t>(config_.restartMs * scale_ + 0.5);
    interfaceChanged_ = true;
    state_.radio.session = RadioSession{};  // test modes end with the restart
    EndGnssRequest(state_.gnss);
    state_.DropUnstoredNvmWrites();
    // Needs the deadline set above, because the USB switch is planned relative to the end of the
    // restart. The listener is told only if a switch is in fact pending.
    ScheduleUsbSwitch(state_.usb, state_.restartUntilMs);
    if (state_.usb.switchAtMs != 0 && usbListener_) usbListener_();
  }
  // A restart is stored even when the command reports no other change, since the deadline and the
  // dropped writes are changes too.
  if (outcome.changed || outcome.restart) saveDue_ = true;  // saved once the trace line is written
  reply.answer = std::move(outcome.answer);
  reply.stream = std::move(outcome.stream);
  return reply;
}

DeviceServiceResult Modem::Query(std::string_view serviceId, uint32_t cid, std::span<const uint8_t> payload) {
  return Request(false, serviceId, cid, payload);
}

DeviceServiceResult Modem::Set(std::string_view serviceId, uint32_t cid, std::span<const uint8_t> payload) {
  return Request(true, serviceId, cid, payload);
}

// Common path of Query and Set. The checks run in a fixed order: service, command id, size,
// restart, then fault rule. A request refused by one of the first four therefore uses up no rule,
// while a malformed AT request is refused only after the rule lookup and can still be counted.
DeviceServiceResult Modem::Request(bool set, std::string_view serviceId, uint32_t cid,
                                   std::span<const uint8_t> payload) {
  std::lock_guard lock(mutex_);
  DeviceServiceResult result;
  Service service;
  // The one exit that writes no trace line: the service does not exist for this module, so there
  // is no channel name to file it under.
  if (!ServiceFromId(serviceId, service) || !config_.Offers(service)) {
    result.offered = false;
    result.status = kStatusNotSupported;
    return result;
  }
  const std::string_view channel = ServiceName(service);
  const bool at = service == Service::AtTunnel || service == Service::MakerAt;

  std::optional<std::string> line;
  std::string command;
  if (service == Service::AtTunnel) {
    line = DecodeTunnelRequest(payload);
    // A malformed block leaves line empty, but its raw bytes still serve as the command text for
    // the trace and for rule patterns.
    command = line ? *line : std::string(payload.begin(), payload.end());
  } else if (service == Service::MakerAt) {
    line = DecodeMakerRequest(payload);
    command = std::string(payload.begin(), payload.end());
  } else {
    // NVM is decided first, so the command id only tells apart the two request kinds of the SAR
    // service.
    command = service == Service::Nvm      ? NvmRequestText(set, payload)
              : cid == kBandDprCommand ? BandDprRequestText(set, payload)
                                       : SarRequestText(set, payload);
  }

  // The exits from here on go through this lambda, so each is traced and a due save is done. It
  // reads result by reference at the time of the call, so status, data and completion must be set
  // before.
  auto finish = [&]() {
    std::optional<std::string> shown;
    // Without a completion the host receives nothing, so the trace shows no answer either.
    if (result.completion != Completion::None) {
      if (at && result.status == kStatusOk) {
        // The maker service puts a 4-byte length ahead of the text; it is skipped so that the
        // trace shows only the text. Data shorter than that, such as the empty data of a silent
        // rule, is shown from its start.
        const size_t skip = service == Service::MakerAt && result.data.size() >= 4 ? 4 : 0;
        shown = std::string(result.data.begin() + static_cast<std::ptrdiff_t>(skip), result.data.end());
      } else {
        shown = BinaryAnswerText(result.status, result.data);
      }
    }
    Trace(channel, command, shown, result.fault);
    return result;
  };

  if (cid != kDeviceServiceCommand && !(service == Service::MsSar && cid == kBandDprCommand)) {
    result.status = kStatusNotSupported;
    return finish();
  }
  if (payload.size() > kMaxDeviceServicePayload) {
    result.status = kStatusInvalidParameter;
    return finish();
  }
  if (RestartingLocked()) {
    result.completion = Completion::None;
    result.fault = "restarting";
    return finish();
  }

  const FaultChannel faultChannel = service == Service::MsSar      ? FaultChannel::Sar
                                    : service == Service::Nvm      ? FaultChannel::Nvm
                                    : service == Service::AtTunnel ? FaultChannel::Tunnel
                                                                   : FaultChannel::Maker;
  // A decoded line loses its CR LF first, so one pattern fits the same command on the tunnel, on
  // the maker service and on a COM port.
  const auto rule = faults_.Match(faultChannel, at && line ? CommandText(*line) : std::string_view(command));
  if (rule) {
    result.fault = DescribeFaultAction(*rule);
    // Fail and NoCompletion end the request before a handler runs, so the state stays unchanged.
    // With a wrong id or a delay the command still takes effect. The other actions depend on the
    // kind of service and are dealt with further down.
    switch (rule->action) {
      case FaultAction::Fail: result.status = rule->value; return finish();
      case FaultAction::NoCompletion: result.completion = Completion::None; return finish();
      case FaultAction::WrongRequestId: result.completion = Completion::WrongRequestId; break;
      case FaultAction::Delay: result.delayMs = rule->value; break;
      case FaultAction::Answer:
      case FaultAction::Error:
      case FaultAction::Silent:
      case FaultAction::Unsolicited:
      case FaultAction::Echo: break;
    }
  }

  if (at) {
    // The 2 makes room for the CR LF that a decoded tunnel line still carries.
    if (!line || line->size() > kMaxAtLine + 2) {
      result.status = kStatusInvalidParameter;
      return finish();
    }
    // No port has echoed anything on this path, so an echo rule adds the command line whatever the
    // modem's echo setting is.
    AtReply reply = RunAt(*line, rule, false);
    // A completion carries a single block of data, so text sent ahead is put in front of the
    // answer in the same block.
    if (!reply.first.empty()) reply.answer = reply.first + reply.answer.value_or(std::string());
    const std::string text = reply.answer.value_or(std::string());
    result.data = service == Service::MakerAt ? EncodeMakerAnswer(text)
                                              : std::vector<uint8_t>(text.begin(), text.end());
    // Encoding an empty text would give four bytes of length 0. When there was no answer at all,
    // the completion carries no data instead.
    if (service == Service::MakerAt && !reply.answer) result.data.clear();
    return finish();
  }

  if (rule && rule->action == FaultAction::Answer) {
    // The unescaped bytes of the rule become the payload as they stand, with no check that they
    // form a valid SAR or NVM answer.
    result.data.assign(rule->answer.begin(), rule->answer.end());
    return finish();
  }
  if (rule && rule->action == FaultAction::Error) {
    result.status = kStatusFailure;
    return finish();
  }
  // A silent binary service still completes, with success and no data; only nocompletion leaves
  // the host waiting. Unsolicited and echo rules for "any" channel pass this point and get the
  // normal answer.
  if (rule && rule->action == FaultAction::Silent) return finish();

  // The band command is given root_ and not state_, so it cannot change the modem state held here.
  // The SAR and NVM handlers work on state_ directly, under the lock.
  ServiceAnswer answer = service == Service::Nvm      ? HandleNvm(state_, set, payload)
                         : cid == kBandDprCommand ? HandleBandDpr(root_, set, payload)
                                                  : HandleSarConfig(state_, set, payload);
  if (answer.changed) saveDue_ = true;  // saved once the trace line is written
  result.status = answer.status;
  result.data = std::move(answer.data);
  return finish();
}

bool Modem::SetRadioLevel(std::string_view key, std::string_view value, std::string& error) {
  std::lock_guard lock(mutex_);
  // A refused key or value returns before the save, with the reason left in error.
  if (!state_.radio.overrides.Set(key, value, error)) return false;
  Save();
  return true;
}

void Modem::ResetRadioLevels() {
  std::lock_guard lock(mutex_);
  // Only the levels set through the testbed are dropped. Those from the laptop description are in
  // config_ and apply again.
  state_.radio.overrides = RadioLevels{};
  Save();
}

// Prints the two sources of levels separately and marks each line with its origin, because the
// same key can appear in both. The radio session and a running location request follow.
std::string Modem::DescribeRadio() const {
  std::lock_guard lock(mutex_);
  std::ostringstream out;
  out << "receive levels (dBm) and SNR (dB) of module " << config_.modelName
      << "; the most specific key applies, default level " << NumberText(kDefaultLevel) << ", SNR "
      << NumberText(kDefaultSnr) << "\n";
  for (const auto& line : config_.radio.Lines()) out << "  " << line << "  (laptop description)\n";
  for (const auto& line : state_.radio.overrides.Lines()) out << "  " << line << "  (testbed signal set)\n";
  out << state_.radio.session.Describe();
  // Zero means that no location request is running.
  if (state_.gnss.activeRequestId != 0) {
    out << "location request " << state_.gnss.activeRequestId << " running (its output goes on until it is stopped)\n";
  }
  return out.str();
}

// Builds the text under one lock, so its parts belong to the same moment. It calls
// RestartingLocked and not Restarting, because the lock is already held.
std::string Modem::Describe() const {
  std::lock_guard lock(mutex_);
  std::ostringstream out;
  const ModuleConfig& c = config_;
  const ModemState& s = state_;
  out << "module " << c.modelName << " \"" << c.modelText << "\" by " << c.manufacturer << "\n";
  out << "firmware " << c.firmware << ", hardware " << c.hardware << ", IMEI " << c.imei << ", serial " << c.serial << "\n";
  // Indexed by the enum values of the SIM state and the SIM kind, so both lists must follow the
  // order of those enums and grow with them; an extra value would read past the end.
  static const char* const kSim[] = {"ready", "PIN required", "PUK required", "absent"};
  static const char* const kKind[] = {"sim", "usim", "esim"};
  out << "SIM " << kSim[static_cast<int>(c.sim)] << " (" << kKind[static_cast<int>(c.simKind)] << "), ICCID " << c.iccid
      << ", IMSI " << c.imsi << ", active slot " << s.simSlot << "\n";
  out << "COM port " << (c.comPort > 0 ? "COM" + std::to_string(c.comPort) : std::string("none"));
  if (c.acmPort > 0) out << ", ACM port COM" << c.acmPort;
  out << "; device services:";
  for (Service sv : c.services) out << ' ' << ServiceName(sv);
  if (c.services.empty()) out << " none";
  out << "\n";
  if (RestartingLocked()) {
    out << "state: restarting (" << (s.restartUntilMs - NowMs()) << " ms left)\n";
  } else {
    out << "state: ready\n";
  }
  // Only this line depends on the model. The SAR configuration, the NVM item and the profiles
  // further down are printed in either case.
  if (!c.HasBodySar()) {
    out << "body-SAR: not offered by this model\n";
  } else {
    out << "body-SAR: enable " << int(s.Enable()) << ", on " << s.on << ", mode " << int(s.Mode()) << ", profile "
        << s.profile << ", sensor " << s.sensor << "\n";
  }
  // The back-off index shown here is the field "on" from the body-SAR line: one stored value seen
  // through two interfaces, so the two lines always agree.
  out << "SAR configuration: mode " << s.sarMode << ", back-off status " << s.sarBackoffStatus << ", back-off index "
      << s.on << "\n";
  out << "security access level " << s.accessLevel << "\n";
  out << "NVM item 0x103d0000 (" << kBodySarItemSize << " bytes): enable byte " << int(s.Enable()) << ", mode byte "
      << int(s.Mode()) << "\n";
  // The groups and the table lines are decoded from the raw item bytes in s.bodySar, so they show
  // what an NVM write left there and not a separate copy.
  for (size_t p = 0; p < kProfileCount; ++p) {
    const PowerGroup g3 = ReadGroup(s.bodySar, p, Group::Wcdma);
    const PowerGroup g4 = ReadGroup(s.bodySar, p, Group::Lte);
    out << "profile " << p << (p == s.profile ? " (selected)" : "") << " at offset " << ProfileOffset(p) << ": 3G rat "
        << int(g3.rat) << " flag " << int(g3.overrideFlag) << " rows " << g3.count << ", 4G rat " << int(g4.rat)
        << " flag " << int(g4.overrideFlag) << " rows " << g4.count << "\n";
    for (const auto& l : FormatTableLines(s.bodySar, p)) out << "  " << l << "\n";
  }
  // Problems from the module configuration come first and those from the stored state after them,
  // in the same order as Problems gives them.
  for (const auto& problem : c.problems) out << "problem: " << problem << "\n";
  for (const auto& problem : stateProblems_) out << "problem: " << problem << "\n";
  return out.str();
}

}  // namespace testbed::modem
