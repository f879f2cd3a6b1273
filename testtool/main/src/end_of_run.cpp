// The end of a run: XML file closed, restore commands, link closed.
#include "end_of_run.h"

#include <cstring>

#include "core/com_transport.h"
#include "core/globals.h"
#include "core/mbim_port.h"
#include "core/result_writers.h"
#include "core/rs232.h"
#include "core/xml_result.h"
#include "plat/clock.h"

using namespace plat;

namespace {

void ClearAtResponse() { std::memset(m_szAtResponse, 0, sizeof m_szAtResponse); }

// One restore command over the COM port, its reply in the run log.
void ComRestore(const char* szCommand) {
  ComSendAt(szCommand, "OK", m_szAtResponse, kAtResponseSize, 1000);
  WriteLog("cmd:%s,return:%s", szCommand, m_szAtResponse);
}

// The same over the module maker's AT service.
void MbimRestore(const char* szCommand, bool bClose) {
  m_pMbimPort->SendAtLocked(szCommand, m_szAtResponse, kAtResponseSize, bClose);
  WriteLog("cmd:%s,return:%s", szCommand, m_szAtResponse);
  ClearAtResponse();
}

void FinishComLink() {
  if (m_bComPortOpen) {
    if (m_bRestoreOnClose) {
      // Leave the calibration mode, back to automatic network selection, restart the module.
      ComRestore("at@ucal:!");
      ClearAtResponse();
      ComRestore("AT+COPS=0");
      ClearAtResponse();
      ComRestore("AT+CFUN=15");
      Sleep(3000);
      ComRestore("AT+CFUN=15");
      ClearAtResponse();
    }
    // Event mask cleared, both directions purged, handle closed, through the port object so that
    // it does not close the handle a second time when it is deleted.
    if (m_pComPort != nullptr) m_pComPort->Close();
    m_bComPortOpen = false;
  }
  delete m_pComPort;
  m_pComPort = nullptr;
}

void FinishMbimLink() {
  if (m_pMbimPort == nullptr) return;  // the link was never made
  if (m_bRestoreOnClose) {
    MbimRestore("at@ucal:!", false);
    MbimRestore("AT+COPS=0", false);
    MbimRestore("AT+CFUN=15", true);
  }
  m_pMbimPort->Uninit();
  WriteLog("Close MBIM Port pass!");
  Sleep(2000);
}

}  // namespace

void FinishTest() {
  WriteXmlResult(XML_END, "end", 0, "end", "end", "end");
  if (m_bUseComPort) {
    FinishComLink();
  } else {
    FinishMbimLink();
  }
}
