// The wire format between the testbed daemon (testbedd) and its clients (the platform layer in
// every program, and the `testbed` command).
//
// Transport: a Unix-domain stream socket at <laptop>/testbedd.sock. Every message is framed as
//
//   uint32 length   little-endian; counts the bytes after itself (header + payload)
//   uint16 type     MessageType below
//   uint16 flags    0 (reserved; a non-zero value is malformed)
//   uint32 id       request id chosen by the client (non-zero); a reply carries the id of its
//                   request; an event carries 0
//   payload         fields of the type, in order (see "Fields")
//
// kHeaderSize <= length <= kMaxMessageSize. A frame outside those bounds, a non-zero flags word,
// a request with id 0 or a payload that does not parse is a protocol error: the receiver closes
// that connection (the daemon goes on serving the others).
//
// Fields are little-endian and carry no tags: u8, u16, u32, u64, i32 as their width; a string is
// u32 byte count and that many bytes (no NUL, at most kMaxStringSize); bytes likewise (at most
// kMaxMessageSize); a GUID is 16 bytes (Data1 u32, Data2 u16, Data3 u16, Data4[8]).
//
// A reply (type kReply) starts with u32 status, a Win32 error code (0 = success), followed by
// the fields its request documents for success (nothing after a non-zero status).
//
// Message types. Ranges belong to daemon modules: a module registers the request types it serves
// (see testbed/README.daemon.md).
//
//   0x0001-0x00FF  core (the daemon frame)
//   0x0100-0x01FF  service control manager
//   0x0200-0x02FF  laptop events (display, sleep, adapter)
//   0x0300-0x03FF  Mobile Broadband service (reserved for its module)
//   0x0400-0x04FF  modem: its state and fault rules (the daemon is their only owner)
//   0x0500-0x0FFF  reserved for further modules
//
// The individual types are listed in the enum with their request fields -> reply fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testbed::wire {

inline constexpr std::uint32_t kHeaderSize = 8;               // type, flags, id
inline constexpr std::uint32_t kMaxMessageSize = 1u << 20;    // 1 MiB after the length word
inline constexpr std::uint32_t kMaxStringSize = 64u * 1024u;  // any one string field
inline constexpr std::uint32_t kProtocolVersion = 1;

enum MessageType : std::uint16_t {
  // --- core --------------------------------------------------------------------------------
  kReply = 0x0001,        // u32 status, then fields of the request's reply
  kHello = 0x0002,        // u32 protocol version, u32 pid, string program -> u32 version
  kPing = 0x0003,         // (nothing) -> (nothing)
  kSubscribe = 0x0004,    // u32 topic -> (nothing); events of that topic come to this connection
  kUnsubscribe = 0x0005,  // u32 topic -> (nothing)
  kShutdown = 0x0006,     // (nothing) -> (nothing); the daemon stops its services and ends

  // --- service control manager (requests) -------------------------------------------------
  kScOpenManager = 0x0100,   // (nothing) -> (nothing); checks the manager is there
  kScCreate = 0x0101,        // ServiceConfig fields -> (nothing)
  kScOpen = 0x0102,          // string name -> string name (as stored)
  kScDelete = 0x0103,        // string name -> (nothing)
  kScStart = 0x0104,         // string name, u32 argc, argc x string -> (nothing)
  kScControl = 0x0105,       // string name, u32 control -> ServiceStatus
  kScQuery = 0x0106,         // string name -> ServiceStatus, u32 pid, u32 flags
  kScSetFailureActions = 0x0107,  // string name, FailureActions -> (nothing)
  kScSetTriggers = 0x0108,        // string name, Triggers -> (nothing)
  kScQueryConfig = 0x0109,        // string name -> ServiceConfig, FailureActions, Triggers
  kScList = 0x010A,               // (nothing) -> u32 count, count x string name
  kScChangeConfig = 0x010B,       // string name, ConfigChange -> (nothing)
  // From a service program's dispatcher:
  kScAttach = 0x0110,        // string name, string token, u32 pid -> u32 argc, argc x string
  kScSetStatus = 0x0111,     // string name, ServiceStatus -> (nothing)
  kScControlResult = 0x0112, // u32 control id, u32 handler result -> (nothing)
  kScRegisterPowerSetting = 0x0113,    // string name, GUID setting -> u32 registration id
  kScUnregisterPowerSetting = 0x0114,  // u32 registration id -> (nothing)

