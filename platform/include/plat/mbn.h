// The Mobile Broadband API as the programs use it: the interface manager and its interfaces, the
// device-services manager, contexts and services, and the event interfaces that the programs'
// sinks implement and advise at the managers' connection points.
//
// Calls that start an operation (opening or closing a command session, a query or set command,
// a software radio change) return at once with a non-zero request id; the completion arrives
// later on another thread, at every sink advised for the matching event interface.
// Text arguments and results are BSTRs; a BSTR or SAFEARRAY that a call hands out belongs to the
// caller, who frees it.
#pragma once

#include "plat/bstr.h"
#include "plat/com.h"
#include "plat/errors.h"
#include "plat/safearray.h"
#include "plat/types.h"

namespace plat {

// Builds an interface id in which only the first 32-bit group varies: n = 0x11 gives 0x4D424E11.
// Each interface needs its own n, since two with the same number could not be told apart by
// QueryInterface. The numbers are hexadecimal, so 0x09 is followed by 0x10 below, and the event
// interfaces run from 0x20 to 0x30.
#define PLAT_MBN_IID(n) PLAT_INTERFACE_ID(0x4D424E00 + (n), 0x7A11, 0x4C0D, 0x9E, 0x31, 0x5A, 0x3D, 0x0D, 0x27, 0x00, 0x01)

// Classes.
inline constexpr CLSID CLSID_MbnInterfaceManager =
    MakeGuid(0xBDFEE05B, 0x4418, 0x11DD, 0x90, 0xED, 0x00, 0x1C, 0x25, 0x7C, 0xCF, 0xF1);
// This id and its two neighbours differ only in the last digit of the first group (5A, 5B, 5C), so
// take care when copying one. The device-services manager has an unrelated id.
inline constexpr CLSID CLSID_MbnConnectionManager =
    MakeGuid(0xBDFEE05C, 0x4418, 0x11DD, 0x90, 0xED, 0x00, 0x1C, 0x25, 0x7C, 0xCF, 0xF1);
inline constexpr CLSID CLSID_MbnConnectionProfileManager =
    MakeGuid(0xBDFEE05A, 0x4418, 0x11DD, 0x90, 0xED, 0x00, 0x1C, 0x25, 0x7C, 0xCF, 0xF1);
inline constexpr CLSID CLSID_MbnDeviceServicesManager =
    MakeGuid(0x2269DAA3, 0x2A9F, 0x4165, 0xA5, 0x01, 0xCE, 0x00, 0xA6, 0xF7, 0xA7, 0x5B);

// Results.
inline constexpr HRESULT E_MBN_CONTEXT_NOT_ACTIVATED = static_cast<HRESULT>(0x80548201u);
// These codes carry the prefix 0x8054 rather than 0x8007. HRESULT_CODE would give 0x8202 here,
// which is not a Win32 error, so compare the whole HRESULT.
inline constexpr HRESULT E_MBN_BAD_SIM = static_cast<HRESULT>(0x80548202u);
inline constexpr HRESULT E_MBN_RADIO_POWER_OFF = static_cast<HRESULT>(0x80548208u);
inline constexpr HRESULT E_MBN_SIM_NOT_INSERTED = static_cast<HRESULT>(0x8054820Au);
inline constexpr HRESULT E_MBN_NOT_REGISTERED = static_cast<HRESULT>(0x8054820Du);
inline constexpr HRESULT E_MBN_FAILURE = static_cast<HRESULT>(0x80548212u);
// The interface is gone (its adapter left) or the service is not offered by it.
inline constexpr HRESULT E_MBN_INTERFACE_REMOVED = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
// Built from a Win32 error, so it has the 0x8007 prefix and equals what any other call gives when
// it converts ERROR_NOT_SUPPORTED. The value alone does not prove that a device service was the
// cause.
inline constexpr HRESULT E_MBN_SERVICE_NOT_SUPPORTED = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);

// Enumerations.
enum MBN_READY_STATE : int {
  // Zero is a real state here, so a zero-filled variable reads as "off". Check the HRESULT of
  // GetReadyState before trusting the value.
  MBN_READY_STATE_OFF = 0,
  MBN_READY_STATE_INITIALIZED = 1,
  MBN_READY_STATE_SIM_NOT_INSERTED = 2,
  MBN_READY_STATE_BAD_SIM = 3,
  MBN_READY_STATE_FAILURE = 4,
  MBN_READY_STATE_NOT_ACTIVATED = 5,
  MBN_READY_STATE_DEVICE_LOCKED = 6,
  MBN_READY_STATE_DEVICE_BLOCKED = 7,
};

