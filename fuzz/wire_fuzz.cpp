// The daemon's wire format: a byte stream cut into pieces of any size goes through the frame
// assembler, and every whole message's payload is read as each record type the daemon and the
// platform read. A record that reads cleanly must write back to the same bytes' meaning, and a
// message must survive being framed again.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "protocol/mbn_wire.h"
#include "protocol/scm_wire.h"
#include "protocol/wire.h"

using namespace testbed::wire;

namespace {

template <class Rec, class Get>
void ReadAndRewrite(const std::vector<std::uint8_t>& payload, Get get) {
  Reader r(payload);
  Rec rec = get(r);
  if (!r.Ok()) return;
  Writer w;
  Put(w, rec);
  Reader again(w.Data());
  Rec back = get(again);
  if (!again.Done()) fuzz::Broken("a record read back from its own writing is malformed");
  if constexpr (requires { rec == back; }) {
    if (!(rec == back)) fuzz::Broken("a record changed on its way through the writer");
  }
}

void ReadPayload(const Message& m) {
  const std::vector<std::uint8_t>& p = m.payload;
  ReadAndRewrite<ServiceStatusRec>(p, [](Reader& r) { return GetStatus(r); });
  ReadAndRewrite<ServiceConfigRec>(p, [](Reader& r) { return GetConfig(r); });
  ReadAndRewrite<FailureActionsRec>(p, [](Reader& r) { return GetFailureActions(r); });
  ReadAndRewrite<std::vector<TriggerRec>>(p, [](Reader& r) { return GetTriggers(r); });
  ReadAndRewrite<MbnInterfaceInfo>(p, [](Reader& r) { return GetInterfaceInfo(r); });
  // The requests' own field lists, as the daemon reads them.
  Reader r(p);
  switch (m.type) {
    case kHello: r.U32(); r.U32(); r.Str(); break;
    case kScStart: {
      r.Str();
      const std::uint32_t argc = r.Count(4);
      for (std::uint32_t i = 0; i < argc && r.Ok(); ++i) r.Str();
      break;
    }
    case kEvServiceControl: r.U32(); r.U32(); r.U32(); r.Bytes(); break;
    case kMbnServiceCall: r.Str(); r.Str(); r.U32(); r.U32(); r.Bytes(); r.U32(); break;
    case kEvMbnServiceComplete: r.Str(); r.Str(); r.U32(); r.U32(); r.I32(); r.U32(); r.Bytes(); break;
    case kScRegisterPowerSetting: r.Str(); r.Guid(); break;
    default: r.U32(); r.Str(); r.Bytes(); break;
  }
  (void)r.Done();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  // The first byte sets the size of the pieces the stream arrives in.
  const std::size_t piece = 1 + in.Byte() % 64;
  const std::string_view stream = in.Rest();
  FrameAssembler assembler;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    const std::string_view chunk = stream.substr(at, piece);
    assembler.Append(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
    while (auto m = assembler.Next()) {
      ReadPayload(*m);
      FrameAssembler again;
      const std::vector<std::uint8_t> frame = Encode(*m);
      again.Append(frame.data(), frame.size());
      auto back = again.Next();
      if (!back || back->type != m->type || back->id != m->id || back->payload != m->payload) {
        fuzz::Broken("a message changed on its way through the framing");
      }
    }
    if (assembler.Failed()) break;
  }
  return 0;
}
