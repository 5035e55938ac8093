// A PostgreSQL server of the tests, on 127.0.0.1, that misbehaves on
// purpose after a normal start: it refuses TLS, takes any login without a
// password, and answers the first `answered` queries of each connection
// with one row of one text column ("1"). What it does with the next query
// is its `Mode`:
//   Silent   reads on and never answers;
//   Rows     sends rows of that column without pause, for ever;
//   Notices  sends notices without pause, for ever.
// With `answered` -1 the login itself is never answered. A cancel request
// is read and its connection closed, as a server does; with `Cancels::Held`
// it is read and never answered: its connection stays open until the
// client goes (CancelsHeld counts those open now). With `Key::Withheld` the
// login gives the session no cancel key (no BackendKeyData), as some
// proxies' logins do.
//
//   fake::HostilePostgres server(fake::HostilePostgres::Rows, 1);
//   connect to 127.0.0.1:server.Port(), sslmode=disable; the first query
//   after the login's own then never ends by itself
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/testing/loopback_listener.h"

namespace fake {

class HostilePostgres {
 public:
  enum Mode { Silent, Rows, Notices };
  enum class Cancels { Closed, Held };
  enum class Key { Given, Withheld };
  HostilePostgres(Mode mode, int answered, Cancels cancels = Cancels::Closed, Key key = Key::Given)
      : mode_(mode),
        answered_(answered),
        cancels_(cancels),
        key_(key),
        listener_([this](int fd) { serve(fd); }) {}
  std::string Port() const { return std::to_string(listener_.Port()); }
  // The cancel requests read whose connections are open now.
  int CancelsHeld() const { return held_.load(); }

 private:
  static void be32(std::string* s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  static void be16(std::string* s, uint16_t v) {
    s->push_back(static_cast<char>(v >> 8));
    s->push_back(static_cast<char>(v & 0xff));
  }
  static std::string message(char type, std::string_view body) {
    std::string m(1, type);
    be32(&m, static_cast<uint32_t>(body.size() + 4));
    m += body;
    return m;
  }
  static std::string cstr(std::string_view s) { return std::string(s) + '\0'; }
  static bool readFull(int fd, char* out, size_t n) {
    for (size_t got = 0; got < n;) {
      const ssize_t r = ::read(fd, out + got, n - got);
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  }
  static uint32_t be32Of(const char* p) {
    return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(p[2])) << 8 | static_cast<unsigned char>(p[3]);
  }
  static bool sendAll(int fd, const std::string& data) {
    for (size_t at = 0; at < data.size();) {
      const ssize_t n = ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }
  static void drain(int fd) {
    char buf[4096];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
  }
  // The startup packet, after any number of TLS or GSS requests refused;
  // false also for a cancel request (*cancel set).
  static bool startup(int fd, bool* cancel) {
    for (;;) {
      char head[8];
      if (!readFull(fd, head, 8)) return false;
      const uint32_t len = be32Of(head), code = be32Of(head + 4);
      if (len < 8 || len > 10000) return false;
      std::string rest(len - 8, '\0');
      if (!rest.empty() && !readFull(fd, rest.data(), rest.size())) return false;
      if (code == 80877103 || code == 80877104) {  // TLS, GSS encryption: refused
        if (::write(fd, "N", 1) != 1) return false;
        continue;
      }
      *cancel = code == 80877102;
      return !*cancel;
    }
  }
  static std::string rowDescription() {
    std::string b;
    be16(&b, 1);
    b += cstr("one");
    be32(&b, 0);
    be16(&b, 0);
    be32(&b, 25);  // text
    be16(&b, 0xffff);
    be32(&b, 0xffffffff);
    be16(&b, 0);
    return message('T', b);
  }
  static std::string dataRow() {
    std::string b;
    be16(&b, 1);
    be32(&b, 1);
    b += "1";
    return message('D', b);
  }
  static std::string notice() {
    return message('N', cstr("SNOTICE") + cstr("VNOTICE") + cstr("C00000") + cstr("Mstill talking") + '\0');
  }
  static std::string ready() { return message('Z', "I"); }

  void serve(int fd) {
    bool cancel = false;
    if (!startup(fd, &cancel)) {
      if (cancel && cancels_ == Cancels::Held) {
        ++held_;
        drain(fd);
        --held_;
      }
      return (void)close(fd);
    }
    if (answered_ < 0) {
      drain(fd);
      return (void)close(fd);
    }
    std::string hello = message('R', std::string("\0\0\0\0", 4));
    for (auto [k, v] : {std::pair{"server_version", "15.0"}, {"client_encoding", "UTF8"},
                        {"standard_conforming_strings", "on"}, {"integer_datetimes", "on"}}) {
      hello += message('S', cstr(k) + cstr(v));
    }
    std::string key;
    be32(&key, 4242);
    be32(&key, 0x5eed);
    if (key_ == Key::Given) hello += message('K', key);
    hello += ready();
    if (!sendAll(fd, hello)) return (void)close(fd);
    // Messages of the extended protocol up to each Sync; a simple Query
    // stands alone.
    for (int queries = 0;;) {
      char head[5];
      if (!readFull(fd, head, 5)) break;
      const uint32_t len = be32Of(head + 1);
      if (len < 4 || len > (1u << 20)) break;
      std::string body(len - 4, '\0');
      if (!body.empty() && !readFull(fd, body.data(), body.size())) break;
      if (head[0] == 'X') break;
      if (head[0] != 'S' && head[0] != 'Q') continue;
      if (queries++ < answered_) {
        const std::string parsed = head[0] == 'S' ? message('1', "") + message('2', "") : "";
        if (!sendAll(fd, parsed + rowDescription() + dataRow() + message('C', cstr("SELECT 1")) + ready())) break;
        continue;
      }
      if (mode_ == Silent) {
        drain(fd);
        break;
      }
      std::string burst = head[0] == 'S' ? message('1', "") + message('2', "") : "";
      if (mode_ == Rows) burst += rowDescription();
      const std::string one = mode_ == Rows ? dataRow() : notice();
      while (burst.size() < (64u << 10)) burst += one;
      if (!sendAll(fd, burst)) break;
      burst.clear();
      while (burst.size() < (64u << 10)) burst += one;
      while (sendAll(fd, burst)) {
      }
      break;
    }
    close(fd);
  }

  const Mode mode_;
  const int answered_;
  const Cancels cancels_;
  const Key key_;
  std::atomic<int> held_{0};
  morvelin::local_server::LoopbackListener listener_;
};

}  // namespace fake
