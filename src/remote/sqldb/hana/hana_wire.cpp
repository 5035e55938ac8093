#include "remote/sqldb/hana/hana_wire.h"

#include <cstring>

#include "core/utf16.h"

namespace morvelin::sqldb::hana {
namespace {

constexpr size_t kMessageHeader = 32;
constexpr size_t kSegmentHeader = 24;
constexpr size_t kPartHeader = 16;
// A server's reply packet may grow to its own packet size (1 MiB by
// default, more when configured); larger is refused before it is read.
constexpr uint32_t kMaxMessage = 64u << 20;
constexpr size_t kReadPiece = 1u << 20;

template <class T>
void Put(std::string& out, T v) {
  Store<T>(out, v);
}

template <class T>
T Get(std::string_view in, size_t at) {
  return Load<T>(in, at);
}

size_t Padded(size_t n) { return (n + 7) / 8 * 8; }

Error Truncated() { return Errorf("hanadb: malformed message from server"); }

}  // namespace

std::string InitRequest() {
  // filler, product version 4.20, protocol version 4.1, one option:
  // endianness = little.
  return std::string("\xff\xff\xff\xff\x04\x14\x00\x04\x01\x00\x00\x01\x01\x01", kInitRequestSize);
}

Result<void> Handshake(ByteStream& s) {
  if (!s.Write(InitRequest())) return Fail("hanadb: connection closed during initialisation");
  char reply[kInitReplySize];
  if (!s.Read(reply, sizeof reply)) return Fail("hanadb: connection closed during initialisation");
  return {};
}

std::string EncodeFields(const std::vector<std::string>& fields) {
  std::string out;
  Put<uint16_t>(out, static_cast<uint16_t>(fields.size()));
  for (const auto& f : fields) {
    if (f.size() <= 250) {
      Put<uint8_t>(out, static_cast<uint8_t>(f.size()));
    } else {
      Put<uint8_t>(out, 0xFF);
      Put<uint16_t>(out, static_cast<uint16_t>(f.size()));
    }
    out += f;
  }
  return out;
}

Result<std::vector<std::string>> DecodeFields(std::string_view data) {
  if (data.size() < 2) return Fail(Truncated());
  size_t count = Get<uint16_t>(data, 0);
  size_t at = 2;
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) {
    if (at >= data.size()) return Fail(Truncated());
    size_t len = static_cast<uint8_t>(data[at++]);
    if (len == 0xFF) {
      if (at + 2 > data.size()) return Fail(Truncated());
      len = Get<uint16_t>(data, at);
      at += 2;
    }
    if (at + len > data.size()) return Fail(Truncated());
    out.emplace_back(data.substr(at, len));
    at += len;
  }
  return out;
}

std::string EncodeProof(std::string_view proof) {
  std::string out("\x00\x01", 2);
  out += static_cast<char>(proof.size());
  out += proof;
  return out;
}

bool WriteMessage(ByteStream& s, const Message& m, int32_t packetCount) {
  std::string segment;
  for (const auto& p : m.parts) {
    Put<int8_t>(segment, p.kind);
    Put<int8_t>(segment, p.attributes);
    Put<int16_t>(segment, p.arguments);
    Put<int32_t>(segment, 0);
    Put<int32_t>(segment, static_cast<int32_t>(p.data.size()));
    Put<int32_t>(segment, static_cast<int32_t>(Padded(p.data.size())));
    segment += p.data;
    segment.append(Padded(p.data.size()) - p.data.size(), '\0');
  }
  std::string out;
  const auto varpart = static_cast<uint32_t>(kSegmentHeader + segment.size());
  Put<int64_t>(out, m.sessionId);
  Put<int32_t>(out, packetCount);
  Put<uint32_t>(out, varpart);
  Put<uint32_t>(out, varpart);
  Put<int16_t>(out, 1);
  out.append(10, '\0');
  Put<int32_t>(out, static_cast<int32_t>(varpart));
  Put<int32_t>(out, 0);
  Put<int16_t>(out, static_cast<int16_t>(m.parts.size()));
  Put<int16_t>(out, 1);
  Put<int8_t>(out, m.segmentKind);
  if (m.segmentKind == kSegmentRequest) {
    Put<int8_t>(out, m.messageType);
    Put<int8_t>(out, 0);  // commit
    Put<int8_t>(out, 0);  // command options
  } else {
    Put<int8_t>(out, 0);
    Put<int16_t>(out, m.functionCode);
  }
  out.append(8, '\0');
  out += segment;
  return s.Write(out);
}

