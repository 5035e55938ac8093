// Packets and message values of the Oracle network protocol: the subset our
// thin client (and the tests' listener) speak: the connect exchange (accept,
// refuse, redirect, resend), data packets, markers, and the two-task values
// of the login and ping calls.
#pragma once

#include <cctype>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace morvelin::sqldb::tns {

// Packet types.
inline constexpr uint8_t kConnect = 1, kAccept = 2, kRefuse = 4, kRedirect = 5, kData = 6, kResend = 11,
                         kMarker = 12, kControl = 14;
// Data flags of a data packet: the last packet of the session.
inline constexpr uint16_t kDataEof = 0x0040;
// Marker kinds.
inline constexpr uint8_t kMarkerBreak = 1, kMarkerReset = 2;

// The versions this client asks for: from version 315 on, the length of a
// packet after the connect exchange takes four bytes instead of two.
inline constexpr uint16_t kVersionDesired = 319, kVersionMinimum = 300, kVersionLargeSdu = 315;
// Connect data longer than this goes in a data packet after the connect packet.
inline constexpr size_t kMaxConnectData = 230;
// Offset of the connect data in a connect packet.
inline constexpr uint16_t kConnectDataOffset = 74;
// The largest packet either side accepts.
inline constexpr uint32_t kMaxPacket = 1u << 20;

// Message types of the two-task layer.
inline constexpr uint8_t kMsgProtocol = 1, kMsgDataTypes = 2, kMsgFunction = 3, kMsgError = 4,
                         kMsgParameter = 8, kMsgStatus = 9, kMsgEndOfResponse = 29;
// Function codes.
inline constexpr uint8_t kFnLogoff = 0x09, kFnAuthPhaseTwo = 0x73, kFnAuthPhaseOne = 0x76, kFnPing = 0x93;
// Login modes of the first phase.
inline constexpr uint32_t kAuthModeLogon = 0x01, kAuthModeWithPassword = 0x100;
// Verifier types the server names in the first phase: the salted SHA-1
// verifier (under either of its two numbers) and the PBKDF2 one. 0x939,
// the older DES-based verifier, is not among them.
inline constexpr uint32_t kVerifierSha1 = 0xb152, kVerifierSha1Other = 0x1b25, kVerifierPbkdf2 = 0x4815;
inline bool IsSha1Verifier(uint32_t type) { return type == kVerifierSha1 || type == kVerifierSha1Other; }
// Character sets of the data-types message.
inline constexpr uint16_t kCharsetUtf8 = 873, kCharsetUtf16 = 2000;

struct Packet {
  uint8_t type = 0;
  uint8_t flags = 0;
  std::string payload;  // after the eight-byte header
};