enum MBN_RADIO : int {
  // Used for both the software and the hardware switch. The radio can transmit only when both are
  // on, so one of them reading MBN_RADIO_ON does not settle the question.
  MBN_RADIO_OFF = 0,
  MBN_RADIO_ON = 1,
};

enum MBN_REGISTER_STATE : int {
  MBN_REGISTER_STATE_NONE = 0,
  MBN_REGISTER_STATE_DEREGISTERED = 1,
  MBN_REGISTER_STATE_SEARCHING = 2,
  // Home, roaming and partner (3 to 5) are the registered states. Denied is 6, so a test such as
  // "at least HOME" would wrongly count a refused device as registered.
  MBN_REGISTER_STATE_HOME = 3,
  MBN_REGISTER_STATE_ROAMING = 4,
  MBN_REGISTER_STATE_PARTNER = 5,
  MBN_REGISTER_STATE_DENIED = 6,
};

enum MBN_REGISTER_MODE : int {
  MBN_REGISTER_MODE_NONE = 0,
  MBN_REGISTER_MODE_AUTOMATIC = 1,
  MBN_REGISTER_MODE_MANUAL = 2,
};

enum MBN_CELLULAR_CLASS : int {
  MBN_CELLULAR_CLASS_NONE = 0,
  MBN_CELLULAR_CLASS_GSM = 1,
  MBN_CELLULAR_CLASS_CDMA = 2,
};

enum MBN_VOICE_CLASS : int {
  // Plain values, not bits: 3 is a class of its own and not the combination of 1 and 2, so compare
  // for equality.
  MBN_VOICE_CLASS_NONE = 0,
  MBN_VOICE_CLASS_NO_VOICE = 1,
  MBN_VOICE_CLASS_SEPARATE_VOICE_DATA = 2,
  MBN_VOICE_CLASS_SIMULTANEOUS_VOICE_DATA = 3,
};

enum MBN_DATA_CLASS : ULONG {
  MBN_DATA_CLASS_NONE = 0,
  // Single bits that are combined in a mask; 0x27, for example, is GPRS, EDGE, UMTS and LTE
  // together. Masks travel as ULONG, because a combination is not one of the enumerators. Test
  // with & and not with ==.
  MBN_DATA_CLASS_GPRS = 0x1,
  MBN_DATA_CLASS_EDGE = 0x2,
  MBN_DATA_CLASS_UMTS = 0x4,
  MBN_DATA_CLASS_HSDPA = 0x8,
  MBN_DATA_CLASS_HSUPA = 0x10,
  MBN_DATA_CLASS_LTE = 0x20,
};

enum MBN_SMS_FORMAT : int {
  MBN_SMS_FORMAT_NONE = 0,
  MBN_SMS_FORMAT_PDU = 1,
  MBN_SMS_FORMAT_TEXT = 2,
};

enum MBN_SMS_FLAG : int {
  MBN_SMS_FLAG_ALL = 0,
  // The choice that gives MBN_SMS_FILTER's messageIndex a meaning; the other values select
  // messages by kind.
  MBN_SMS_FLAG_INDEX = 1,
  MBN_SMS_FLAG_NEW = 2,
  MBN_SMS_FLAG_OLD = 3,
  MBN_SMS_FLAG_SENT = 4,
  MBN_SMS_FLAG_DRAFT = 5,
};

enum MBN_SMS_STATUS_FLAG : int {
  // These enumerators share the MBN_SMS_FLAG_ prefix with the read filter above, and both enums
  // are unscoped, so their names must not clash. MBN_SMS_FLAG_NEW and MBN_SMS_FLAG_NEW_MESSAGE are
  // both 2 but belong to different records.
  MBN_SMS_FLAG_NONE = 0,
  MBN_SMS_FLAG_MESSAGE_STORE_FULL = 1,
  MBN_SMS_FLAG_NEW_MESSAGE = 2,
};

enum MBN_PIN_STATE : int {
  MBN_PIN_STATE_NONE = 0,
  MBN_PIN_STATE_ENTER = 1,
  // The PIN is blocked after too many wrong entries and needs the unblocking key; entering the PIN
  // again does not help.
  MBN_PIN_STATE_UNBLOCK = 2,
};

enum MBN_PIN_TYPE : int {
  MBN_PIN_TYPE_NONE = 0,
  MBN_PIN_TYPE_CUSTOM = 1,
  MBN_PIN_TYPE_PIN1 = 2,
  MBN_PIN_TYPE_PIN2 = 3,
};

