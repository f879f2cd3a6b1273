// CTroxParser: the kit's text helpers.
#pragma once

#include "global_tools.h"

class CTroxParser final : public IGlobalTools::IAtParser {
 public:
  // The payload of an answer that starts with a 4-byte little-endian length smaller than the
  // answer: that many bytes after the prefix (at most those present); otherwise the whole data.
  void GetPayload(const char* data, std::size_t length, std::string& text) override;
  std::string KeepChars(const std::string& text, const std::string& set) override;
  std::string RemoveChars(const std::string& text, const std::string& set) override;
  // "0x1F" gives "31"; a text without the "0x" prefix gives "0".
  std::string HexToDecimal(const std::string& text) override;
  void Split(const std::string& text, const std::string& delimiter, std::vector<std::string>& list) override;
  std::string GetBetween(const std::string& text, const std::string& begin, const std::string& end) override;
  void Release() override;
};

// The payload of an own-channel answer (see GetPayload).
std::string AnswerPayload(const std::string& answer);
