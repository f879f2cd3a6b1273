/*
 * Writes the tool's option list and its two bad-command-line messages to standard output.
 * PrintHelpList picks its lines while it runs, from m_szModel, m_szCategory and
 * m_strOperationSystem, so these must be filled before the call. The texts are kept apart from the
 * dispatch table: a new option needs its row there and its line here, under a matching model
 * condition. The functions only print; ending the run and choosing the exit code is left to the
 * caller.
 */
#include "help_list.h"

#include <cstdio>

#include "command_line.h"
#include "core/globals.h"

namespace {

// Uses fputs because it adds no line end and reads no format, so each text must bring its own "\n"
// and may hold a percent sign.
void Put(const char* szLine) { std::fputs(szLine, stdout); }

// Tests for a contained word, not for equality. On a P270 none of the model conditions below hold,
// which leaves the shortest list.
bool ModelHas(const char* szWord) { return ContainsWordNoCase(m_szModel, szWord); }
bool CategoryHas(const char* szWord) { return ContainsWordNoCase(m_szCategory, szWord); }
// Unlike the two tests above, this one needs the exact text, upper case included.
bool IsWinPe() { return m_strOperationSystem == "WINPE"; }

// Each entry is two adjacent literals that the compiler joins into one line. The comma after "\n"
// separates the entries; without it two options would merge and still compile. In the first
// example, 1,1,10700,3,0,-100,50 means SIM 1, band 1, channel 10700, bandwidth 3, Bas 0, limit
// -100 and limit offset 50.
constexpr const char* kK416ReceiveLines[] = {
    "-f:WCDMA_RX,RSSI_MAIN,<Sim>,<Band>,<Channel>,<Bandwidth>,<Bas>,<Limit Value >,<Limit Offset Value> e.g "
    "-f:WCDMA_RX,RSSI_MAIN,1,1,10700,3,0,-100,50\n",
    "-f:WCDMA_RX,RSSI_DIV,<Sim>,<Band>,<Channel>,<Bandwidth>,<Bas>,<Limit Value >,<Limit Offset Value> e.g "
    "-f:WCDMA_RX,RSSI_DIV,1,1,10700,3,0,-100,50\n",
    "-f:LTE_RX,RSSI_MAIN,<Sim>,<Band>,<Channel>,<Bandwidth>,<Bas>,<Limit Value >,<Limit Offset Value> e.g "
    "-f:LTE_RX,RSSI_MAIN,1,1,300,3,0,-100,50\n",
    "-f:LTE_RX,RSSI_DIV,<Sim>,<Band>,<Channel>,<Bandwidth>,<Bas>,<Limit Value >,<Limit Offset Value> e.g "
    "-f:LTE_RX,RSSI_DIV,1,1,300,3,0,-100,50\n",
    "-f:LTE_RX,RSSI_M1,<Sim>,<Band>,<Channel>,<Bandwidth>,<Bas>,<Limit Value >,<Limit Offset Value> e.g "
    "-f:LTE_RX,RSSI_MAIN,1,1,300,3,0,-100,50\n",
    "-f:LTE_RX,RSSI_M2,<Sim>,<Band>,<Channel>,<Bandwidth>,<Bas>,<Limit Value >,<Limit Offset Value> e.g "
    "-f:LTE_RX,RSSI_DIV,1,1,300,3,0,-100,50\n",
};

// The shorter form without SIM, bandwidth and Bas: 1,10700,-70,20 is band 1, channel 10700, limit
// -70 and limit offset 20.
constexpr const char* kReceiveLines[] = {
    "-f:WCDMA_RX,RSSI_MAIN,<Band>,<Channel>,<Limit Value >,<Limit Offset Value> e.g "
    "-f:WCDMA_RX,RSSI_MAIN,1,10700,-70,20\n",
    "-f:WCDMA_RX,RSSI_DIV,<Band>,<Channel>,<Limit Value >,<Limit Offset Value> e.g "
    "-f:WCDMA_RX,RSSI_DIV,1,10700,-70,20\n",
    "-f:LTE_RX,RSSI_MAIN,<Band>,<Channel>,<Limit Value >,<Limit Offset Value> e.g -f:LTE_RX,RSSI_MAIN,1,300,-50,20\n",
    "-f:LTE_RX,RSSI_DIV,<Band>,<Channel>,<Limit Value >,<Limit Offset Value> e.g -f:LTE_RX,RSSI_DIV,1,300,-50,20\n",
};

}  // namespace

void PrintClosingBanner() {
  Put("************************Clear Signal Every Distance*************************\n");
  Put("TESSARI_MT_V1.0.7.1\n");
  Put("****************************************************************************\n");
  Put("\n");
}

