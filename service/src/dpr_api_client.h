// CTroxDPRApi: the service's way into the DPR API library troxDPRApi.dll. A process-wide object,
// created on first use, that loads the library, binds its thirteen exports and wraps each in an
// operation that logs a failure code with a fixed text.
#pragma once

#include <atomic>
#include <string>

#include "plat/types.h"

class CTroxDPRApi {
 public:
  // Buffers the service hands to the library.
  static constexpr size_t kTableBufferSize = 1024;
  static constexpr size_t kImeiBufferSize = 16;
  // The result of a call through an export that is not bound.
  static constexpr plat::INT kNotBound = 99;
  // A table row the modem refuses is sent this many times in one load, this far apart (scaled).
  static constexpr int kRowSends = 5;
  static constexpr plat::DWORD kRowRetryPauseMs = 2000;

  static CTroxDPRApi* GetInstance();
  static const char* ResultText(plat::INT code);

  bool Init();
  bool IsLoaded() const { return m_hLibrary != nullptr; }

  plat::INT GetBOdySarVal(char* buffer);
  plat::INT GetBodySarEn();
  plat::INT GetBodySarMode(plat::INT& mode);
  plat::INT GetBodySarOn(plat::INT& on);
  plat::INT GetBodySarProf(plat::INT& profile);
  plat::DWORD GetIsMBIMReady();
  std::string GetImeiInformation();
  plat::INT SetBodySarClear();
  plat::INT SetBodySarEn(plat::DWORD enable);
  plat::INT SetBodySarMode(plat::DWORD mode);
  plat::INT SetBodySarOn(plat::DWORD on);
  plat::INT SetBodySarProf(plat::DWORD profile);
  plat::INT SetBodySarVal(char* buffer);

  // 0 when the module is ready or the library has no readiness export; otherwise the first
  // non-zero code. Polls until then, or until the service is asked to stop (then 1).
  plat::INT CheckMBIM();

  // The model's body-SAR table: 0 Wendrick, 1 Bellhorn.
  plat::INT VerifySarTable(int model);
  plat::INT SetSarTable(int model);

  // For tests: forgets the instance so that the next GetInstance loads the library again.
  static void ResetForTest();

 private:
  using GetFlagFn = plat::INT (*)(plat::DWORD*);
  using SetValueFn = plat::INT (*)(plat::DWORD);
  using GetValueFn = plat::INT (*)(plat::INT*);
  using TextFn = plat::INT (*)(char*);
  using NoArgFn = plat::INT (*)();

  CTroxDPRApi();
  void LogFailure(const char* wrapper, plat::INT code);
  // Calls a bound export (an unbound one is not called: kNotBound) and logs a failure's text.
  template <class Fn, class... Args>
  plat::INT Invoke(const char* wrapper, Fn export_, Args... args) {
    plat::INT result = export_ ? export_(args...) : kNotBound;
    LogFailure(wrapper, result);
    return result;
  }
  void WriteRows(int model);

  plat::HMODULE m_hLibrary = nullptr;
  GetFlagFn m_pGetIsMBIMReady = nullptr;
  SetValueFn m_pSetBodySarEnable = nullptr;
  GetValueFn m_pGetBodySarEnable = nullptr;
  SetValueFn m_pSetBodySarMode = nullptr;
  GetValueFn m_pGetBodySarMode = nullptr;
  SetValueFn m_pSetBodySarProfile = nullptr;
  GetValueFn m_pGetBodySarProfile = nullptr;
  TextFn m_pSetBodySarValue = nullptr;
  TextFn m_pGetBodySarValue = nullptr;
  SetValueFn m_pSetBodySarON = nullptr;
  GetValueFn m_pGetBodySarON = nullptr;
  NoArgFn m_pSetBodySarClear = nullptr;
  TextFn m_pGetImeiInfo = nullptr;
};
