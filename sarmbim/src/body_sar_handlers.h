// The body-SAR handlers AtSendInterface dispatches to. Each gets the lower-cased line, the
// library's 4096-character answer buffer and the caller's power table (null for all but the
// value lines), writes its answer text at the start of the buffer and returns the line's result.
#pragma once

#include <string>

#include "plat/types.h"
#include "sarmbim/orvik_sar_api.h"

namespace sarmbim {

using HandlerFn = plat::LONG (*)(const std::u16string& line, plat::WCHAR* answer, BodySarPowerTable* table);

plat::LONG ApiHandleIsMBIMReady(const std::u16string& line, plat::WCHAR* answer, BodySarPowerTable* table);
plat::LONG ApiHandleBodySarON(const std::u16string& line, plat::WCHAR* answer, BodySarPowerTable* table);
plat::LONG ApiHandleBodySarProfile(const std::u16string& line, plat::WCHAR* answer, BodySarPowerTable* table);
plat::LONG ApiHandleBodySarEnable(const std::u16string& line, plat::WCHAR* answer, BodySarPowerTable* table);
plat::LONG ApiHandleBodySarMode(const std::u16string& line, plat::WCHAR* answer, BodySarPowerTable* table);
plat::LONG ApiHandleBodySarValue(const std::u16string& line, plat::WCHAR* answer, BodySarPowerTable* table);

// Shared by the handlers: write a text or a decimal value as the answer.
void SetAnswer(plat::WCHAR* answer, const char16_t* text);
void SetAnswerNumber(plat::WCHAR* answer, unsigned value);

}  // namespace sarmbim