enum MBN_DEVICE_SERVICE_SESSIONS_STATE : int {
  MBN_DEVICE_SERVICE_SESSIONS_RESTORED = 0,
};

enum MBN_DEVICE_SERVICES_INTERFACE_STATE : int {
  // Zero means arrival, not "nothing happened", so a zeroed variable cannot serve as an unset
  // marker.
  MBN_DEVICE_SERVICES_CAPABLE_INTERFACE_ARRIVAL = 0,
  MBN_DEVICE_SERVICES_CAPABLE_INTERFACE_REMOVAL = 1,
};

// Records.
struct MBN_INTERFACE_CAPS {
  MBN_CELLULAR_CLASS cellularClass;
  MBN_VOICE_CLASS voiceClass;
  // A mask of MBN_DATA_CLASS bits.
  ULONG dataClass;
  // The record has no destructor, so its six BSTRs must be freed one by one after
  // GetInterfaceCapability fills it. Free them before reusing the record for another call, or the
  // old strings leak.
  BSTR customDataClass;
  ULONG gsmBandClass;
  ULONG cdmaBandClass;
  BSTR customBandClass;
  ULONG smsCaps;
  ULONG controlCaps;
  BSTR deviceID;  // the IMEI
  BSTR manufacturer;
  BSTR model;
  BSTR firmwareInfo;
};

// An element of EnumerateDeviceServices' array.
struct MBN_DEVICE_SERVICE {
  BSTR deviceServiceID;
  // VARIANT_TRUE is -1, not 1, so test these flags against VARIANT_FALSE. A comparison with TRUE
  // fails even when the flag is set.
  VARIANT_BOOL dataWriteSupported;
  VARIANT_BOOL dataReadSupported;
};

struct MBN_PIN_INFO {
  // Holds no pointers, so a plain copy is complete. A sink that needs the values after its
  // callback returns can simply copy the record.
  MBN_PIN_STATE pinState;
  MBN_PIN_TYPE pinType;
  ULONG attemptsRemaining;
};

struct MBN_SMS_FILTER {
  MBN_SMS_FLAG flag;
  // A message's position in the store, read when flag is MBN_SMS_FLAG_INDEX.
  ULONG messageIndex;
};

struct MBN_SMS_STATUS_INFO {
  ULONG flag;  // MBN_SMS_STATUS_FLAG bits
  ULONG messageIndex;
};

// Objects the events report but whose methods no program calls.
class IMbnConnection : public IUnknown {
 public:
  // With no methods beyond IUnknown, a sink can hold, release or query such an object, or compare
  // its identity, but cannot ask it for any state.
  PLAT_MBN_IID(0x01);
};
class IMbnPinManager : public IUnknown {
 public:
  PLAT_MBN_IID(0x02);
};
class IMbnPin : public IUnknown {
 public:
  PLAT_MBN_IID(0x03);
};
class IMbnConnectionContext : public IUnknown {
 public:
  PLAT_MBN_IID(0x04);
};
class IMbnConnectionProfile : public IUnknown {
 public:
  PLAT_MBN_IID(0x05);
};
class IMbnServiceActivation : public IUnknown {
 public:
  PLAT_MBN_IID(0x06);
};
class IMbnMultiCarrier : public IUnknown {
 public:
  PLAT_MBN_IID(0x07);
};
// Created by the SAR MBIM library at start-up and not used further.
class IMbnConnectionManager : public IUnknown {
 public:
  PLAT_MBN_IID(0x08);
};
class IMbnConnectionProfileManager : public IUnknown {
 public:
  // Has a class id above and is created through it, whereas an IMbnConnectionProfile reaches the
  // programs as an event argument.
  PLAT_MBN_IID(0x09);
};

class IMbnSubscriberInformation : public IUnknown {
 public:
  PLAT_MBN_IID(0x10);
  // Hands out a string that the caller frees. The object comes from
  // IMbnInterface::GetSubscriberInformation and is released separately; releasing it does not free
  // strings already handed out.
  virtual HRESULT get_SubscriberID(BSTR* subscriberID) = 0;
  virtual HRESULT get_SimIccID(BSTR* simIccID) = 0;
  // A one-dimensional VT_BSTR array.
  virtual HRESULT get_TelephoneNumbers(SAFEARRAY** telephoneNumbers) = 0;
};

