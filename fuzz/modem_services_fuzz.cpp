// The testbed modem's MBIM device services: requests of any bytes to the Microsoft SAR
// configuration, the NVM access and the AT tunnel, in a session against one module state. Each
// record of the input is a selector byte, a 16-bit length and the payload.
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_support.h"
#include "modem/device_services.h"
#include "modem/modem_state.h"

using namespace testbed::modem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  ModemState state;
  int records = 0;
  while (!in.Empty() && ++records <= 32) {
    const std::uint8_t selector = in.Byte();
    const std::string_view bytes = in.Bytes(in.U16() % (kMaxDeviceServicePayload + 1));
    const std::span<const std::uint8_t> payload(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const bool set = (selector & 1) != 0;
    switch ((selector >> 1) % 3) {
      case 0: {
        (void)SarRequestText(set, payload);
        const ServiceAnswer a = HandleSarConfig(state, set, payload);
        if (a.status == kStatusOk && a.data.size() < 16) fuzz::Broken("a SAR answer shorter than its header");
        break;
      }
      case 1:
        (void)NvmRequestText(set, payload);
        (void)HandleNvm(state, set, payload);
        break;
      default:
        if (const auto line = DecodeTunnelRequest(payload)) {
          if (line->find('\0') != std::string::npos) fuzz::Broken("a tunnel line holds a NUL");
        }
        (void)EncodeMakerAnswer(bytes);
        break;
    }
  }
  return 0;
}
