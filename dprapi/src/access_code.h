// The module's security access code for the band-5 NVM lines. It is a setting of the library
// (key "SEC_ACCESS_CODE" of section "BASE_CONFIG" in "qzconfig.ini": eight bytes written "0xHH"
// and separated by commas) and never appears in a log line.
#pragma once

#include <optional>
#include <string>

// The code as the command writes it ("0x35,0x38,..."), or nothing when the setting is missing
// or is not eight "0xHH" bytes.
std::optional<std::string> ReadAccessCode(const std::string& configFile);
// Checks and normalises a code text (blanks around the bytes allowed and dropped).
std::optional<std::string> ParseAccessCode(const std::string& text);
// A command as it may be logged: the argument list of a code_verify call replaced by "***".
std::string MaskSecrets(const std::string& command);
