// What an Aerospike client and a test server of ours share of the wire: the
// 8-byte message header (version 2, type, 48-bit length), the admin
// messages (a 16-byte header, then fields of a 4-byte length, an id and
// data) and the info messages (names asked, "name\tvalue" lines answered).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::targets::aerospike::wire {

inline constexpr uint8_t kVersion = 2;
inline constexpr uint8_t kTypeInfo = 1;
inline constexpr uint8_t kTypeAdmin = 2;
inline constexpr uint64_t kMaxBody = 16 << 20;

// Admin commands and field ids.
inline constexpr uint8_t kAuthenticate = 0;
inline constexpr uint8_t kLogin = 20;
inline constexpr uint8_t kFieldUser = 0;
inline constexpr uint8_t kFieldCredential = 3;
inline constexpr uint8_t kFieldSessionToken = 5;
inline constexpr uint8_t kFieldSessionTTL = 6;

// Result codes of the admin answers this client tells apart.
inline constexpr uint8_t kOk = 0;
inline constexpr uint8_t kSecurityNotEnabled = 52;

// The fixed bcrypt salt and cost under which a password is sent.
inline constexpr std::string_view kPasswordSalt = "7EqJtq98hPqEX7fNZaFWoO";
inline constexpr int kPasswordCost = 10;

inline std::string Header(uint8_t type, uint64_t length) {
  std::string h;
  h.push_back(static_cast<char>(kVersion));
  h.push_back(static_cast<char>(type));
  for (int i = 5; i >= 0; --i) h.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
  return h;
}

struct Message {
  uint8_t type = 0;
  std::string body;
};

// One message through `read(char*, n)` (false: closed or timed out).
template <class ReadFn>
Result<Message> ReadMessage(ReadFn&& read) {
  char h[8];
  if (!read(h, sizeof h)) return Fail("connection closed or timed out");
  if (static_cast<uint8_t>(h[0]) != kVersion) return Fail("unexpected protocol version {}", static_cast<int>(h[0]));
  uint64_t length = 0;
  for (int i = 2; i < 8; ++i) length = (length << 8) | static_cast<uint8_t>(h[i]);
  if (length > kMaxBody) return Fail("message of {} bytes is over the limit", length);
  Message m{static_cast<uint8_t>(h[1]), std::string(length, '\0')};
  if (length > 0 && !read(m.body.data(), m.body.size())) return Fail("connection closed or timed out");
  return m;
}

struct AdminMessage {
  uint8_t result = 0, command = 0;
  std::map<uint8_t, std::string> fields;
};

inline std::string EncodeAdmin(const AdminMessage& a) {
  std::string b(16, '\0');
  b[1] = static_cast<char>(a.result);
  b[2] = static_cast<char>(a.command);
  b[3] = static_cast<char>(a.fields.size());
  for (const auto& [id, data] : a.fields) {
    const uint32_t len = static_cast<uint32_t>(data.size() + 1);
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<char>((len >> (8 * i)) & 0xff));
    b.push_back(static_cast<char>(id));
    b += data;
  }
  return Header(kTypeAdmin, b.size()) + b;
}

inline Result<AdminMessage> DecodeAdmin(std::string_view body) {
  if (body.size() < 16) return Fail("admin answer cut short");
  AdminMessage a{static_cast<uint8_t>(body[1]), static_cast<uint8_t>(body[2]), {}};
  const int count = static_cast<uint8_t>(body[3]);
  size_t pos = 16;
  for (int f = 0; f < count; ++f) {
    if (body.size() - pos < 5) return Fail("admin answer cut short");
    uint32_t len = 0;
    for (int i = 0; i < 4; ++i) len = (len << 8) | static_cast<uint8_t>(body[pos + i]);
    if (len < 1 || len > body.size() - pos - 4) return Fail("admin field of a wrong length");
    a.fields[static_cast<uint8_t>(body[pos + 4])] = std::string(body.substr(pos + 5, len - 1));
    pos += 4 + len;
  }
  return a;
}

inline std::string EncodeInfo(const std::vector<std::string>& names) {
  std::string b;
  for (const auto& n : names) b += n + "\n";
  return Header(kTypeInfo, b.size()) + b;
}

// "name\tvalue" lines; a line without a tab maps its name to "".
inline std::map<std::string, std::string> DecodeInfo(std::string_view body) {
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t nl = body.find('\n', pos);
    if (nl == std::string_view::npos) nl = body.size();
    const std::string_view line = body.substr(pos, nl - pos);
    const auto tab = line.find('\t');
    out[std::string(line.substr(0, tab))] = tab == std::string_view::npos ? "" : std::string(line.substr(tab + 1));
    pos = nl + 1;
  }
  return out;
}

// The name of an admin result code.
inline std::string ResultName(uint8_t code) {
  switch (code) {
    case 51: return "security not supported";
    case 52: return "security not enabled";
    case 60: return "invalid user";
    case 62: return "invalid password";
    case 63: return "expired password";
    case 65: return "invalid credential";
    case 80: return "not authenticated";
    case 81: return "role violation";
    default: return "result code " + std::to_string(code);
  }
}

}  // namespace morvelin::targets::aerospike::wire