class IMbnInterface : public IUnknown {
 public:
  // The central object for one adapter. The interface manager hands it out, QueryInterface on it
  // leads to the radio, registration and signal interfaces, and its id string opens the matching
  // device-services context.
  PLAT_MBN_IID(0x11);
  // The interface id: a GUID in braces, 38 characters.
  virtual HRESULT get_InterfaceID(BSTR* interfaceID) = 0;
  // Fills every field; the BSTRs belong to the caller.
  virtual HRESULT GetInterfaceCapability(MBN_INTERFACE_CAPS* interfaceCaps) = 0;
  // The returned object carries a reference that the caller releases, as COM requires of every
  // interface pointer handed out.
  virtual HRESULT GetSubscriberInformation(IMbnSubscriberInformation** subscriberInformation) = 0;
  virtual HRESULT GetReadyState(MBN_READY_STATE* readyState) = 0;
};

// Answered by an IMbnInterface's QueryInterface.
class IMbnRadio : public IUnknown {
 public:
  PLAT_MBN_IID(0x12);
  virtual HRESULT get_SoftwareRadioState(MBN_RADIO* softwareRadioState) = 0;
  // There is no setter for this one, so a program can read the hardware switch but not change it.
  virtual HRESULT get_HardwareRadioState(MBN_RADIO* hardwareRadioState) = 0;
  // Success means that the request was accepted, not that the radio has switched. The outcome
  // comes in OnSetSoftwareRadioStateComplete with the same request id. That call runs on another
  // thread and may arrive before the caller has stored the id, so guard the id and the handler
  // with the same lock.
  virtual HRESULT SetSoftwareRadioState(MBN_RADIO radioState, ULONG* requestID) = 0;
};

// Answered by an IMbnInterface's QueryInterface.
class IMbnRegistration : public IUnknown {
 public:
  PLAT_MBN_IID(0x13);
  // The getters here report the current state and start no operation, so there is no request id to
  // wait for. Two calls in a row can straddle a change; OnRegisterStateChange is the cue to read
  // the values again.
  virtual HRESULT GetRegisterState(MBN_REGISTER_STATE* registerState) = 0;
  virtual HRESULT GetRegisterMode(MBN_REGISTER_MODE* registerMode) = 0;
  // The provider id, its name and the roaming text are separate BSTRs, and the caller frees each
  // of them.
  virtual HRESULT GetProviderID(BSTR* providerID) = 0;
  virtual HRESULT GetProviderName(BSTR* providerName) = 0;
  virtual HRESULT GetRoamingText(BSTR* roamingText) = 0;
  // A mask that may have several MBN_DATA_CLASS bits set, so test single bits.
  virtual HRESULT GetAvailableDataClasses(ULONG* availableDataClasses) = 0;
  virtual HRESULT GetCurrentDataClass(ULONG* currentDataClass) = 0;
  virtual HRESULT GetRegistrationNetworkError(ULONG* registrationNetworkError) = 0;
  virtual HRESULT GetPacketAttachNetworkError(ULONG* packetAttachNetworkError) = 0;
};

// Answered by an IMbnInterface's QueryInterface.
class IMbnSignal : public IUnknown {
 public:
  PLAT_MBN_IID(0x14);
  // Returns the value through the pointer at once. OnSignalStateChange passes the IMbnSignal
  // without a value, so a sink calls this to learn the new strength.
  virtual HRESULT GetSignalStrength(ULONG* signalStrength) = 0;
  virtual HRESULT GetSignalError(ULONG* signalError) = 0;
};

class IMbnSms : public IUnknown {
 public:
  PLAT_MBN_IID(0x15);
  // Starts a read whose messages arrive through OnSmsReadComplete, matched by request id.
  // GetSmsStatus, by contrast, fills its record before it returns.
  virtual HRESULT SmsRead(MBN_SMS_FILTER* smsFilter, MBN_SMS_FORMAT smsFormat, ULONG* requestID) = 0;
  virtual HRESULT GetSmsStatus(MBN_SMS_STATUS_INFO* smsStatusInfo) = 0;
};

class IMbnInterfaceManager : public IUnknown {
 public:
  // The entry point, created from CLSID_MbnInterfaceManager. Use GetInterfaces for the adapters
  // present now and IMbnInterfaceManagerEvents for later changes. Advise before enumerating, or an
  // adapter arriving between the two steps is missed; a sink must then cope with seeing one twice.
  PLAT_MBN_IID(0x16);
  // E_MBN_INTERFACE_REMOVED when no present interface has this id.
  virtual HRESULT GetInterface(BSTR interfaceID, IMbnInterface** mbnInterface) = 0;
  // A one-dimensional VT_UNKNOWN array of IMbnInterface pointers (lower bound 0), empty when
  // there is none.
  virtual HRESULT GetInterfaces(SAFEARRAY** mbnInterfaces) = 0;
};