inline void PutU16(std::string& o, uint16_t v) {
  o += static_cast<char>(v >> 8);
  o += static_cast<char>(v & 0xff);
}
inline void PutU32(std::string& o, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) o += static_cast<char>((v >> s) & 0xff);
}
inline uint16_t GetU16(std::string_view b, size_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<uint16_t>((static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]));
}
inline uint32_t GetU32(std::string_view b, size_t at) {
  if (at + 4 > b.size()) return 0;
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

// A packet with its header; `large` writes the four-byte length.
inline std::string EncodePacket(uint8_t type, std::string_view payload, bool large, uint8_t flags = 0) {
  std::string o;
  const auto len = static_cast<uint32_t>(payload.size() + 8);
  if (large) {
    PutU32(o, len);
  } else {
    PutU16(o, static_cast<uint16_t>(len));
    PutU16(o, 0);  // packet checksum
  }
  o += static_cast<char>(type);
  o += static_cast<char>(flags);
  PutU16(o, 0);  // header checksum
  o += payload;
  return o;
}

// A data packet: the data flags, then the messages.
inline std::string EncodeData(std::string_view messages, bool large, uint16_t dataFlags = 0) {
  std::string payload;
  PutU16(payload, dataFlags);
  payload += messages;
  return EncodePacket(kData, payload, large);
}

using ReadFn = std::function<bool(char* out, size_t n)>;

// The next packet; fails on a cut stream or a length outside the header and
// kMaxPacket.
inline Result<Packet> ReadPacket(const ReadFn& read, bool large) {
  char h[8];
  if (!read(h, sizeof h)) return Fail("oracle: connection closed by the server");
  const std::string_view hv(h, sizeof h);
  const uint32_t len = large ? GetU32(hv, 0) : GetU16(hv, 0);
  if (len < 8 || len > kMaxPacket) return Fail("oracle: malformed packet of length {}", len);
  Packet p{.type = static_cast<uint8_t>(h[4]), .flags = static_cast<uint8_t>(h[5])};
  p.payload.resize(len - 8);
  if (!p.payload.empty() && !read(p.payload.data(), p.payload.size())) {
    return Fail("oracle: connection closed by the server");
  }
  return p;
}

// The connect packet's payload for the connect descriptor; a descriptor
// longer than kMaxConnectData is left out, to follow in a data packet.
inline std::string ConnectPayload(std::string_view descriptor, uint16_t sdu) {
  std::string p;
  PutU16(p, kVersionDesired);
  PutU16(p, kVersionMinimum);
  PutU16(p, 0x0001);  // service options: none asked for
  PutU16(p, sdu);
  PutU16(p, 0xffff);  // transport data unit
  PutU16(p, 0x4f98);  // protocol characteristics
  PutU16(p, 0);       // line turnaround
  PutU16(p, 0x0001);  // the value one, in this host's byte order
  PutU16(p, static_cast<uint16_t>(descriptor.size()));
  PutU16(p, kConnectDataOffset);
  PutU32(p, 0);                             // maximum receivable connect data
  p += static_cast<char>(0x41);             // connect flags 0
  p += static_cast<char>(0x41);             // connect flags 1
  p.resize(kConnectDataOffset - 8 - 8, 0);  // cross-facility items and identifiers
  PutU32(p, sdu);                           // the large SDU
  PutU32(p, 0xffff);                        // the large TDU
  if (descriptor.size() <= kMaxConnectData) p += descriptor;
  return p;
}

struct ConnectRequest {
  uint16_t version = 0;
  uint16_t sdu = 0;
  uint16_t dataLength = 0;
  std::string descriptor;  // empty when it follows in a data packet
};
inline Result<ConnectRequest> ParseConnect(std::string_view p) {
  if (p.size() < kConnectDataOffset - 8) return Fail("oracle: short connect packet");
  ConnectRequest c{.version = GetU16(p, 0), .sdu = GetU16(p, 6), .dataLength = GetU16(p, 16)};
  const size_t offset = GetU16(p, 18);
  if (offset >= 8 && c.dataLength > 0 && offset - 8 + c.dataLength <= p.size()) {
    c.descriptor = std::string(p.substr(offset - 8, c.dataLength));
  }
  return c;
}

// The accept packet: version, service options, SDU, TDU, byte order, no
// accept data, the connect flags, from offset 24 the four-byte SDU, then
// the connect flags of the newer versions (none set here).
inline constexpr size_t kAcceptLargeSduOffset = 24, kAcceptLength = 40;
// Connect flag: no network services (encryption, checksums) negotiation
// follows the accept; neither side of ours speaks it.
inline constexpr uint8_t kNoNetworkServices = 0x04;
inline std::string AcceptPayload(uint16_t version, uint32_t sdu) {
  std::string p;
  PutU16(p, version);
  PutU16(p, 0x0001);  // service options
  PutU16(p, static_cast<uint16_t>(sdu > 0xffff ? 0xffff : sdu));
  PutU16(p, 0xffff);  // TDU
  PutU16(p, 0x0001);  // the value one
  PutU16(p, 0);       // accept data length
  PutU16(p, kAcceptLength + 8);  // accept data offset, past the header and the fields
  p += static_cast<char>(kNoNetworkServices);  // connect flags 0
  p += static_cast<char>(0);                 // connect flags 1
  p.resize(kAcceptLargeSduOffset, 0);
  PutU32(p, sdu);
  p.resize(kAcceptLength, 0);
  return p;
}
struct Accepted {
  uint16_t version = 0;
  uint32_t sdu = 0;
};
inline Result<Accepted> ParseAccept(std::string_view p) {
  if (p.size() < 8) return Fail("oracle: short accept packet");
  Accepted a{.version = GetU16(p, 0), .sdu = GetU16(p, 4)};
  if (a.version >= kVersionLargeSdu && p.size() >= kAcceptLargeSduOffset + 4)
    a.sdu = GetU32(p, kAcceptLargeSduOffset);
  return a;
}

// The text of a refuse or redirect packet.
inline std::string RefusePayload(std::string_view text) {
  std::string p;
  p += static_cast<char>(0);  // user reason
  p += static_cast<char>(0);  // system reason
  PutU16(p, static_cast<uint16_t>(text.size()));
  p += text;
  return p;
}
inline std::string RefuseText(std::string_view p) {
  if (p.size() < 4) return {};
  return std::string(p.substr(4, GetU16(p, 2)));
}
inline std::string RedirectPayload(std::string_view text) {
  std::string p;
  PutU16(p, static_cast<uint16_t>(text.size()));
  p += text;
  return p;
}
inline std::string RedirectText(std::string_view p) {
  if (p.size() < 2) return {};
  return std::string(p.substr(2, GetU16(p, 0)));
}

// Whether a text can stand as a value of a connect descriptor: no
// parenthesis, "=", quote, backslash or control character that would end
// the value or add another.
inline bool PlainDescriptorValue(std::string_view v) {
  for (unsigned char c : v) {
    if (c < 0x20 || c == 0x7f || c == '(' || c == ')' || c == '=' || c == '"' || c == '\\') return false;
  }
  return true;
}

// The value of "(NAME=value)" in a descriptor, "" when absent.
inline std::string DescriptorValue(std::string_view d, std::string_view name) {
  for (size_t i = 0; i + name.size() + 2 <= d.size(); ++i) {
    if (d[i] != '(') continue;
    size_t j = i + 1;
    size_t k = 0;
    while (k < name.size() && j < d.size() && std::toupper(static_cast<unsigned char>(d[j])) == name[k])
      ++j, ++k;
    if (k != name.size() || j >= d.size() || d[j] != '=') continue;
    const size_t end = d.find(')', j + 1);
    if (end == std::string_view::npos) return {};
    return std::string(d.substr(j + 1, end - j - 1));
  }
  return {};
}

// Two-task values: integers as a length byte and that many big-endian
// bytes; byte strings as a length byte, or 0xfe and chunks for longer ones.
class Writer {
 public:
  std::string out;
  void U8(uint8_t v) { out += static_cast<char>(v); }
  void UInt(uint64_t v) {
    std::string digits;
    while (v != 0) {
      digits.insert(digits.begin(), static_cast<char>(v & 0xff));
      v >>= 8;
    }
    U8(static_cast<uint8_t>(digits.size()));
    out += digits;
  }
  void Bytes(std::string_view b) {
    if (b.empty()) {
      U8(0);
      return;
    }
    if (b.size() <= 252) {
      U8(static_cast<uint8_t>(b.size()));
      out += b;
      return;
    }
    U8(0xfe);
    for (size_t at = 0; at < b.size(); at += 32767) {
      const auto chunk = b.substr(at, 32767);
      UInt(chunk.size());
      out += chunk;
    }
    UInt(0);
  }
  // A null-terminated text.
  void CString(std::string_view s) {
    out += s;
    U8(0);
  }
  // One key and value of a login call or its answer.
  void KeyValue(std::string_view key, std::string_view value, uint32_t flags = 0) {
    UInt(key.size());
    if (!key.empty()) Bytes(key);
    UInt(value.size());
    if (!value.empty()) Bytes(value);
    UInt(flags);
  }
};

class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {}
  bool ok() const { return ok_; }
  // Whether the input ran out before a value ended (more may follow in the
  // next packet), as against a value no server sends.
  bool truncated() const { return truncated_; }
  bool done() const { return at_ >= b_.size(); }
  size_t offset() const { return at_; }
  uint8_t U8() {
    if (at_ >= b_.size()) return cut<uint8_t>();
    return static_cast<uint8_t>(b_[at_++]);
  }
  uint64_t UInt() {
    const uint8_t n = U8();
    if ((n & 0x7f) > 8) return fail<uint64_t>();
    uint64_t v = 0;
    for (uint8_t i = 0; i < (n & 0x7f); ++i) v = (v << 8) | U8();
    return v;
  }
  std::string Raw(size_t n) {
    if (at_ > b_.size() || n > b_.size() - at_) return cut<std::string>();
    std::string s(b_.substr(at_, n));
    at_ += n;
    return s;
  }
  std::string Bytes() {
    const uint8_t n = U8();
    if (n != 0xfe) return Raw(n);
    return ChunkedAfterMarker();
  }
  // The chunks of a long byte string, its 0xfe marker already read.
  std::string ChunkedAfterMarker() {
    std::string s;
    for (;;) {
      const uint64_t chunk = UInt();
      if (!ok_ || chunk == 0) return s;
      if (chunk > kMaxPacket) return fail<std::string>();  // no chunk is longer than a packet
      s += Raw(chunk);
      if (!ok_) return {};
    }
  }
  std::string CString() {
    const size_t end = b_.find('\0', at_);
    if (end == std::string_view::npos) return cut<std::string>();
    std::string s(b_.substr(at_, end - at_));
    at_ = end + 1;
    return s;
  }
  struct Pair {
    std::string key, value;
    uint32_t flags = 0;
  };
  Pair KeyValue() {
    Pair p;
    if (UInt() > 0) p.key = Bytes();
    if (UInt() > 0) p.value = Bytes();
    p.flags = static_cast<uint32_t>(UInt());
    return p;
  }

 // Marks the input as malformed (a value it cannot hold).
  template <class T>
  T Invalid() {
    return fail<T>();
  }

 private:
  template <class T>
  T fail() {
    ok_ = false;
    at_ = b_.size();
    return T{};
  }
  template <class T>
  T cut() {
    if (ok_) truncated_ = true;
    return fail<T>();
  }
  std::string_view b_;
  size_t at_ = 0;
  bool ok_ = true;
  bool truncated_ = false;
};

