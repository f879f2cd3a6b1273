// Free helpers of the service: device look-ups, the Gobi library loader, numbers as text, text
// splitting and the console user's impersonation.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plat/types.h"

// The device instance id of the network adapter that belongs to the Mobile Broadband interface
// with this id (its NetCfgInstanceId begins with the id, compared with regard to case), or null.
std::unique_ptr<char[]> GetNetAdapterInstanceId(const char* interfaceId);

// 1 when some present device's instance id begins with the prefix (without regard to case), else 0.
int IsDevicePresent(const char* prefix);

// True when the list of present devices with the network device interface can be had.
bool IsNetInterfaceClassPresent();

// Loads GobiApi.dll from the service's folder; null when there is none. The caller frees it.
plat::HMODULE LoadGobiApi();

std::string NumberToText(plat::LONG value);
std::string UnsignedToText(plat::DWORD value);
std::u16string NumberToWideText(plat::LONG value);
// A decimal text to a number; -1 without a text.
plat::LONG TextToNumber(const plat::WCHAR* text);
plat::LONG NarrowTextToNumber(const char* text);

// Splits at each separator; an empty piece between two separators is kept, and so is the text
// after the last separator.
std::vector<std::string> SplitText(const std::string& text, char separator);
std::vector<std::u16string> SplitWideText(const std::u16string& text, plat::WCHAR separator);

bool ImpersonateConsoleUser();
bool ImpersonateSessionUser(plat::DWORD sessionId);
bool RevertImpersonation();
int AlwaysTrue();
