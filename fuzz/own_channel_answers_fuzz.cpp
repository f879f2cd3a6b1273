// The DPR API library's own-channel answers: the module's answers (as the fuzzer gives them, with
// or without the module maker's length prefix) reach the exports that read them in module states
// 1 and 2, and the band-5 sequence. Every answer gives a result; what lands in a caller's buffer
// fits it and ends with a NUL.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "band5_sequence.h"
#include "dpr_exports.h"
#include "fuzz_support.h"
#include "module_state.h"
#include "own_channel.h"
#include "trox_parser.h"

namespace {

fuzz::Input* g_answers = nullptr;

}  // namespace

// The own channel, answered from the input: a result (0 to 4, any other byte value 0), a length
// and the answer's bytes. Once the input is used up every command fails with 3.
int SendAtCommand(const std::string& line, std::string& answer) {
  answer.clear();
  if (g_answers == nullptr || g_answers->Empty()) return 3;
  const std::uint8_t result = g_answers->Byte();
  answer = std::string(g_answers->Bytes(g_answers->U16() % 2048));
  return result <= 4 ? result : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)fuzz::Laptop();
  fuzz::Input in(data, size);
  ntype = 1 + in.Byte() % 2;
  g_MoblieBandInfo.strImeiInfo.clear();
  g_answers = &in;

  plat::INT value = -1;
  if (get_BodySarON(&value) == 0 && value != 0 && value != 1) fuzz::Broken("a switch read as neither 0 nor 1");
  (void)get_BodySarEnable(&value);
  (void)set_BodySarON(1);

  const auto imei = std::make_unique<char[]>(kImeiBufferSize);
  if (get_ImeiInfo(imei.get()) == 0 && strnlen(imei.get(), kImeiBufferSize) != 15) {
    fuzz::Broken("get_ImeiInfo succeeded without 15 digits");
  }
  const auto table = std::make_unique<char[]>(kBodySarTextBufferSize);
  if (get_BodySarValue(table.get()) == 0 && strnlen(table.get(), kBodySarTextBufferSize) == kBodySarTextBufferSize) {
    fuzz::Broken("get_BodySarValue left its buffer without a NUL");
  }
  char text[] = "1,235,\"0x1\",200,\"0x2\"";
  (void)set_BodySarValue(text);
  (void)set_BodySarClear();
  (void)ATGTBAND5WAPlanB();

  // Whatever is left, as one answer read by the text helpers.
  const std::string rest(in.Rest());
  int band5 = -1;
  if (Band5ValueFromAnswer(rest, band5) && (band5 < 0 || band5 > 235)) fuzz::Broken("a band-5 value out of range");
  const std::string payload = AnswerPayload(rest);
  CTroxParser parser;
  (void)parser.HexToDecimal(payload);
  (void)parser.GetBetween(payload, "+", "\r\n");
  std::vector<std::string> parts;
  parser.Split(payload, ",", parts);
  g_answers = nullptr;
  return 0;
}