class IMbnDeviceService : public IUnknown {
 public:
  PLAT_MBN_IID(0x17);
  virtual HRESULT QuerySupportedCommands(ULONG* requestID) = 0;
  // A command session must be open before SetCommand or QueryCommand is used. Opening is itself an
  // operation, so wait for OnOpenCommandSessionComplete and check its status before sending the
  // first command.
  virtual HRESULT OpenCommandSession(ULONG* requestID) = 0;
  // Commands still under way should be completed first, since their results are matched by request
  // id in the same sink.
  virtual HRESULT CloseCommandSession(ULONG* requestID) = 0;
  // `deviceServiceData` is a VT_UI1 array or null (no data); the call copies it.
  virtual HRESULT SetCommand(ULONG commandID, SAFEARRAY* deviceServiceData, ULONG* requestID) = 0;
  // Takes the same arguments as SetCommand but is answered by OnQueryCommandComplete, which
  // carries the reply data. Record which kind of call a request id belongs to.
  virtual HRESULT QueryCommand(ULONG commandID, SAFEARRAY* deviceServiceData, ULONG* requestID) = 0;
  // The data session is separate from the command session, with its own open, close and state
  // query. Opening one does not open the other.
  virtual HRESULT OpenDataSession(ULONG* requestID) = 0;
  virtual HRESULT CloseDataSession(ULONG* requestID) = 0;
  virtual HRESULT WriteData(SAFEARRAY* deviceServiceData, ULONG* requestID) = 0;
  virtual HRESULT get_InterfaceID(BSTR* interfaceID) = 0;
  virtual HRESULT get_DeviceServiceID(BSTR* deviceServiceID) = 0;
  // Takes a BOOL, which is 32 bits wide, while MBN_DEVICE_SERVICE uses the 16-bit VARIANT_BOOL.
  // The two pointer types are not interchangeable.
  virtual HRESULT get_IsCommandSessionOpen(BOOL* value) = 0;
  virtual HRESULT get_IsDataSessionOpen(BOOL* value) = 0;
};

class IMbnDeviceServicesContext : public IUnknown {
 public:
  PLAT_MBN_IID(0x18);
  // A one-dimensional array of MBN_DEVICE_SERVICE records (lower bound 0).
  virtual HRESULT EnumerateDeviceServices(SAFEARRAY** deviceServices) = 0;
  // E_MBN_SERVICE_NOT_SUPPORTED when the interface offers no such service.
  virtual HRESULT GetDeviceService(BSTR deviceServiceID, IMbnDeviceService** mbnDeviceService) = 0;
  // The limit for the data of one command. Larger data has to be split by the caller in a way that
  // the service understands.
  virtual HRESULT get_MaxCommandSize(ULONG* maxCommandSize) = 0;
  virtual HRESULT get_MaxDataSize(ULONG* maxDataSize) = 0;
};

class IMbnDeviceServicesManager : public IUnknown {
 public:
  PLAT_MBN_IID(0x19);
  // First step of the path to a service: take the id from IMbnInterface::get_InterfaceID, get the
  // context here, then call GetDeviceService and open a session. The id names one adapter, so a
  // context must be fetched again for another one.
  virtual HRESULT GetDeviceServicesContext(BSTR networkInterfaceID, IMbnDeviceServicesContext** mbnDevicesContext) = 0;
};

// Event interfaces, each with its methods in the API's order.
class IMbnInterfaceManagerEvents : public IUnknown {
 public:
  PLAT_MBN_IID(0x20);
  // Event arguments are lent for the duration of the call, by COM's rule for input pointers. A
  // sink that keeps newInterface must call AddRef first and Release later.
  virtual HRESULT OnInterfaceArrival(IMbnInterface* newInterface) = 0;
  virtual HRESULT OnInterfaceRemoval(IMbnInterface* oldInterface) = 0;
};