  // --- service control manager (events to a service's dispatcher connection) ----------------
  kEvServiceControl = 0x0180,  // u32 control id, u32 control, u32 event type, bytes event data

  // --- laptop events (requests, from the `testbed` command) --------------------------------
  kLaptopDisplay = 0x0200,   // u32 state (0 off, 1 on, 2 dimmed) -> (nothing)
  kLaptopSuspend = 0x0201,   // (nothing) -> (nothing)
  kLaptopResume = 0x0202,    // (nothing) -> (nothing)
  kLaptopAdapter = 0x0203,   // u32 present (1 arrive, 0 remove) -> string instance id
  kLaptopState = 0x0204,     // (nothing) -> u32 display state, u32 suspended

  // --- modem (requests, from the `testbed` command) ----------------------------------------
  // Each is done when its reply comes: the next request of any program sees the change.
  kModemShow = 0x0400,    // (nothing) -> string summary (module, settings, tables, problems)
  kModemAt = 0x0401,      // string line -> u8 answered, string answer, string fault applied
  kModemReset = 0x0402,   // (nothing) -> (nothing); the module back to its factory state
  kModemReload = 0x0403,  // (nothing) -> (nothing); reads modem/ again after a hand edit
  kFaultsAdd = 0x0410,    // string rule -> (nothing); 87 when malformed, 29 file not written
  kFaultsClear = 0x0411,  // (nothing) -> (nothing); 29 when faults.rules stays
  kFaultsLoad = 0x0412,   // string rule text (a whole file) -> u32 n, n x string ignored line;
                          // 29 when faults.rules cannot be written (the rules apply all the same)
  kFaultsList = 0x0413,   // (nothing) -> u32 n, n x (string rule, u32 applied, u32 limit or 0),
                          //              u32 m, m x string ignored line
  kSignalShow = 0x0420,    // (nothing) -> string summary (receive levels, test modes in force)
  kSignalSet = 0x0421,     // string key, string value -> (nothing); 87 and string reason when refused
  kSignalReset = 0x0422,   // (nothing) -> (nothing); the levels back to the laptop description's
};

// Topics a connection may subscribe to (kSubscribe). Modules may add their own from 0x100 up.
enum Topic : std::uint32_t {
  kTopicLaptop = 1,  // kEvLaptop* events
  kTopicScm = 2,     // service state changes
};

// A whole message: header fields and the raw payload.
struct Message {
  std::uint16_t type = 0;
  std::uint32_t id = 0;
  std::vector<std::uint8_t> payload;
};

