// A SQL Server for tests on 127.0.0.1: the pre-login (no encryption), the
// LOGIN7 of one user with the password checked, and SQL batches, of which
// "SELECT 1" is answered with one row and any other with an empty result.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/testing/loopback_listener.h"

namespace fake {

class TdsServer {
 public:
  TdsServer(std::string user, std::string password, std::string database)
      : user_(std::move(user)), password_(std::move(password)), database_(std::move(database)) {
    listener_.emplace([this](int fd) {
      ++connections;
      serve(fd);
      close(fd);
    });
  }
  ~TdsServer() { listener_.reset(); }
  std::string Port() const { return std::to_string(listener_->Port()); }

  std::atomic<int> connections = 0, logins = 0, pings = 0;
  // Pings are answered with an error when set.
  std::atomic<bool> failPings = false;

  // The last login's fields as the server received them.
  std::string LastUser() const { std::lock_guard l(mu_); return lastUser_; }
  std::string LastPassword() const { std::lock_guard l(mu_); return lastPassword_; }
  std::string LastDatabase() const { std::lock_guard l(mu_); return lastDatabase_; }

 private:
  static void le16(std::string& o, unsigned v) { o += char(v & 0xff); o += char((v >> 8) & 0xff); }
  static void le32(std::string& o, uint32_t v) { for (int i = 0; i < 4; ++i) o += char((v >> (8 * i)) & 0xff); }
  static unsigned rd16(const std::string& s, size_t at) {
    return at + 2 <= s.size() ? uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8) : 0;
  }
  // UTF-16LE of ASCII and UTF-8 text of the code units below 0x800 (enough
  // for the tests' names and passwords).
  static std::string utf16(const std::string& s) {
    std::string o;
    for (unsigned char c : s) { o += char(c); o += '\0'; }
    return o;
  }
  static std::string fromUtf16(const std::string& s) {
    std::string o;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
      const unsigned u = uint8_t(s[i]) | (uint8_t(s[i + 1]) << 8);
      if (u < 0x80) {
        o += char(u);
      } else if (u < 0x800) {
        o += char(0xc0 | (u >> 6));
        o += char(0x80 | (u & 0x3f));
      } else {
        o += char(0xe0 | (u >> 12));
        o += char(0x80 | ((u >> 6) & 0x3f));
        o += char(0x80 | (u & 0x3f));
      }
    }
    return o;
  }
  static std::string bvarchar(const std::string& s) { return char(s.size()) + utf16(s); }

  static bool readAll(int fd, char* out, size_t n) {
    size_t done = 0;
    while (done < n) {
      const ssize_t got = recv(fd, out + done, n - done, 0);
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }
  // One message (all its packets): its type and payload.
  static bool readMessage(int fd, uint8_t* type, std::string* payload) {
    payload->clear();
    for (;;) {
      char h[8];
      if (!readAll(fd, h, 8)) return false;
      const size_t len = (uint8_t(h[2]) << 8) | uint8_t(h[3]);
      if (len < 8) return false;
      std::string body(len - 8, '\0');
      if (!readAll(fd, body.data(), body.size())) return false;
      *type = uint8_t(h[0]);
      *payload += body;
      if (h[1] & 0x01) return true;
    }
  }
  static bool writeMessage(int fd, uint8_t type, const std::string& payload) {
    std::string p;
    p += char(type);
    p += char(0x01);
    const size_t len = payload.size() + 8;
    p += char((len >> 8) & 0xff);
    p += char(len & 0xff);
    p += std::string("\0\0\1\0", 4);
    p += payload;
    return send(fd, p.data(), p.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(p.size());
  }

  static std::string done(unsigned status, unsigned curcmd, uint64_t rows) {
    std::string o(1, char(0xfd));
    le16(o, status);
    le16(o, curcmd);
    le32(o, uint32_t(rows));
    le32(o, uint32_t(rows >> 32));
    return o;
  }
  static std::string error(uint32_t number, uint8_t cls, const std::string& text) {
    std::string body;
    le32(body, number);
    body += char(1);    // state
    body += char(cls);  // severity
    le16(body, unsigned(text.size()));
    body += utf16(text);
    body += bvarchar("fake");
    body += bvarchar("");
    le32(body, 1);
    std::string o(1, char(0xaa));
    le16(o, unsigned(body.size()));
    return o + body;
  }

  void serve(int fd) {
    uint8_t type = 0;
    std::string m;
    if (!readMessage(fd, &type, &m) || type != 0x12) return;
    // VERSION and ENCRYPTION (2: not supported), then the terminator.
    std::string pre = std::string("\x00\x00\x0b\x00\x06\x01\x00\x11\x00\x01\xff", 11);
    pre += std::string("\x10\x00\x07\xd0\x00\x00", 6);
    pre += char(0x02);
    if (!writeMessage(fd, 0x04, pre)) return;
    if (!readMessage(fd, &type, &m) || type != 0x10 || m.size() < 94) return;
    auto field = [&](size_t at, bool password) {
      const size_t off = rd16(m, at), chars = rd16(m, at + 2);
      if (off + 2 * chars > m.size()) return std::string();
      std::string raw = m.substr(off, 2 * chars);
      if (password) {
        for (char& c : raw) {
          const uint8_t b = uint8_t(c) ^ 0xa5;
          c = char(((b & 0x0f) << 4) | (b >> 4));
        }
      }
      return fromUtf16(raw);
    };
    const std::string user = field(40, false), password = field(44, true), database = field(68, false);
    {
      std::lock_guard l(mu_);
      lastUser_ = user;
      lastPassword_ = password;
      lastDatabase_ = database;
    }
    if (user != user_ || password != password_ || (!database.empty() && database != database_)) {
      writeMessage(fd, 0x04, error(18456, 14, "Login failed for user '" + user + "'.") + done(0x02, 0, 0));
      return;
    }
    ++logins;
    std::string ack;
    ack += char(0x01);  // SQL interface
    ack += std::string("\x74\x00\x00\x04", 4);
    ack += bvarchar("fake tds");
    ack += std::string("\x10\x00\x00\x00", 4);
    std::string reply(1, char(0xad));
    le16(reply, unsigned(ack.size()));
    reply += ack;
    // The database in use.
    std::string env;
    env += char(0x01);
    env += bvarchar(database_);
    env += bvarchar("master");
    reply += char(0xe3);
    le16(reply, unsigned(env.size()));
    reply += env;
    reply += done(0, 0, 0);
    if (!writeMessage(fd, 0x04, reply)) return;
    while (readMessage(fd, &type, &m)) {
      if (type != 0x01) return;
      const size_t headers = m.size() >= 4 ? (uint8_t(m[0]) | (uint8_t(m[1]) << 8) | (uint8_t(m[2]) << 16)) : 0;
      const std::string sql = fromUtf16(headers <= m.size() ? m.substr(headers) : "");
      std::string out;
      if (sql == "SELECT 1") {
        if (failPings) {
          out = error(50000, 16, "the fake refuses pings") + done(0x02, 0xc1, 0);
        } else {
          ++pings;
          out += char(0x81);
          le16(out, 1);
          le32(out, 0);       // user type
          le16(out, 0);       // flags
          out += char(0x38);  // INT4
          out += char(0);     // no name
          out += char(0xd1);
          le32(out, 1);
          out += done(0x10, 0xc1, 1);
        }
      } else {
        out = done(0, 0, 0);
      }
      if (!writeMessage(fd, 0x04, out)) return;
    }
  }

  std::string user_, password_, database_;
  mutable std::mutex mu_;
  std::string lastUser_, lastPassword_, lastDatabase_;
  std::optional<morvelin::local_server::LoopbackListener> listener_;
};

}  // namespace fake
