// The library's two file loggers, both switched by "LOG_LV" of "qzconfig.ini" in the host
// executable's folder and silent without it: the library log (CLogEx, "UpdateDebugLog.log" beside
// the host executable) and the channel log (CLog, under the common application-data folder).
#pragma once

#include <string>

#include "global_tools.h"
#include "plat/compiler.h"
#include "plat/sync.h"

inline constexpr int LOG_LEVEL_ERROR = 0;
inline constexpr int LOG_LEVEL_INFO = 2;

class CLog final : public IGlobalTools::ILog {
 public:
  // The process-wide channel log with one more reference.
  static CLog* Acquire();

  void SetPath(const char* path) override;
  int Write(int level, const char* format, ...) override PLAT_PRINTF_FORMAT(3, 4);
  void Release() override;
  void AddRef() override;

 private:
  CLog();
  ~CLog() override;

  std::string m_strPath;
  std::string m_strConfig;
  plat::CRITICAL_SECTION m_cs;
  volatile plat::LONG m_lRef = 1;
};

class CLogEx final : public IGlobalTools::ILogEx {
 public:
  CLogEx();
  ~CLogEx() override;

  void SetPath(const char* path) override;
  int Write(int level, const char* format, ...) override PLAT_PRINTF_FORMAT(3, 4);
  void Release() override;

 private:
  std::string m_strPath;
  std::string m_strConfig;
  bool m_bPathSet = false;
  plat::CRITICAL_SECTION m_cs;
};

// The library log, made on first use and kept for the life of the process.
IGlobalTools::ILogEx* GetDebugLog();

// Default log file "<common application data>\<LOG_PATH>\logs\<file>", making the folders; empty
// when the folder can be neither made nor found or the path does not fit 260 characters.
std::string BuildDefaultLogPath(const std::string& configFile, const std::string& fileName);
