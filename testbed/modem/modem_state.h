// What the module remembers, kept in <root>/modem/ so that it survives a daemon restart and the
// `testbed modem` command can show it without the daemon:
//   modem/nvm_103d0000.bin  the body-SAR NVM item, 2898 raw bytes (enable, mode, two table images)
//   modem/state.ini         the rest: [bodysar] on, profile; [sar] mode, backoff_status;
//                           [security] access_level; [sim] slot, initialised, switch_mode;
//                           [nvm] mbip_enable, mbip_enable_stored; [power_table_unstored];
//                           [radio] cfun, echo; [sensor] state;
//                           [restart] until_ms (UNIX milliseconds, 0 when not restarting);
//                           [tas] (tas_state.h); [nvm_fields], [nvm_stored], [nvm_unstored]
//                           (nvm_store.h); [signal] the levels `testbed signal set` gave, key = value;
//                           [p270_bodysar] on, gprs1..gprs4, edge1..edge4, wcdma (P270 slot tables);
//                           [tx_power] (tx_power_state.h); [antenna] (antenna_state.h);
//                           [gnss] lcs_switch, next_request_id;
//                           [usb] mode, pending, presented, switch_at_ms
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "modem/antenna_state.h"
#include "modem/nvm_store.h"
#include "modem/p270_slot_tables.h"
#include "modem/power_table.h"
#include "modem/radio_model.h"
#include "modem/tas_state.h"
#include "modem/tx_power_state.h"

namespace testbed::modem {

// The location engine: its switch (at+xlcsswitch), the id the next location request gets, and the
// request running now (volatile: a request does not outlive the daemon or a restart).
struct GnssState {
  int lcsSwitch = 0;
  int nextRequestId = 1;
  int activeRequestId = 0;  // 0: none
  // Set when the running request ends; the output it streams stops at once.
  std::shared_ptr<std::atomic<bool>> activeStopped;
};

// The USB function's composition: 1 the Mobile Broadband function alone, 2 with the module's COM
// (AT and ACM) ports. at+gtusbmode sets `pending`, at@nvm:store_nvm_sync(fix_usb) stores it as
// `mode`, and the restart that follows presents the stored mode from its end (`switchAtMs`).
struct UsbModeState {
  int mode = 2;       // stored (NVM fix_usb)
  int pending = 0;    // set by at+gtusbmode, not yet stored; 0: none
  int presented = 2;  // what the USB function shows now
  int64_t switchAtMs = 0;  // UNIX ms when `mode` becomes `presented`; 0: no switch due
  bool ComPortsPresent() const { return presented == 2; }
};

struct ModemState {
  BodySarItem bodySar = FactoryBodySarItem();  // byte 0 enable, byte 1 mode
  uint32_t on = 0;              // power reduction on: the SAR back-off index
  uint32_t profile = 0;         // selected power table
  uint32_t sarMode = 1;         // Microsoft SAR configuration: control mode
  uint32_t sarBackoffStatus = 0;
  int accessLevel = 0;          // security access level: 0 closed, 3 open
  bool awaitingSecondCode = false;
  int simSlot = 1;              // active SIM slot, 1 or 2
  int simInitialised = 1;
  int simSwitchMode = 2;
  int mbipEnable = 0;
  // What at@nvm: writes of the body-SAR item changed that no store_nvm kept yet: the stored
  // nvm_enable (-1: none unstored), and per byte of the power tables (cal_mtpm) the stored and
  // the written value. A restart puts the stored values back.
  int mbipEnableStored = -1;
  std::map<size_t, std::pair<uint8_t, uint8_t>> powerTableUnstored;
  int cfun = 1;
  bool echo = true;             // COM echo (ATE0/ATE1)
  int sensor = 1;               // proximity sensor state reported by +BODYSARST: 1 nothing near
  int64_t restartUntilMs = 0;
  TasState tas;
  NvmFieldStore nvmFields;  // the NVM items reached by field path (at_nvm.h)
  P270SlotTables p270BodySar;   // a P270's body-SAR switch and slot tables
  TxPowerState txPower = TxPowerState::Factory();  // AT+GTTXPWR (at_tx_power.h)
  AntennaState antenna;     // AT+GTANT... (at_ant_tuning.h, at_ant_gpo.h)
  GnssState gnss;
  UsbModeState usb;

  // Volatile: logical SIM channels open now (not stored).
  std::vector<int> openChannels;

  // Receive levels set by `testbed signal set` (stored) and the test modes in force (not stored).
  RadioState radio;

  // The restart's loss of the unstored at@nvm: writes above; a byte that a later command (a table
  // write, a SAR set) changed again keeps that value.
  void DropUnstoredNvmWrites();

  uint8_t Enable() const { return bodySar[0]; }
  uint8_t Mode() const { return bodySar[1]; }

  // The body-SAR settings as AT+BODYSARCLEAR leaves them: enable 1, on 0, mode 0, both profiles
  // holding the default table, profile 1 selected.
  void ClearBodySar();
};

// What a save last wrote of each state file: its contents and the file it made (device, inode,
// size, modification time). A later save leaves a file alone while both still hold, so a change
// rewrites only the file it touched; a file replaced or edited since is written whole again.
struct WrittenStateFiles {
  struct File {
    bool known = false;
    std::string contents;
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modifiedSec = 0, modifiedNsec = 0;
  };
  File state, item;
};

std::filesystem::path BodySarItemFile(const std::filesystem::path& root);
std::filesystem::path StateFile(const std::filesystem::path& root);

// Reads the stored state; missing or unusable parts keep their factory values and are noted in
// `problems`.
ModemState LoadModemState(const std::filesystem::path& root, std::vector<std::string>& problems);
// Each file is written beside its place and renamed over it, so a reader (or a daemon killed
// meanwhile) never finds half of one. With `written`, a file whose contents and file are as the
// last save left them is not written again.
bool SaveModemState(const std::filesystem::path& root, const ModemState& state, WrittenStateFiles* written = nullptr);

}  // namespace testbed::modem