// Builds a payload field by field.
class Writer {
 public:
  Writer& U8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  Writer& U16(std::uint16_t v) { return Le(v, 2); }
  Writer& U32(std::uint32_t v) { return Le(v, 4); }
  Writer& I32(std::int32_t v) { return Le(static_cast<std::uint32_t>(v), 4); }
  Writer& U64(std::uint64_t v) { return Le(v, 8); }
  Writer& Str(std::string_view s) {
    U32(static_cast<std::uint32_t>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  Writer& Bytes(const void* data, std::size_t size) {
    U32(static_cast<std::uint32_t>(size));
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (size != 0) bytes_.insert(bytes_.end(), p, p + size);
    return *this;
  }
  Writer& Bytes(const std::vector<std::uint8_t>& v) { return Bytes(v.data(), v.size()); }
  // A GUID given as its 16 raw bytes in wire order (Data1, Data2, Data3 little-endian).
  Writer& Guid(const std::array<std::uint8_t, 16>& g) {
    bytes_.insert(bytes_.end(), g.begin(), g.end());
    return *this;
  }
  const std::vector<std::uint8_t>& Data() const { return bytes_; }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  Writer& Le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  std::vector<std::uint8_t> bytes_;
};

// Reads payload fields in order. Any read past the end, or a string over its bound, marks the
// reader failed; failed reads return zero values. Check Ok() (and usually AtEnd()) at the end.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit Reader(const std::vector<std::uint8_t>& v) : Reader(v.data(), v.size()) {}

  std::uint8_t U8() { return static_cast<std::uint8_t>(Le(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Le(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Le(4)); }
  std::int32_t I32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(Le(4))); }
  std::uint64_t U64() { return Le(8); }
  std::string Str() {
    std::uint32_t n = U32();
    if (!ok_ || n > kMaxStringSize || n > size_ - pos_) return Fail<std::string>();
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  std::vector<std::uint8_t> Bytes() {
    std::uint32_t n = U32();
    if (!ok_ || n > size_ - pos_) return Fail<std::vector<std::uint8_t>>();
    std::vector<std::uint8_t> v(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return v;
  }
  std::array<std::uint8_t, 16> Guid() {
    std::array<std::uint8_t, 16> g{};
    if (!ok_ || size_ - pos_ < 16) return Fail<std::array<std::uint8_t, 16>>();
    std::memcpy(g.data(), data_ + pos_, 16);
    pos_ += 16;
    return g;
  }
  // A count of items that each take at least `minItemSize` bytes: fails when the rest of the
  // payload cannot hold that many, so a forged count never makes the caller allocate.
  std::uint32_t Count(std::size_t minItemSize) {
    std::uint32_t n = U32();
    if (!ok_) return 0;
    if (minItemSize != 0 && n > (size_ - pos_) / minItemSize) return Fail<std::uint32_t>();
    return n;
  }
  // Marks the payload malformed (for a value the caller finds out of range).
  void Invalidate() { Fail<int>(); }
  bool Ok() const { return ok_; }
  bool AtEnd() const { return pos_ == size_; }
  // True when every read succeeded and the payload was consumed exactly.
  bool Done() const { return ok_ && pos_ == size_; }

 private:
  template <class T>
  T Fail() {
    ok_ = false;
    pos_ = size_;
    return T{};
  }
  std::uint64_t Le(int n) {
    if (!ok_ || size_ - pos_ < static_cast<std::size_t>(n)) return Fail<std::uint64_t>();
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += static_cast<std::size_t>(n);
    return v;
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// The frame of a message: length word, header and payload.
inline std::vector<std::uint8_t> Encode(const Message& m) {
  Writer w;
  w.U32(static_cast<std::uint32_t>(kHeaderSize + m.payload.size())).U16(m.type).U16(0).U32(m.id);
  std::vector<std::uint8_t> out = w.Take();
  out.insert(out.end(), m.payload.begin(), m.payload.end());
  return out;
}

// Checks a frame's length word before its body is read.
inline bool LengthAcceptable(std::uint32_t length) {
  return length >= kHeaderSize && length <= kMaxMessageSize;
}

// Parses the body of a frame (everything after the length word). Nothing when malformed.
inline std::optional<Message> DecodeBody(const std::uint8_t* body, std::size_t size) {
  if (size < kHeaderSize || size > kMaxMessageSize) return std::nullopt;
  Reader r(body, kHeaderSize);
  Message m;
  m.type = r.U16();
  std::uint16_t flags = r.U16();
  m.id = r.U32();
  if (!r.Ok() || flags != 0 || m.type == 0) return std::nullopt;
  m.payload.assign(body + kHeaderSize, body + size);
  return m;
}

// Collects bytes as they arrive from a stream and hands out whole messages. Once it has seen a
// malformed frame it stays failed: the connection must be closed.
class FrameAssembler {
 public:
  void Append(const std::uint8_t* data, std::size_t size) {
    if (!failed_) buffer_.insert(buffer_.end(), data, data + size);
  }
  // The next whole message; nothing when more bytes are needed or the stream is malformed
  // (then Failed() is true).
  std::optional<Message> Next() {
    if (failed_ || buffer_.size() - start_ < 4) return Compact(), std::nullopt;
    Reader r(buffer_.data() + start_, 4);
    std::uint32_t length = r.U32();
    if (!LengthAcceptable(length)) {
      failed_ = true;
      return std::nullopt;
    }
    if (buffer_.size() - start_ - 4 < length) return Compact(), std::nullopt;
    auto m = DecodeBody(buffer_.data() + start_ + 4, length);
    if (!m) {
      failed_ = true;
      return std::nullopt;
    }
    start_ += 4 + length;
    return m;
  }
  bool Failed() const { return failed_; }
  // True while part of a message is held, waiting for the rest.
  bool Partial() const { return buffer_.size() > start_; }

 private:
  void Compact() {
    if (start_ != 0) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
      start_ = 0;
    }
  }
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  bool failed_ = false;
};

// Builds a reply to request `id`.
inline Message MakeReply(std::uint32_t id, std::uint32_t status, const std::vector<std::uint8_t>& fields = {}) {
  Message m;
  m.type = kReply;
  m.id = id;
  Writer w;
  w.U32(status);
  m.payload = w.Take();
  if (status == 0) m.payload.insert(m.payload.end(), fields.begin(), fields.end());
  return m;
}

}  // namespace testbed::wire
