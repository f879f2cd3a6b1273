// Output the module sends of its own accord after a command has been answered: the NMEA sentences
// of a running location request. The COM port that carried the command plays the stream on the
// scaled clock; the other channels have no place for it and drop it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace testbed::modem {

struct StreamChunk {
  uint32_t delayMs = 0;  // platform milliseconds after the previous chunk (the first: after the answer)
  std::string bytes;
};

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // The next chunk; nothing when the stream has ended.
  virtual std::optional<StreamChunk> Next() = 0;
  // False once the module has ended the stream (the request was stopped, the module restarted):
  // a chunk that is due is then not sent.
  virtual bool Alive() const = 0;
};

}  // namespace testbed::modem
