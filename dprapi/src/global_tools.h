// IGlobalTools: the library's tool kit. Each interface is implemented by one class and made by
// CreateGlobalTool from the class's GUID. The library itself asks for the MBIM AT channel and its
// main log; the serial channel, the text helpers, the worker queue and the thread pool complete
// the kit.
#pragma once

#include <string>
#include <vector>

#include "plat/compiler.h"
#include "plat/errors.h"
#include "plat/types.h"

namespace IGlobalTools {

// A serial-port channel. Results: 0 success, E_FAIL failure.
class IDeviceMsg {
 public:
  virtual ~IDeviceMsg() = default;
  virtual plat::HRESULT Open(int port) = 0;
  virtual plat::HRESULT Execute(const plat::BYTE* data, plat::DWORD length, std::string& answer) = 0;
  virtual plat::HRESULT Send(const plat::BYTE* data, plat::DWORD length) = 0;
  virtual plat::HRESULT Receive(std::string& answer) = 0;
  virtual void Close() = 0;
  virtual void Release() = 0;
};

// The channel log, one process-wide counted object.
class ILog {
 public:
  virtual ~ILog() = default;
  virtual void SetPath(const char* path) = 0;
  virtual int Write(int level, const char* format, ...) PLAT_PRINTF_FORMAT(3, 4) = 0;
  virtual void Release() = 0;
  virtual void AddRef() = 0;
};

// Turns an answer into its final form; the text helpers.
class IAtParser {
 public:
  virtual ~IAtParser() = default;
  virtual void GetPayload(const char* data, std::size_t length, std::string& text) = 0;
  virtual std::string KeepChars(const std::string& text, const std::string& set) = 0;
  virtual std::string RemoveChars(const std::string& text, const std::string& set) = 0;
  virtual std::string HexToDecimal(const std::string& text) = 0;
  virtual void Split(const std::string& text, const std::string& delimiter, std::vector<std::string>& list) = 0;
  virtual std::string GetBetween(const std::string& text, const std::string& begin, const std::string& end) = 0;
  virtual void Release() = 0;
};

// One exchange on a Mobile Broadband device service.
class IMbimChannel {
 public:
  virtual ~IMbimChannel() = default;
  virtual plat::HRESULT Open() = 0;
  virtual plat::HRESULT ExecuteCmd(const plat::BYTE* data, plat::DWORD length, std::string& answer, IAtParser* parser,
                                   const plat::WCHAR* serviceId, plat::ULONG commandId) = 0;
  virtual plat::HRESULT OpenCommandSession(const plat::WCHAR* serviceId) = 0;
  virtual plat::HRESULT SendData(const plat::BYTE* data, plat::DWORD length, plat::ULONG commandId) = 0;
  virtual plat::HRESULT Recvmsg(std::string& answer) = 0;
  virtual plat::HRESULT CloseCommandSession() = 0;
  virtual plat::HRESULT OpenDataSession(const plat::WCHAR* serviceId) = 0;
  virtual plat::HRESULT RecvData(std::string& answer) = 0;
  virtual plat::HRESULT CloseDataSession() = 0;
  virtual void Close() = 0;
};

// The library log.
class ILogEx {
 public:
  virtual ~ILogEx() = default;
  virtual void SetPath(const char* path) = 0;
  virtual int Write(int level, const char* format, ...) PLAT_PRINTF_FORMAT(3, 4) = 0;
  virtual void Release() = 0;
};

// A job for the queue and the pool: Run carries it out, Release disposes of it.
class IJob {
 public:
  virtual ~IJob() = default;
  virtual void Run() = 0;
  virtual void Release() = 0;
};

class IThreadQueue {
 public:
  virtual ~IThreadQueue() = default;
  virtual int Start() = 0;
  virtual void Stop() = 0;
  virtual void Push(IJob* job) = 0;
  virtual void Release() = 0;
};

class IThreadPools {
 public:
  virtual ~IThreadPools() = default;
  virtual bool Push(IJob* job) = 0;
  virtual int Start() = 0;
  virtual void Stop() = 0;
  virtual void Release() = 0;
};

}  // namespace IGlobalTools

// Class ids of the kit.
inline constexpr plat::GUID CLSID_TroxSerial = {0x82F20A40, 0xCC00, 0x44F5, {0xBE, 0xBB, 0xE2, 0x49, 0x45, 0x14, 0x87, 0x1A}};
inline constexpr plat::GUID CLSID_TroxLog = {0xFD0294BF, 0xED5A, 0x43CE, {0xBC, 0x53, 0xB8, 0x5D, 0xA8, 0xBB, 0x05, 0x21}};
inline constexpr plat::GUID CLSID_TroxMbimChannel = {0x0D7106B7, 0x0854, 0x45D7, {0xB3, 0x3A, 0x6F, 0x59, 0x47, 0xD6, 0xDD, 0xC3}};
inline constexpr plat::GUID CLSID_TroxParser = {0xF893A925, 0x01D7, 0x4DC2, {0xBC, 0x7B, 0xE2, 0x35, 0x8E, 0x45, 0xC4, 0xD2}};
inline constexpr plat::GUID CLSID_TroxLogEx = {0xBCA8E793, 0x5409, 0x4F2B, {0xB9, 0x4B, 0x5B, 0xCC, 0xB9, 0x83, 0xC4, 0xFB}};
inline constexpr plat::GUID CLSID_TroxThreadQueue = {0x163BD942, 0xBF34, 0x46DA, {0xA1, 0x6D, 0xA0, 0xFE, 0xCE, 0x85, 0x0C, 0xC7}};
inline constexpr plat::GUID CLSID_TroxThreadPools = {0x30411C59, 0xEE89, 0x4045, {0x9D, 0xA6, 0xBB, 0x08, 0xED, 0x19, 0x52, 0x10}};

// Makes the object of `clsid` and stores its interface pointer in *object: 1 when made, 0 for an
// unknown class id (the out pointer is then left alone) or when the object cannot be made.
int CreateGlobalTool(const plat::GUID& clsid, void** object);
