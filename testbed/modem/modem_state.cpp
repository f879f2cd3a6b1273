/*
 * Turns the module's state into two files and back: the body-SAR item as raw bytes, everything
 * else as ini text. Loading starts from a default-built state and overwrites only what reads well,
 * so a damaged entry costs that entry and adds a line to the problem list. Saving builds both
 * files whole from the state and replaces each by rename, skipping one that is still as the last
 * save left it. Every key the loader reads has to be written by the saver under the same section
 * and name, or the value is lost at the next load.
 */
#include "modem/modem_state.h"

#include <charconv>

#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "protocol/ini.h"
#include "protocol/layout.h"
#include "protocol/text.h"

namespace testbed::modem {

namespace fs = std::filesystem;

namespace {

constexpr char kP270Section[] = "p270_bodysar";

// The P270 slot tables: the switch and one "a,b,c,d" line per row; a row that cannot be read keeps
// its factory values.
void LoadP270SlotTables(const IniFile& ini, P270SlotTables& tables, std::vector<std::string>& problems) {
  // The value already in the tables serves as fallback, so the tables must come in holding usable
  // defaults.
  const long long on = ini.GetInt(kP270Section, "on", tables.on);
  if (on == 0 || on == 1) {
    tables.on = static_cast<uint32_t>(on);
  } else {
    problems.push_back("state p270_bodysar.on out of range; " + std::to_string(tables.on) + " used");
  }
  // A missing row is passed over in silence, while a malformed one is reported. A row is assigned
  // only after the whole text parsed, so it never mixes stored and factory values.
  auto row = [&](const std::string& key, P270Row& value) {
    const auto text = ini.Get(kP270Section, key);
    if (!text) return;
    if (const auto parsed = ParseP270Row(*text)) {
      value = *parsed;
    } else {
      problems.push_back("state p270_bodysar." + key + " is not four values 0..32767; factory values used");
    }
  };
  // Keys count from 1 and the arrays from 0: gprs1 is read into gprs[0]. SaveP270SlotTables uses
  // the same shift.
  for (size_t n = 0; n < kP270SlotCounts; ++n) {
    row("gprs" + std::to_string(n + 1), tables.gprs[n]);
    row("edge" + std::to_string(n + 1), tables.edge[n]);
  }
  row("wcdma", tables.wcdma);
}

void SaveP270SlotTables(IniFile& ini, const P270SlotTables& tables) {
  ini.Set(kP270Section, "on", std::to_string(tables.on));
  for (size_t n = 0; n < kP270SlotCounts; ++n) ini.Set(kP270Section, "gprs" + std::to_string(n + 1), P270RowText(tables.gprs[n]));
  for (size_t n = 0; n < kP270SlotCounts; ++n) ini.Set(kP270Section, "edge" + std::to_string(n + 1), P270RowText(tables.edge[n]));
  ini.Set(kP270Section, "wcdma", P270RowText(tables.wcdma));
}

}  // namespace

// This is not the same as a freshly built ModemState, which selects profile 0. The first two bytes
// and the tables go into the item file and the other two fields into the ini file, so a save
// afterwards touches both.
void ModemState::ClearBodySar() {
  bodySar[0] = 1;
  bodySar[1] = 0;
  for (size_t p = 0; p < kProfileCount; ++p) WriteDefaultTable(bodySar, p);
  on = 0;
  profile = 1;
}

fs::path BodySarItemFile(const fs::path& root) { return layout::ModemBodySarItemFile(root); }
fs::path StateFile(const fs::path& root) { return layout::ModemStateFile(root); }

// Problems are appended, so the caller's earlier entries stay. The two files are independent: an
// absent item file is no problem and does not stop the ini from being read, and without an ini the
// state returns with the item bytes loaded so far.
ModemState LoadModemState(const fs::path& root, std::vector<std::string>& problems) {
  ModemState state;
  {
    std::ifstream in(BodySarItemFile(root), std::ios::binary);
    if (in) {
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Only the exact size is accepted: bodySar has a fixed length, so a longer file would be
      // copied past its end and a shorter one would leave a mix of file and factory bytes.
      if (bytes.size() == kBodySarItemSize) {
        std::copy(bytes.begin(), bytes.end(), state.bodySar.begin());
      } else {
        problems.push_back(BodySarItemFile(root).string() + " holds " + std::to_string(bytes.size()) +
                           " bytes, not " + std::to_string(kBodySarItemSize) + "; factory contents used");
      }
    }
  }
  const auto ini = IniFile::Load(StateFile(root));
  if (!ini) return state;
  // Both limits are inclusive, and a value outside them is replaced, not clamped: profile=2 gives
  // the fallback 0 and a problem line, not 1. The fallback passes through the same check, so it
  // must lie within the limits too.
  auto number = [&](std::string_view section, std::string_view key, long long low, long long high,
                    long long fallback) -> long long {
    const long long v = ini->GetInt(section, key, fallback);
    if (v < low || v > high) {
      problems.push_back("state " + std::string(section) + "." + std::string(key) + " out of range; " +
                         std::to_string(fallback) + " used");
      return fallback;
    }
    return v;
  };
  state.on = static_cast<uint32_t>(number("bodysar", "on", 0, 255, state.on));
  state.profile = static_cast<uint32_t>(number("bodysar", "profile", 0, 1, state.profile));
  // The upper limit is the largest 32-bit value, so the cast to uint32_t cannot cut anything off.
  state.sarMode = static_cast<uint32_t>(number("sar", "mode", 0, 0xffffffffll, state.sarMode));
  state.sarBackoffStatus = static_cast<uint32_t>(number("sar", "backoff_status", 0, 1, state.sarBackoffStatus));
  state.accessLevel = static_cast<int>(number("security", "access_level", 0, 3, state.accessLevel));
  state.simSlot = static_cast<int>(number("sim", "slot", 1, 2, state.simSlot));
  state.simInitialised = static_cast<int>(number("sim", "initialised", 0, 1, state.simInitialised));
  state.simSwitchMode = static_cast<int>(number("sim", "switch_mode", 0, 9, state.simSwitchMode));
  state.mbipEnable = static_cast<int>(number("nvm", "mbip_enable", 0, 1, state.mbipEnable));
  // The range starts at -1 because that means no unstored write; 0 or 1 is the value
  // DropUnstoredNvmWrites puts back.
  state.mbipEnableStored = static_cast<int>(number("nvm", "mbip_enable_stored", -1, 1, state.mbipEnableStored));
  for (const IniFile::Section& section : ini->Sections()) {
    if (!EqualsNoCase(section.name, "power_table_unstored")) continue;
    for (const auto& [key, value] : section.entries) {
      // The entire text must be a number: an empty text, "12x" or " 12" gives -1. A negative
      // number may come through as itself, which the range check below rejects just the same.
      const auto whole = [](std::string_view text) {
        long long v = -1;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        return ec == std::errc() && end == text.data() + text.size() ? v : -1;
      };
      const size_t comma = value.find(',');
      const long long offset = whole(key);
      const long long stored = comma == std::string::npos ? -1 : whole(std::string_view(value).substr(0, comma));
      const long long written = comma == std::string::npos ? -1 : whole(std::string_view(value).substr(comma + 1));
      // Offsets 0 and 1 are the enable and mode bytes, not table bytes. The upper limit matters
      // because DropUnstoredNvmWrites indexes bodySar with these offsets unchecked. For example,
      // 40=10,20 means that byte 40 is stored as 10 and was last written as 20.
      if (offset < 2 || offset >= static_cast<long long>(kBodySarItemSize) || stored < 0 || stored > 255 ||
          written < 0 || written > 255) {
        problems.push_back("state power_table_unstored." + key + "=" + value + " is no offset=stored,written; left out");
        continue;
      }
      state.powerTableUnstored[static_cast<size_t>(offset)] = {static_cast<uint8_t>(stored),
                                                              static_cast<uint8_t>(written)};
    }
  }
  state.cfun = static_cast<int>(number("radio", "cfun", 0, 127, state.cfun));
  state.echo = number("radio", "echo", 0, 1, state.echo ? 1 : 0) != 0;
  state.sensor = static_cast<int>(number("sensor", "state", 0, 1, state.sensor));
  // A moment in UNIX milliseconds, taken as it stands even when it has already passed. The limit
  // of 2^50 is far beyond present dates, yet leaves ample room for adding to it in 64 bits.
  state.restartUntilMs = number("restart", "until_ms", 0, 1ll << 50, 0);
  LoadTasState(*ini, state.tas, problems);
  LoadNvmFieldStore(*ini, state.nvmFields, problems);
  for (const IniFile::Section& section : ini->Sections()) {
    if (!EqualsNoCase(section.name, "signal")) continue;
    for (const auto& [key, value] : section.entries) {
      std::string error;
      // The overrides check key and value themselves; a refused entry is reported and the
      // remaining ones are still tried.
      if (!state.radio.overrides.Set(key, value, error)) {
        problems.push_back("state signal." + key + ": " + error + "; left out");
      }
    }
    break;
  }
  LoadP270SlotTables(*ini, state.p270BodySar, problems);
  LoadTxPowerState(*ini, state.txPower, problems);
  LoadAntennaState(*ini, state.antenna, problems);
  state.gnss.lcsSwitch = static_cast<int>(number("gnss", "lcs_switch", 0, 1, state.gnss.lcsSwitch));
  state.gnss.nextRequestId = static_cast<int>(number("gnss", "next_request_id", 1, 999999, state.gnss.nextRequestId));
  state.usb.mode = static_cast<int>(number("usb", "mode", 1, 2, state.usb.mode));
  state.usb.pending = static_cast<int>(number("usb", "pending", 0, 2, state.usb.pending));
  // Unlike pending, this has no 0: some composition is always presented, whereas 0 in pending
  // means that no change is waiting.
  state.usb.presented = static_cast<int>(number("usb", "presented", 1, 2, state.usb.presented));
  state.usb.switchAtMs = number("usb", "switch_at_ms", 0, 1ll << 50, 0);
  return state;
}

namespace {

// `st` must describe the very file that received `contents`, since StillAsWritten later trusts the
// pair together.
void Remember(WrittenStateFiles::File& file, const std::string& contents, const struct stat& st) {
  file.known = true;
  file.contents = contents;
  file.device = static_cast<std::uint64_t>(st.st_dev);
  file.inode = static_cast<std::uint64_t>(st.st_ino);
  file.size = static_cast<std::int64_t>(st.st_size);
  file.modifiedSec = st.st_mtim.tv_sec;
  file.modifiedNsec = st.st_mtim.tv_nsec;
}

// The contents are compared first, so a changed state needs no file access to be recognised. A
// failing stat, as after the file was deleted, counts as changed and leads to a new write.
bool StillAsWritten(const fs::path& target, const WrittenStateFiles::File& file, const std::string& contents) {
  if (!file.known || file.contents != contents) return false;
  struct stat st {};
  return ::stat(target.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == file.device &&
         static_cast<std::uint64_t>(st.st_ino) == file.inode && st.st_size == file.size &&
         st.st_mtim.tv_sec == file.modifiedSec && st.st_mtim.tv_nsec == file.modifiedNsec;
}

// Writes `contents` to a file beside `target` and renames it over `target`.
bool Replace(const fs::path& target, const std::string& contents, WrittenStateFiles::File* file) {
  if (file != nullptr && StillAsWritten(target, *file, contents)) return true;
  // The temporary file lies in the target's own folder because rename cannot cross file systems.
  // The process id keeps two processes apart, but calls within one process share the name and must
  // not overlap for the same target.
  const fs::path temp = target.string() + ".tmp" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  // A write may take only part of the data: if 1000 of 2898 bytes were accepted, the next round
  // continues at byte 1000. An interrupted call is repeated, while any other error, or a write of
  // zero bytes, ends the loop as a failure.
  for (size_t done = 0; ok && done < contents.size();) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  struct stat st {};
  // Taken while the descriptor is open and after the last write, so size and modification time are
  // final; the rename keeps them and the inode, so they still match at the target. With `ok` as
  // the right operand, fstat and close run even after a failed write, and the descriptor does not
  // leak.
  ok = ::fstat(fd, &st) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    // Forgetting the record makes the next save write the file again instead of relying on it.
    if (file != nullptr) file->known = false;
    return false;
  }
  if (file != nullptr) Remember(*file, contents, st);
  return true;
}

}  // namespace

// The ini text is built from nothing, so keys and remarks added by hand do not survive a rewrite.
// Volatile fields such as openChannels and activeRequestId are left out and start at their
// defaults after a load.
bool SaveModemState(const fs::path& root, const ModemState& state, WrittenStateFiles* written) {
  IniFile ini;
  ini.Set("bodysar", "on", std::to_string(state.on));
  ini.Set("bodysar", "profile", std::to_string(state.profile));
  ini.Set("sar", "mode", std::to_string(state.sarMode));
  ini.Set("sar", "backoff_status", std::to_string(state.sarBackoffStatus));
  ini.Set("security", "access_level", std::to_string(state.accessLevel));
  ini.Set("sim", "slot", std::to_string(state.simSlot));
  ini.Set("sim", "initialised", std::to_string(state.simInitialised));
  ini.Set("sim", "switch_mode", std::to_string(state.simSwitchMode));
  ini.Set("nvm", "mbip_enable", std::to_string(state.mbipEnable));
  ini.Set("nvm", "mbip_enable_stored", std::to_string(state.mbipEnableStored));
  for (const auto& [offset, bytes] : state.powerTableUnstored) {
    ini.Set("power_table_unstored", std::to_string(offset),
            std::to_string(bytes.first) + "," + std::to_string(bytes.second));
  }
  ini.Set("radio", "cfun", std::to_string(state.cfun));
  ini.Set("radio", "echo", state.echo ? "1" : "0");
  ini.Set("sensor", "state", std::to_string(state.sensor));
  ini.Set("restart", "until_ms", std::to_string(state.restartUntilMs));
  SaveTasState(ini, state.tas);
  SaveNvmFieldStore(ini, state.nvmFields);
  for (const auto& [key, value] : state.radio.overrides.Entries()) ini.Set("signal", key, value);
  SaveP270SlotTables(ini, state.p270BodySar);
  SaveTxPowerState(ini, state.txPower);
  SaveAntennaState(ini, state.antenna);
  ini.Set("gnss", "lcs_switch", std::to_string(state.gnss.lcsSwitch));
  ini.Set("gnss", "next_request_id", std::to_string(state.gnss.nextRequestId));
  ini.Set("usb", "mode", std::to_string(state.usb.mode));
  ini.Set("usb", "pending", std::to_string(state.usb.pending));
  ini.Set("usb", "presented", std::to_string(state.usb.presented));
  ini.Set("usb", "switch_at_ms", std::to_string(state.usb.switchAtMs));
  // Built with an explicit length, because the item may contain zero bytes.
  const std::string item(reinterpret_cast<const char*>(state.bodySar.data()), state.bodySar.size());
  // The item file is tried only once the state file is in place. When the whole is repeated with
  // `written` given, a state file that already succeeded is recognised and skipped.
  auto save = [&] {
    return Replace(StateFile(root), ini.ToText(), written != nullptr ? &written->state : nullptr) &&
           Replace(BodySarItemFile(root), item, written != nullptr ? &written->item : nullptr);
  };
  if (save()) return true;
  // The folder may be missing (a new laptop, or removed by hand): made, then once more.
  std::error_code ec;
  fs::create_directories(layout::ModemStateDir(root), ec);
  // The error code is tested rather than the return value, since create_directories also returns
  // false when the folder already exists.
  return !ec && save();
}

void ModemState::DropUnstoredNvmWrites() {
  if (mbipEnableStored >= 0) mbipEnable = mbipEnableStored;
  mbipEnableStored = -1;
  // With stored 10 and written 20, a byte still at 20 goes back to 10, while one that has become
  // 30 was changed by a later command and stays. Clearing the records afterwards makes a second
  // call harmless.
  for (const auto& [offset, bytes] : powerTableUnstored) {
    if (bodySar[offset] == bytes.second) bodySar[offset] = bytes.first;
  }
  powerTableUnstored.clear();
}

}  // namespace testbed::modem
