#include "infra/redis_utils/testing/scan_server.h"

#include <unistd.h>

#include <charconv>
#include <string_view>
#include <vector>

#include "core/testing/loopback_listener.h"

namespace morvelin::redis_testing {

namespace {

std::string bulk(std::string_view s) { return "$" + std::to_string(s.size()) + "\r\n" + std::string(s) + "\r\n"; }

// Reads from `fd` into `in` until it holds at least `n` bytes past `at`;
// false when the client went away.
bool fill(int fd, std::string& in, size_t at, size_t n) {
  while (in.size() - at < n) {
    char buf[4096];
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got <= 0) return false;
    in.append(buf, static_cast<size_t>(got));
  }
  return true;
}

// A header line "<kind><decimal>\r\n" at `at`: its number, at most `max`,
// with `at` moved past it.
enum class Read { Ok, Gone, Malformed };
Read header(int fd, std::string& in, size_t& at, char kind, size_t max, size_t& out) {
  size_t end;
  for (;;) {
    end = in.find("\r\n", at);
    if (end != std::string::npos) break;
    // No header of a number this large is this long.
    if (in.size() - at > 32) return Read::Malformed;
    if (!fill(fd, in, at, in.size() - at + 1)) return Read::Gone;
  }
  const std::string_view line(in.data() + at, end - at);
  if (line.size() < 2 || line[0] != kind) return Read::Malformed;
  size_t v = 0;
  const auto [p, ec] = std::from_chars(line.data() + 1, line.data() + line.size(), v);
  if (ec != std::errc() || p != line.data() + line.size() || v > max) return Read::Malformed;
  out = v;
  at = end + 2;
  return Read::Ok;
}

// One command: an array of bulk strings, each "$N\r\n", exactly N bytes
// and "\r\n". Gone when the client went away; Malformed when it sent
// anything else (the caller answers with an error and closes, as a server
// does on a protocol error).
Read command(int fd, std::string& in, std::vector<std::string>& args, std::string& why) {
  size_t at = 0;
  size_t count = 0;
  if (!fill(fd, in, 0, 1)) return Read::Gone;
  if (auto h = header(fd, in, at, '*', 1024, count); h != Read::Ok) {
    if (h == Read::Malformed) why = "expected '*' and a count of at most 1024";
    return h;
  }
  if (count == 0) {
    why = "an empty command";
    return Read::Malformed;
  }
  args.assign(count, "");
  for (auto& a : args) {
    size_t len = 0;
    if (auto h = header(fd, in, at, '$', size_t{1} << 20, len); h != Read::Ok) {
      if (h == Read::Malformed) why = "expected '$' and a length of at most 1048576";
      return h;
    }
    if (!fill(fd, in, at, len + 2)) return Read::Gone;
    if (in.compare(at + len, 2, "\r\n") != 0) {
      why = "a bulk string not followed by CRLF after its length";
      return Read::Malformed;
    }
    a = in.substr(at, len);
    at += len + 2;
  }
  in.erase(0, at);
  return Read::Ok;
}

bool writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = write(fd, s.data(), s.size());
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

ScanServer::ScanServer(ScanPlan plan)
    : plan_(std::move(plan)),
      hash_(plan_.valueBytes == 0 ? "*0\r\n" : "*2\r\n" + bulk("v") + bulk(std::string(plan_.valueBytes, 'x'))),
      listener_(std::make_unique<local_server::LoopbackListener>([this](int fd) { serve(fd); })) {}

ScanServer::~ScanServer() = default;

std::string ScanServer::Address() const { return "127.0.0.1:" + std::to_string(listener_->Port()); }

void ScanServer::serve(int fd) {
  std::string in;
  std::vector<std::string> args;
  for (;;) {
    std::string why;
    const Read got = command(fd, in, args, why);
    if (got == Read::Gone) break;
    if (got == Read::Malformed) {
      writeAll(fd, "-ERR Protocol error: " + why + "\r\n");
      break;
    }
    std::string reply = "-ERR unknown command\r\n";
    if (args[0] == "AUTH") reply = "+OK\r\n";
    if (args[0] == "PING") reply = "+PONG\r\n";
    if (args[0] == "DBSIZE" && plan_.dbsize >= 0) reply = ":" + std::to_string(plan_.dbsize) + "\r\n";
    if (args[0] == "DBSIZE" && !plan_.dbsizeError.empty()) reply = "-" + plan_.dbsizeError + "\r\n";
    if (args[0] == "HGETALL") reply = hash_;
    if (args[0] == "SCAN") {
      const size_t round = static_cast<size_t>(++scans_);
      if (plan_.rounds != 0 && round > plan_.rounds) {
        reply = "*2\r\n" + bulk("0") + "*0\r\n";
      } else {
        reply = "*2\r\n" + bulk("7") + "*" + std::to_string(plan_.namesPerRound) + "\r\n";
        for (size_t i = 0; i < plan_.namesPerRound; ++i) reply += bulk(plan_.prefix + std::to_string(names_++));
      }
    }
    if (!writeAll(fd, reply)) break;
  }
  close(fd);
}

}  // namespace morvelin::redis_testing