class IMbnInterfaceEvents : public IUnknown {
 public:
  PLAT_MBN_IID(0x21);
  virtual HRESULT OnInterfaceCapabilityAvailable(IMbnInterface* newInterface) = 0;
  // Like the other change events here, this one carries the interface but no new value, so the
  // sink reads the state again with the getter.
  virtual HRESULT OnSubscriberInformationChange(IMbnInterface* newInterface) = 0;
  virtual HRESULT OnReadyStateChange(IMbnInterface* newInterface) = 0;
  virtual HRESULT OnEmergencyModeChange(IMbnInterface* newInterface) = 0;
  virtual HRESULT OnHomeProviderAvailable(IMbnInterface* newInterface) = 0;
  virtual HRESULT OnPreferredProvidersChange(IMbnInterface* newInterface) = 0;
  // In this interface requestID comes before status, while IMbnDeviceServicesEvents has them the
  // other way round. Both are integers, so swapped arguments convert silently instead of failing
  // to compile.
  virtual HRESULT OnSetPreferredProvidersComplete(IMbnInterface* newInterface, ULONG requestID, HRESULT status) = 0;
  virtual HRESULT OnScanNetworkComplete(IMbnInterface* newInterface, ULONG requestID, HRESULT status) = 0;
};

class IMbnRadioEvents : public IUnknown {
 public:
  PLAT_MBN_IID(0x22);
  virtual HRESULT OnRadioStateChange(IMbnRadio* newInterface) = 0;
  // Ends a SetSoftwareRadioState call, with its outcome in status. A change of the hardware switch
  // has no such request behind it, so it has to be followed through OnRadioStateChange.
  virtual HRESULT OnSetSoftwareRadioStateComplete(IMbnRadio* newInterface, ULONG requestID, HRESULT status) = 0;
};

class IMbnRegistrationEvents : public IUnknown {
 public:
  // Each event interface derives from IUnknown on its own. A sink class implementing several
  // therefore has several IUnknown bases, and its QueryInterface must answer IID_IUnknown with the
  // same one every time to keep COM identity intact.
  PLAT_MBN_IID(0x23);
  virtual HRESULT OnRegisterModeAvailable(IMbnRegistration* newInterface) = 0;
  virtual HRESULT OnRegisterStateChange(IMbnRegistration* newInterface) = 0;
  virtual HRESULT OnPacketServiceStateChange(IMbnRegistration* newInterface) = 0;
  virtual HRESULT OnSetRegisterModeComplete(IMbnRegistration* newInterface, ULONG requestID, HRESULT status) = 0;
};

class IMbnSignalEvents : public IUnknown {
 public:
  PLAT_MBN_IID(0x24);
  virtual HRESULT OnSignalStateChange(IMbnSignal* newInterface) = 0;
};

class IMbnConnectionManagerEvents : public IUnknown {
 public:
  PLAT_MBN_IID(0x25);
  virtual HRESULT OnConnectionArrival(IMbnConnection* newConnection) = 0;
  virtual HRESULT OnConnectionRemoval(IMbnConnection* oldConnection) = 0;
};

class IMbnConnectionEvents : public IUnknown {
 public:
  PLAT_MBN_IID(0x26);
  virtual HRESULT OnConnectComplete(IMbnConnection* newConnection, ULONG requestID, HRESULT status) = 0;
  virtual HRESULT OnDisconnectComplete(IMbnConnection* newConnection, ULONG requestID, HRESULT status) = 0;
  virtual HRESULT OnConnectStateChange(IMbnConnection* newConnection) = 0;
  virtual HRESULT OnVoiceCallStateChange(IMbnConnection* newConnection) = 0;
};

class IMbnPinManagerEvents : public IUnknown {
 public:
  PLAT_MBN_IID(0x27);
  virtual HRESULT OnPinListAvailable(IMbnPinManager* pinManager) = 0;
  // The record comes by value here, while the IMbnPinEvents methods take a pointer. An override
  // with the wrong form does not replace this method, which the override keyword reveals at
  // compile time.
  virtual HRESULT OnGetPinStateComplete(IMbnPinManager* pinManager, MBN_PIN_INFO pinInfo, ULONG requestID,
                                        HRESULT status) = 0;
};

class IMbnPinEvents : public IUnknown {
 public:
  PLAT_MBN_IID(0x28);
  // The record behind pinInfo is lent for the call, so copy it if attemptsRemaining or the state
  // is needed later.
  virtual HRESULT OnEnableComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestID, HRESULT status) = 0;
  virtual HRESULT OnDisableComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestID, HRESULT status) = 0;
  virtual HRESULT OnEnterComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestID, HRESULT status) = 0;
  virtual HRESULT OnChangeComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestID, HRESULT status) = 0;
  virtual HRESULT OnUnblockComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestID, HRESULT status) = 0;
};

class IMbnConnectionContextEvents : public IUnknown {
 public:
  PLAT_MBN_IID(0x29);
  virtual HRESULT OnProvisionedContextListChange(IMbnConnectionContext* newInterface) = 0;
  virtual HRESULT OnSetProvisionedContextComplete(IMbnConnectionContext* newInterface, ULONG requestID,
                                                  HRESULT status) = 0;
};