void PrintHelpList() {
  Put("*********************************Help Show**********************************\n");
  Put("*****************************Case-Insensitive*******************************\n");
  for (const char* szLine : {"-h:HELP\n", "-f:CHECK_ACCESS_LEVEL_ON\n", "-f:MODEL\n", "-f:FIRMWARE\n", "-f:HW\n",
                             "-f:SN\n", "-f:IMEI\n", "-f:SIM_CARD\n", "-f:ICCID\n"}) {
    Put(szLine);
  }
  // The condition governs only what is shown; the dispatch row of -f:IMSI has no model word and
  // serves any module.
  if (ModelHas("K414") && (CategoryHas("Qorv") || CategoryHas("Velmar"))) Put("-f:IMSI\n");
  Put("-f:ATR\n");
  if (ModelHas("K416") || ModelHas("K414")) Put("-f:ESIM_EID\n");
  if (ModelHas("K416")) {
    for (const char* szLine : {"-f:DEFAULTSIMSLOTSTATUS,SLOT1\n", "-f:DEFAULTSIMSLOTSTATUS,SLOT2\n",
                               "-f:SIM_TYPE,USIM\n", "-f:SIM_TYPE,ESIM\n", "-f:SIM_TYPE,SIM\n",
                               "-f:DUAL_SIM_STATUS\n", "-f:SWITCH_SIM_CARD_SLOT,1\n", "-f:SWITCH_SIM_CARD_SLOT,2\n"}) {
      Put(szLine);
    }
  }
  Put("-f:CHECK_ACCESS_LEVEL\n");
  // A model with none of the three words, such as P270, gets no receive lines, although the
  // dispatch rows of these options carry no model word.
  if (ModelHas("K416")) {
    for (const char* szLine : kK416ReceiveLines) Put(szLine);
  } else if (ModelHas("K414") || ModelHas("K412")) {
    for (const char* szLine : kReceiveLines) Put(szLine);
  }
  Put("-f:DPR\n");
  if (ModelHas("K414") && CategoryHas("Qorv")) {
    Put("-f:DPR,ENABLE\n");
    Put("-f:DPR,DISABLE\n");
    Put("-f:VZM_BIP_DISABLE\n");
    Put("-f:VZM_BIP_ENABLE\n");
    Put("-f:CHECK_TEST_ITEMS_RESULTS,<GeneratingFixedFileName>,<RetrievingStartIndex>,<RetrievingEndIndex>\n");
  }
  // "Qorv" does not contain "QV", so a K414 shows both this block and the one above only when its
  // category text holds both words.
  if (ModelHas("K414") && CategoryHas("QV")) {
    Put("-f:TAS\n");
    Put("-f:TAS,ENABLE\n");
    Put("-f:TAS,DISABLE\n");
  }
  Put("-f:RESET,CHECK\n");
  Put("-f:RESET,NOCHECK\n");
  if (ModelHas("K416") || ModelHas("K414")) Put("-f:TX_POWER_TUNE\n");
  if (ModelHas("K414")) {
    Put("-f:ANT_CONFIG_TABLE,GPO,MAIN\n");
  } else if (ModelHas("K412")) {
    Put("-f:ANT_CONFIG_TABLE\n");
  } else if (ModelHas("K416")) {
    Put("-f:ANT_CONFIG_TABLE,GPO,TABLE0\n");
    Put("-f:ANT_CONFIG_TABLE,GPO,TABLE1\n");
    Put("-f:ANT_CONFIG_TABLE,GPO,DOUBLETABLE\n");
  }
  if (ModelHas("K416")) {
    Put("-f:SWITCH_SIM_CARD_SLOT,1\n");
    Put("-f:SWITCH_SIM_CARD_SLOT,2\n");
  }
  // The same model condition as the three RSSI_SET rows of the dispatch table; keep the two in
  // step.
  if (ModelHas("K412")) {
    Put("-f:RSSI_SET_TEST_MODE\n");
    Put("-f:RSSI_SET_NORMAL_MODE\n");
    Put("-f:RSSI_SET_INITIALLIZATION\n");
  }
  // K416 and K414 are shown the AT command form, K412 the external tool. In 60,35,45 the preset
  // fix time is 60 and the CN range runs from 35 to 45; in the K412 form the same three values
  // follow "session=single:50:".
  if (ModelHas("K416")) {
    Put("-f:GNSS,<Preset Fix Time>,<Min CN>,<Max CN> e.g -f:GNSS,60,35,45\n");
    Put("-f:GNSS,<Preset Fix Time>,<Min CN>,<Max CN>,NOTTFF e.g -f:GNSS,60,35,45,NOTTFF\n");
  } else if (ModelHas("K414")) {
    Put("-f:GNSS,<Preset Fix Time>,<Min CN>,<Max CN> e.g -f:GNSS,60,35,45\n");
  } else if (ModelHas("K412")) {
    Put("-f:OrvikGNSS.exe startmode=cold session=single:50:<Preset Fix Time>,<Min CN>,<Max CN> e.g -f:OrvikGNSS.exe "
        "startmode=cold session=single:50:60,35,45\n");
  }
  Put("-f:PSENSOR,<Interrogation Frequency(ms)>,<Total Interrogation Time(ms)>,<Check Buffer> e.g "
      "-f:PSENSOR,500,10000,2\n");
  Put("-f:KestrelCMD.exe debug on,OK\n");
  Put("-f:KestrelCMD.exe debug off,OK\n");
  if (CategoryHas("Qorv") && IsWinPe()) Put("-f:DEVICEINFO\n");
  if (CategoryHas("Qorv") && IsWinPe() && ModelHas("K414")) Put("-f:RESTART_DRIVER\n");
  Put("-at:[<AT CMD>#<AT Check String>#<Timeout(ms)>] e.g -at:[AT#OK#3000]\n");
  PrintClosingBanner();
}

void PrintUnknownOptionMessage() {
  Put("set command line parameters error,please key\" -h:help\" to help.\n");
  Put("*****************************Case-Insensitive*******************************\n");
  PrintClosingBanner();
}

// DispatchOption calls this when no row matches, then returns DISPATCH_NO_ITEM itself.
void PrintCommandLineError() {
  Put("set command line error,please key\" - h:help\" to help.\n");
  PrintClosingBanner();
}
