// The device services the modem offers, by their identifiers, for the modem tests.
#pragma once

#include <string>

namespace testbed::modem::testing {

inline const std::string kSar = "{68223D04-9F6C-4E0F-822D-28441FB72340}";
inline const std::string kNvm = "{e10ff51b-ac2d-4104-86f6-8d621b430189}";
inline const std::string kTunnel = "{DA138C64-6515-4893-92B2-A1E1CA7C81CA}";
inline const std::string kMaker = "{ffffffff-abca-4b11-a4e2-f2fc87f94488}";

}  // namespace testbed::modem::testing