Result<Message> ReadMessage(ByteStream& s) {
  std::string header(kMessageHeader, '\0');
  if (!s.Read(header.data(), header.size())) return Fail("hanadb: connection closed");
  Message m;
  m.sessionId = Get<int64_t>(header, 0);
  const uint32_t varpart = Get<uint32_t>(header, 12);
  if (varpart < kSegmentHeader || varpart > kMaxMessage) return Fail(Truncated());
  // Read in pieces: a header that claims much holds only what came.
  std::string body;
  for (size_t done = 0; done < varpart;) {
    const size_t n = std::min<size_t>(varpart - done, kReadPiece);
    body.resize(done + n);
    if (!s.Read(body.data() + done, n)) return Fail("hanadb: connection closed");
    done += n;
  }
  const int16_t parts = Get<int16_t>(body, 8);
  m.segmentKind = Get<int8_t>(body, 12);
  if (m.segmentKind == kSegmentRequest) {
    m.messageType = Get<int8_t>(body, 13);
  } else {
    m.functionCode = Get<int16_t>(body, 14);
  }
  size_t at = kSegmentHeader;
  for (int16_t i = 0; i < parts; ++i) {
    if (at + kPartHeader > body.size()) return Fail(Truncated());
    Part p;
    p.kind = Get<int8_t>(body, at);
    p.attributes = Get<int8_t>(body, at + 1);
    p.arguments = Get<int16_t>(body, at + 2);
    // The length is signed on the wire: a negative one is refused, and the
    // check subtracts, so that no length can wrap it.
    const int32_t length = Get<int32_t>(body, at + 8);
    at += kPartHeader;
    if (length < 0 || static_cast<size_t>(length) > body.size() - at) return Fail(Truncated());
    const auto len = static_cast<size_t>(length);
    p.data = body.substr(at, len);
    at += Padded(len);
    m.parts.push_back(std::move(p));
  }
  return m;
}

std::string EncodeConnectOptions(const std::vector<ConnectOption>& options) {
  std::string out;
  for (const auto& o : options) {
    Put<int8_t>(out, o.id);
    Put<int8_t>(out, o.type);
    switch (o.type) {
      case kBoolean:
      case kTinyInt:
        Put<int8_t>(out, static_cast<int8_t>(o.number));
        break;
      case kBigInt:
        Put<int64_t>(out, o.number);
        break;
      case kString:
      case kBString:
        Put<int16_t>(out, static_cast<int16_t>(o.text.size()));
        out += o.text;
        break;
      default:
        Put<int32_t>(out, static_cast<int32_t>(o.number));
    }
  }
  return out;
}

Result<std::vector<ConnectOption>> DecodeConnectOptions(const Part& part) {
  std::vector<ConnectOption> out;
  std::string_view d = part.data;
  size_t at = 0;
  for (int i = 0; i < part.arguments; ++i) {
    if (at + 2 > d.size()) return Fail(Truncated());
    ConnectOption o;
    o.id = Get<int8_t>(d, at);
    o.type = Get<int8_t>(d, at + 1);
    at += 2;
    size_t width = 0;
    switch (o.type) {
      case kBoolean:
      case kTinyInt:
        width = 1;
        break;
      case kInt:
        width = 4;
        break;
      case kBigInt:
      case kDouble:
        width = 8;
        break;
      case kString:
      case kBString:
        if (at + 2 > d.size()) return Fail(Truncated());
        width = static_cast<uint16_t>(Get<int16_t>(d, at));
        at += 2;
        break;
      default:
        return Fail("hanadb: connect option {} of unknown type {}", o.id, o.type);
    }
    if (at + width > d.size()) return Fail(Truncated());
    if (o.type == kString || o.type == kBString) {
      o.text = std::string(d.substr(at, width));
    } else if (width == 1) {
      o.number = Get<int8_t>(d, at);
    } else if (width == 4) {
      o.number = Get<int32_t>(d, at);
    } else if (o.type == kBigInt) {
      o.number = Get<int64_t>(d, at);
    }
    at += width;
    out.push_back(std::move(o));
  }
  return out;
}

namespace {
// Julian day numbers: the first Gregorian day, and 0001-01-01 of the
// Julian calendar, the server's day 0.
constexpr int64_t kGregorianStart = 2299161;
constexpr int64_t kDayZero = 1721424;
}  // namespace