class IMbnConnectionProfileEvents : public IUnknown {
 public:
  PLAT_MBN_IID(0x2A);
  virtual HRESULT OnProfileUpdate(IMbnConnectionProfile* newProfile) = 0;
};

class IMbnSmsEvents : public IUnknown {
 public:
  PLAT_MBN_IID(0x2B);
  virtual HRESULT OnSmsConfigurationChange(IMbnSms* sms) = 0;
  virtual HRESULT OnSetSmsConfigurationComplete(IMbnSms* sms, ULONG requestID, HRESULT status) = 0;
  virtual HRESULT OnSmsSendComplete(IMbnSms* sms, ULONG requestID, HRESULT status) = 0;
  // One read may be answered in several calls. While moreMsgs is set, further calls with the same
  // requestID follow, so do not drop the request until it is VARIANT_FALSE. Check status before
  // using readMsgs.
  virtual HRESULT OnSmsReadComplete(IMbnSms* sms, MBN_SMS_FORMAT smsFormat, SAFEARRAY* readMsgs,
                                    VARIANT_BOOL moreMsgs, ULONG requestID, HRESULT status) = 0;
  // Has no request id, because the message arrives unasked and answers no SmsRead.
  virtual HRESULT OnSmsNewClass0Message(IMbnSms* sms, MBN_SMS_FORMAT smsFormat, SAFEARRAY* readMsgs) = 0;
  virtual HRESULT OnSmsDeleteComplete(IMbnSms* sms, ULONG requestID, HRESULT status) = 0;
  virtual HRESULT OnSmsStatusChange(IMbnSms* sms) = 0;
};

class IMbnServiceActivationEvents : public IUnknown {
 public:
  PLAT_MBN_IID(0x2C);
  // This completion has a further networkError after status, so the result of the operation is not
  // the last argument.
  virtual HRESULT OnActivationComplete(IMbnServiceActivation* serviceActivation, SAFEARRAY* vendorSpecificData,
                                       ULONG requestID, HRESULT status, ULONG networkError) = 0;
};

class IMbnConnectionProfileManagerEvents : public IUnknown {
 public:
  PLAT_MBN_IID(0x2D);
  virtual HRESULT OnConnectionProfileArrival(IMbnConnectionProfile* newProfile) = 0;
  virtual HRESULT OnConnectionProfileRemoval(IMbnConnectionProfile* oldProfile) = 0;
};

class IMbnMultiCarrierEvents : public IUnknown {
 public:
  PLAT_MBN_IID(0x2E);
  virtual HRESULT OnSetHomeProviderComplete(IMbnMultiCarrier* mbnInterface, ULONG requestID, HRESULT status) = 0;
  virtual HRESULT OnCurrentCellularClassChange(IMbnMultiCarrier* mbnInterface) = 0;
  // IMbnInterfaceEvents has a method of this name too, as it does for OnScanNetworkComplete. They
  // differ in the type of the first argument, so a sink that implements both interfaces must
  // override both overloads.
  virtual HRESULT OnPreferredProvidersChange(IMbnMultiCarrier* mbnInterface) = 0;
  virtual HRESULT OnScanNetworkComplete(IMbnMultiCarrier* mbnInterface, ULONG requestID, HRESULT status) = 0;
  virtual HRESULT OnInterfaceCapabilityChange(IMbnMultiCarrier* mbnInterface) = 0;
};

class IMbnDeviceServiceStateEvents : public IUnknown {
 public:
  PLAT_MBN_IID(0x2F);
  // Names the adapter by its id string and passes no object. A sink finds its own record by
  // comparing ids.
  virtual HRESULT OnSessionsStateChange(BSTR interfaceID, MBN_DEVICE_SERVICE_SESSIONS_STATE stateChange) = 0;
};

