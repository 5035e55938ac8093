// The Aerospike test node's own codec of the wire, kept apart from any
// client's: the 8-byte message header (version 2, type, 48-bit length, big
// endian), the info exchange (names on lines; answers "name<TAB>value"),
// and the admin messages (a 16-byte header with the result code, command
// and field count, then fields of a 4-byte size, an id and the data).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fake::ascodec {

inline constexpr uint8_t kVersion = 2, kTypeInfo = 1, kTypeAdmin = 2;
inline constexpr uint8_t kLogin = 20;
// Admin field ids.
inline constexpr uint8_t kUser = 0, kCredential = 3, kClearPassword = 4, kSessionToken = 5, kSessionTTL = 6;
// Result codes.
inline constexpr uint8_t kOk = 0, kSecurityNotEnabled = 52, kInvalidUser = 60, kInvalidCredential = 62;
// The salt every client hashes a password with (bcrypt, cost 10).
inline constexpr std::string_view kSalt = "7EqJtq98hPqEX7fNZaFWoO";

inline void putBE(std::string& o, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) o.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline uint64_t getBE(std::string_view b) {
  uint64_t v = 0;
  for (char c : b) v = (v << 8) | static_cast<uint8_t>(c);
  return v;
}

inline std::string Message(uint8_t type, const std::string& body) {
  std::string m;
  m.push_back(static_cast<char>(kVersion));
  m.push_back(static_cast<char>(type));
  putBE(m, body.size(), 6);
  return m + body;
}

struct Received {
  uint8_t type = 0;
  std::string body;
};

// One message through read(char*, n) (false: the peer left); a body over
// `limit` bytes or another version ends the connection.
template <class ReadFn>
std::optional<Received> Read(ReadFn&& read, uint64_t limit = 1u << 20) {
  char h[8];
  if (!read(h, sizeof h) || static_cast<uint8_t>(h[0]) != kVersion) return std::nullopt;
  Received r{static_cast<uint8_t>(h[1]), {}};
  const uint64_t len = getBE(std::string_view(h + 2, 6));
  if (len > limit) return std::nullopt;
  r.body.assign(len, '\0');
  if (len > 0 && !read(r.body.data(), len)) return std::nullopt;
  return r;
}

struct Admin {
  uint8_t result = 0, command = 0;
  std::map<uint8_t, std::string> fields;
};

inline std::optional<Admin> ParseAdmin(std::string_view b) {
  if (b.size() < 16) return std::nullopt;
  Admin a{static_cast<uint8_t>(b[1]), static_cast<uint8_t>(b[2]), {}};
  size_t pos = 16;
  for (unsigned n = static_cast<uint8_t>(b[3]); n > 0; --n) {
    if (b.size() - pos < 5) return std::nullopt;
    const uint64_t size = getBE(b.substr(pos, 4));
    if (size < 1 || size > b.size() - pos - 4) return std::nullopt;
    a.fields[static_cast<uint8_t>(b[pos + 4])] = std::string(b.substr(pos + 5, size - 1));
    pos += 4 + size;
  }
  return a;
}

inline std::string AdminMessage(const Admin& a) {
  std::string b(16, '\0');
  b[1] = static_cast<char>(a.result);
  b[2] = static_cast<char>(a.command);
  b[3] = static_cast<char>(a.fields.size());
  for (const auto& [id, data] : a.fields) {
    putBE(b, data.size() + 1, 4);
    b.push_back(static_cast<char>(id));
    b += data;
  }
  return Message(kTypeAdmin, b);
}

// The names of an info request, one a line.
inline std::vector<std::string> InfoNames(const std::string& body) {
  std::vector<std::string> names;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t nl = body.find('\n', pos);
    if (nl == std::string::npos) nl = body.size();
    if (nl > pos) names.push_back(body.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return names;
}

}  // namespace fake::ascodec