void CivilDate(int64_t dayIndex, int* year, int* month, int* day) {
  const int64_t jdn = dayIndex + kDayZero;
  int64_t b = 0, c = 0;
  if (jdn >= kGregorianStart) {
    const int64_t a = jdn + 32044;
    b = (4 * a + 3) / 146097;
    c = a - 146097 * b / 4;
  } else {
    c = jdn + 32082;
  }
  const int64_t d = (4 * c + 3) / 1461;
  const int64_t e = c - 1461 * d / 4;
  const int64_t m = (5 * e + 2) / 153;
  *day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  *month = static_cast<int>(m + 3 - 12 * (m / 10));
  *year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

namespace {

void Put3(std::string& out, uint32_t cp) {
  out += static_cast<char>(0xE0 | (cp >> 12));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

void PutUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    Put3(out, cp);
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// One UTF-8 sequence at s[*at] of at most `maxLen` bytes; false when
// malformed (overlong, truncated, past U+10FFFF).
bool NextCodePoint(std::string_view s, size_t* at, size_t maxLen, uint32_t* cp) {
  const auto b0 = static_cast<unsigned char>(s[*at]);
  size_t len = 0;
  uint32_t v = 0, min = 0;
  if (b0 < 0x80) {
    *cp = b0;
    ++*at;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, v = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, v = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, v = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  if (len > maxLen || *at + len > s.size()) return false;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[*at + i]);
    if ((b & 0xC0) != 0x80) return false;
    v = (v << 6) | (b & 0x3F);
  }
  if (v < min || v > 0x10FFFF) return false;
  *cp = v;
  *at += len;
  return true;
}

bool Ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

Result<std::string> Utf8ToCesu8(std::string_view utf8) {
  if (Ascii(utf8)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size() + 8);
  for (size_t at = 0; at < utf8.size();) {
    uint32_t cp = 0;
    if (!NextCodePoint(utf8, &at, 4, &cp) || (cp >= 0xD800 && cp <= 0xDFFF)) return Fail("hanadb: malformed UTF-8 text");
    if (cp < 0x10000) {
      PutUtf8(out, cp);
    } else {
      cp -= 0x10000;
      Put3(out, 0xD800 + (cp >> 10));
      Put3(out, 0xDC00 + (cp & 0x3FF));
    }
  }
  return out;
}

Result<std::string> Cesu8ToUtf8(std::string_view cesu8) {
  if (Ascii(cesu8)) return std::string(cesu8);
  std::string out;
  out.reserve(cesu8.size());
  // Each sequence is one UTF-16 unit; a surrogate pair is two.
  for (size_t at = 0; at < cesu8.size();) {
    uint32_t cp = 0, next = 0;
    if (!NextCodePoint(cesu8, &at, 3, &cp)) return Fail("hanadb: malformed CESU-8 text");
    size_t after = at, units = 1;
    if (utf16::IsHighSurrogate(cp) && at < cesu8.size() && !NextCodePoint(cesu8, &after, 3, &next)) next = 0;
    PutUtf8(out, utf16::Rune(cp, next, &units));
    if (units == 2) at = after;
  }
  return out;
}

size_t Cesu8Chars(std::string_view cesu8) {
  size_t n = 0;
  for (char c : cesu8) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

Result<Message> CheckReply(Message reply) {
  if (reply.segmentKind == kSegmentError) {
    const Part* err = reply.Find(kPartError);
    if (err == nullptr || err->data.size() < 18) return Fail("hanadb: error reply without details");
    const int32_t code = Get<int32_t>(err->data, 0);
    const auto len = static_cast<size_t>(Get<int32_t>(err->data, 8));
    // The text is CESU-8; one that is not is passed on as it came.
    const std::string text = err->data.substr(18, std::min(len, err->data.size() - 18));
    auto utf8 = Cesu8ToUtf8(text);
    return Fail("SQL Error {} - {}", code, utf8 ? *utf8 : text);
  }
  return reply;
}

Result<Message> RoundTrip(ByteStream& s, const Message& request, int32_t packetCount) {
  if (!WriteMessage(s, request, packetCount)) return Fail("hanadb: connection closed");
  MORVELIN_TRY(reply, ReadMessage(s));
  return CheckReply(std::move(reply));
}

}  // namespace morvelin::sqldb::hana