// Completions of the device-service calls. `status` is the operation's result, `requestID` the id
// that the starting call returned; data arrays (VT_UI1) are lent for the call and freed after it.
class IMbnDeviceServicesEvents : public IUnknown {
 public:
  PLAT_MBN_IID(0x30);
  // Here the array lists command ids; it is not the byte data that the other completions carry.
  virtual HRESULT OnQuerySupportedCommandsComplete(IMbnDeviceService* deviceService, SAFEARRAY* commandIDList,
                                                   HRESULT status, ULONG requestID) = 0;
  virtual HRESULT OnOpenCommandSessionComplete(IMbnDeviceService* deviceService, HRESULT status,
                                               ULONG requestID) = 0;
  virtual HRESULT OnCloseCommandSessionComplete(IMbnDeviceService* deviceService, HRESULT status,
                                                ULONG requestID) = 0;
  // responseID and requestID are both ULONG, so mixing them up compiles. Use requestID to find the
  // call being answered; responseID describes the reply.
  virtual HRESULT OnSetCommandComplete(IMbnDeviceService* deviceService, ULONG responseID,
                                       SAFEARRAY* deviceServiceData, HRESULT status, ULONG requestID) = 0;
  virtual HRESULT OnQueryCommandComplete(IMbnDeviceService* deviceService, ULONG responseID,
                                         SAFEARRAY* deviceServiceData, HRESULT status, ULONG requestID) = 0;
  // Sent by the device on its own, so it has neither a status nor a request id and may arrive
  // between a command and its completion. Copy the data before returning.
  virtual HRESULT OnEventNotification(IMbnDeviceService* deviceService, ULONG eventID,
                                      SAFEARRAY* deviceServiceData) = 0;
  virtual HRESULT OnOpenDataSessionComplete(IMbnDeviceService* deviceService, HRESULT status, ULONG requestID) = 0;
  virtual HRESULT OnCloseDataSessionComplete(IMbnDeviceService* deviceService, HRESULT status,
                                             ULONG requestID) = 0;
  virtual HRESULT OnWriteDataComplete(IMbnDeviceService* deviceService, HRESULT status, ULONG requestID) = 0;
  // Incoming data answers no particular WriteData, hence no request id to match.
  virtual HRESULT OnReadData(IMbnDeviceService* deviceService, SAFEARRAY* deviceServiceData) = 0;
  // Identifies the adapter by id, since on removal there may be no usable object left. After a
  // removal, let go of the services and contexts held for that id.
  virtual HRESULT OnInterfaceStateChange(BSTR interfaceID, MBN_DEVICE_SERVICES_INTERFACE_STATE stateChange) = 0;
};

#undef PLAT_MBN_IID

// These constants copy the kIID of each class, so the macro's number stays the single place that
// defines an id. They must follow the class definitions. Some interfaces, such as IMbnSignal and
// IMbnSms, have no constant here; use their kIID directly.
inline constexpr IID IID_IMbnInterfaceManager = IMbnInterfaceManager::kIID;
inline constexpr IID IID_IMbnInterface = IMbnInterface::kIID;
inline constexpr IID IID_IMbnRadio = IMbnRadio::kIID;
inline constexpr IID IID_IMbnRegistration = IMbnRegistration::kIID;
inline constexpr IID IID_IMbnSubscriberInformation = IMbnSubscriberInformation::kIID;
inline constexpr IID IID_IMbnConnectionManager = IMbnConnectionManager::kIID;
inline constexpr IID IID_IMbnConnectionProfileManager = IMbnConnectionProfileManager::kIID;
inline constexpr IID IID_IMbnDeviceServicesManager = IMbnDeviceServicesManager::kIID;
inline constexpr IID IID_IMbnDeviceServicesContext = IMbnDeviceServicesContext::kIID;
inline constexpr IID IID_IMbnDeviceService = IMbnDeviceService::kIID;
inline constexpr IID IID_IMbnInterfaceManagerEvents = IMbnInterfaceManagerEvents::kIID;
inline constexpr IID IID_IMbnInterfaceEvents = IMbnInterfaceEvents::kIID;
inline constexpr IID IID_IMbnRadioEvents = IMbnRadioEvents::kIID;
inline constexpr IID IID_IMbnRegistrationEvents = IMbnRegistrationEvents::kIID;
inline constexpr IID IID_IMbnSignalEvents = IMbnSignalEvents::kIID;
inline constexpr IID IID_IMbnSmsEvents = IMbnSmsEvents::kIID;
inline constexpr IID IID_IMbnPinManagerEvents = IMbnPinManagerEvents::kIID;
inline constexpr IID IID_IMbnPinEvents = IMbnPinEvents::kIID;
inline constexpr IID IID_IMbnConnectionEvents = IMbnConnectionEvents::kIID;
inline constexpr IID IID_IMbnConnectionManagerEvents = IMbnConnectionManagerEvents::kIID;
inline constexpr IID IID_IMbnDeviceServiceStateEvents = IMbnDeviceServiceStateEvents::kIID;
inline constexpr IID IID_IMbnDeviceServicesEvents = IMbnDeviceServicesEvents::kIID;


}  // namespace plat
