// A MySQL server of the tests, on 127.0.0.1, that takes any login (the
// native-password handshake, never checked) and answers the first
// `answered` commands of each connection, then reads and never answers:
// the server that accepts the login and then falls silent. A query is
// answered with an OK, the session's zone query with a row of the zone
// given ("+00:00" unless told) and NULL for each other column it asks; a
// ping with an OK. With `answered` -1 the login itself is never answered:
// the server silent after its greeting. With an answer of the test's, a
// query is first offered to it, and the result it gives (columns of a wire
// type, rows of texts) is sent instead: the small hostile server that says
// what no real one would.
//
//   testing::SilentAfterLogin server(2);   // the login's two statements
//   connect to 127.0.0.1:server.Port(); the first ping then waits forever
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/testing/loopback_listener.h"

namespace morvelin::sqldb::testing {

// A result the server sends: its columns (name, wire type: 7 TIMESTAMP,
// 0xfd text) and its rows (none: NULL).
struct ServerResult {
  std::vector<std::pair<std::string, uint8_t>> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
};
// The result for a query's text; none: the server's own answer. Called on
// the server's threads.
using QueryAnswer = std::function<std::optional<ServerResult>(std::string_view query)>;

class SilentAfterLogin {
 public:
  // `zone`: the session's zone it gives (null: SQL NULL).
  explicit SilentAfterLogin(int answered, std::optional<std::string> zone = "+00:00", QueryAnswer answer = {})
      : answered_(answered),
        zone_(std::move(zone)),
        answer_(std::move(answer)),
        listener_([this](int fd) { serve(fd); }) {}
  int Port() const { return listener_.Port(); }
  // Commands taken that were never answered, on every connection.
  int Unanswered() const { return unanswered_.load(); }

 private:
  static void put(std::string* s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  static void lenencNumber(std::string* s, uint64_t n) {
    if (n < 251) {
      s->push_back(static_cast<char>(n));
    } else if (n < (1 << 16)) {
      s->push_back('\xfc');
      put(s, n, 2);
    } else {
      s->push_back('\xfd');
      put(s, n, 3);  // a packet's length at most
    }
  }
  static void lenenc(std::string* s, std::string_view text) {
    lenencNumber(s, text.size());
    s->append(text);
  }
  static bool send(int fd, uint8_t seq, const std::string& payload) {
    std::string p;
    put(&p, payload.size(), 3);
    p.push_back(static_cast<char>(seq));
    p += payload;
    return ::write(fd, p.data(), p.size()) == static_cast<ssize_t>(p.size());
  }
  static bool readFull(int fd, char* out, size_t n) {
    for (size_t got = 0; got < n;) {
      const ssize_t r = ::read(fd, out + got, n - got);
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  }
  // One packet's payload and sequence number.
  static bool receive(int fd, std::string* payload, uint8_t* seq) {
    unsigned char h[4];
    if (!readFull(fd, reinterpret_cast<char*>(h), 4)) return false;
    const size_t n = h[0] | h[1] << 8 | h[2] << 16;
    *seq = h[3];
    payload->assign(n, '\0');
    return n == 0 || readFull(fd, payload->data(), n);
  }
  static std::string ok() { return std::string("\x00\x00\x00\x02\x00\x00\x00", 7); }
  static std::string eof() { return std::string("\xfe\x00\x00\x02\x00", 5); }
  static std::string column(std::string_view name, uint8_t type) {
    std::string c;
    lenenc(&c, "def");
    lenenc(&c, "");
    lenenc(&c, "");
    lenenc(&c, "");
    lenenc(&c, name);
    lenenc(&c, name);
    c.push_back('\x0c');
    put(&c, 33, 2);  // utf8
    put(&c, 64, 4);
    c.push_back(static_cast<char>(type));
    put(&c, 0, 2);
    c.push_back('\0');
    put(&c, 0, 2);
    return c;
  }

  // The columns a query's select list asks: its commas outside
  // parentheses and quotes, and one.
  static int columnsOf(std::string_view query) {
    int columns = 1, depth = 0;
    char quote = 0;
    for (const char c : query) {
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"' || c == '`') {
        quote = c;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      } else if (c == ',' && depth == 0) {
        ++columns;
      }
    }
    return columns;
  }

  void serve(int fd) {
    std::string hello = "\x0a";
    hello += std::string("5.5.5-10.11.0-silent") + '\0';
    put(&hello, 7, 4);
    hello += "abcdefgh";
    hello.push_back('\0');
    const uint32_t caps = 0x1 | 0x4 | 0x8 | 0x200 | 0x2000 | 0x8000 | 0x20000 | 0x80000;
    put(&hello, caps & 0xffff, 2);
    hello.push_back('\x21');
    put(&hello, 2, 2);
    put(&hello, caps >> 16, 2);
    hello.push_back('\x15');
    hello += std::string(10, '\0');
    hello += "ijklmnopqrst";
    hello.push_back('\0');
    hello += std::string("mysql_native_password") + '\0';
    std::string in;
    uint8_t seq = 0;
    if (answered_ < 0) {
      // The login is read and never answered.
      if (send(fd, 0, hello)) {
        while (receive(fd, &in, &seq)) ++unanswered_;
      }
    } else if (send(fd, 0, hello) && receive(fd, &in, &seq) && send(fd, seq + 1, ok())) {
      for (int n = 0; receive(fd, &in, &seq); ++n) {
        if (!in.empty() && in[0] == '\x01') break;  // quit
        if (n >= answered_) {
          ++unanswered_;
          continue;
        }
        if (in.size() > 1 && in[0] == '\x03' && answer_) {
          if (auto result = answer_(std::string_view(in).substr(1))) {
            sendResult(fd, *result);
            continue;
          }
        }
        if (in.size() > 1 && in[0] == '\x03' && in.find("@@session.time_zone") != std::string::npos) {
          // The zone first, then NULL for each other column asked.
          const int columns = columnsOf(in);
          std::string count(1, static_cast<char>(columns)), row;
          if (zone_) lenenc(&row, *zone_);
          else row.push_back('\xfb');
          for (int c = 1; c < columns; ++c) row.push_back('\xfb');
          uint8_t s = 1;
          send(fd, s++, count);
          for (int c = 0; c < columns; ++c) send(fd, s++, column(c == 0 ? "zone" : "other", 0xfd));
          send(fd, s++, eof());
          send(fd, s++, row);
          send(fd, s++, eof());
          continue;
        }
        send(fd, 1, ok());
      }
    }
    close(fd);
  }

  static void sendResult(int fd, const ServerResult& result) {
    uint8_t s = 1;
    std::string count;
    lenencNumber(&count, result.columns.size());
    send(fd, s++, count);
    for (const auto& [name, type] : result.columns) send(fd, s++, column(name, type));
    send(fd, s++, eof());
    for (const auto& values : result.rows) {
      std::string row;
      for (const auto& v : values) {
        if (v) lenenc(&row, *v);
        else row.push_back('\xfb');
      }
      send(fd, s++, row);
    }
    send(fd, s++, eof());
  }

  const int answered_;
  const std::optional<std::string> zone_;
  const QueryAnswer answer_;
  std::atomic<int> unanswered_{0};
  local_server::LoopbackListener listener_;
};

}  // namespace morvelin::sqldb::testing
