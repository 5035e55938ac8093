#include "remote/sqldb/hana_wire.h"

#include <cstring>

namespace morvelin::sqldb::hana {
namespace {

constexpr size_t kMessageHeader = 32;
constexpr size_t kSegmentHeader = 24;
constexpr size_t kPartHeader = 16;
constexpr uint32_t kMaxMessage = 1u << 20;

template <class T>
void Put(std::string& out, T v) {
  char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));  // the protocol and the host are little-endian
  out.append(b, sizeof(T));
}

template <class T>
T Get(std::string_view in, size_t at) {
  T v;
  std::memcpy(&v, in.data() + at, sizeof(T));
  return v;
}

size_t Padded(size_t n) { return (n + 7) / 8 * 8; }

Error Truncated() { return Errorf("hanadb: malformed message from server"); }

}  // namespace

std::string InitRequest() {
  // filler, product version 4.20, protocol version 4.1, one option:
  // endianness = little.
  return std::string("\xff\xff\xff\xff\x04\x14\x00\x04\x01\x00\x00\x01\x01\x01", kInitRequestSize);
}

std::string InitReply() { return std::string("\x04\x14\x00\x04\x01\x00\x00\x00", kInitReplySize); }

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

std::string EncodeError(int32_t code, std::string_view text) {
  std::string out;
  Put<int32_t>(out, code);
  Put<int32_t>(out, 0);
  Put<int32_t>(out, static_cast<int32_t>(text.size()));
  Put<int8_t>(out, 1);
  out += "HY000";
  out += text;
  return out;
}

bool WriteMessage(ByteStream& s, const Message& m, int32_t packetCount) {
  std::string segment;
  for (const auto& p : m.parts) {
    Put<int8_t>(segment, p.kind);
    Put<int8_t>(segment, 0);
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
  std::string body(varpart, '\0');
  if (!s.Read(body.data(), body.size())) return Fail("hanadb: connection closed");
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
    p.arguments = Get<int16_t>(body, at + 2);
    const auto len = static_cast<size_t>(Get<int32_t>(body, at + 8));
    at += kPartHeader;
    if (at + len > body.size()) return Fail(Truncated());
    p.data = body.substr(at, len);
    at += Padded(len);
    m.parts.push_back(std::move(p));
  }
  return m;
}

Result<Message> RoundTrip(ByteStream& s, const Message& request, int32_t packetCount) {
  if (!WriteMessage(s, request, packetCount)) return Fail("hanadb: connection closed");
  MORVELIN_TRY(reply, ReadMessage(s));
  if (reply.segmentKind == kSegmentError) {
    const Part* err = reply.Find(kPartError);
    if (err == nullptr || err->data.size() < 18) return Fail("hanadb: error reply without details");
    const int32_t code = Get<int32_t>(err->data, 0);
    const auto len = static_cast<size_t>(Get<int32_t>(err->data, 8));
    return Fail("SQL Error {} - {}", code, err->data.substr(18, std::min(len, err->data.size() - 18)));
  }
  return reply;
}

}  // namespace morvelin::sqldb::hana