// The error message that ends a call: its status, the cursor it used, the
// error number (0: success; 1403: no more rows), the rows the call
// processed and, with a number, the error's text.
inline constexpr uint32_t kErrNoDataFound = 1403;
struct CallError {
  uint32_t callStatus = 0;
  uint32_t cursorId = 0;
  uint32_t number = 0;
  uint64_t rowCount = 0;
  std::string message;
};
inline void PutError(Writer& w, const CallError& e) {
  w.U8(kMsgError);
  w.UInt(e.callStatus);
  w.UInt(0);  // end-to-end sequence
  w.UInt(0);  // current row
  w.UInt(0);  // short error number
  w.UInt(0);  // array element errors
  w.UInt(0);
  w.UInt(e.cursorId);
  w.UInt(0);  // error position
  for (int i = 0; i < 6; ++i) w.U8(0);  // SQL type, fatal, flags, cursor options, UPI parameter, warnings
  w.UInt(0);                            // row address: block address
  w.UInt(0);                            // partition
  w.U8(0);                              // table
  w.UInt(0);                            // block number
  w.UInt(0);                            // slot
  w.UInt(0);                            // OS error
  w.U8(0);                              // statement number
  w.U8(0);                              // call number
  w.UInt(0);                            // padding
  w.UInt(0);                            // successful iterations
  w.UInt(0);                            // no error detail
  w.UInt(0);                            // batch error codes
  w.UInt(0);                            // batch error offsets
  w.UInt(0);                            // batch error messages
  w.UInt(e.number);
  w.UInt(e.rowCount);
  if (e.number != 0) w.Bytes(e.message);
}
inline CallError ReadError(Reader& r) {
  CallError e;
  e.callStatus = static_cast<uint32_t>(r.UInt());
  for (int i = 0; i < 5; ++i) r.UInt();
  e.cursorId = static_cast<uint32_t>(r.UInt());
  r.UInt();                             // error position
  for (int i = 0; i < 6; ++i) r.U8();
  r.UInt();
  r.UInt();
  r.U8();
  r.UInt();
  r.UInt();
  r.UInt();
  r.U8();
  r.U8();
  r.UInt();
  r.UInt();
  if (const uint64_t detail = r.UInt(); detail > 0) r.Bytes();
  if (const uint64_t codes = r.UInt(); codes > 0) return r.Invalid<CallError>();
  if (const uint64_t offsets = r.UInt(); offsets > 0) return r.Invalid<CallError>();
  if (const uint64_t messages = r.UInt(); messages > 0) return r.Invalid<CallError>();
  e.number = static_cast<uint32_t>(r.UInt());
  e.rowCount = r.UInt();
  if (e.number != 0) e.message = r.Bytes();
  return e;
}

}  // namespace morvelin::sqldb::tns
