#include "infra/redis_utils/testing/scan_server.h"

#include <unistd.h>

#include <string_view>
#include <vector>

#include "core/testing/loopback_listener.h"

namespace morvelin::redis_testing {

namespace {

std::string bulk(std::string_view s) { return "$" + std::to_string(s.size()) + "\r\n" + std::string(s) + "\r\n"; }

// One command (an array of bulk strings) from `in`, read from `fd` as
// needed; false when the client went away or sent something else.
bool command(int fd, std::string& in, std::vector<std::string>& args) {
  size_t at = 0;
  const auto line = [&](std::string& out) {
    for (;;) {
      if (auto end = in.find("\r\n", at); end != std::string::npos) {
        out = in.substr(at, end - at);
        at = end + 2;
        return true;
      }
      char buf[4096];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      in.append(buf, static_cast<size_t>(n));
    }
  };
  std::string head;
  if (!line(head) || head.size() < 2 || head[0] != '*') return false;
  args.assign(static_cast<size_t>(std::stoi(head.substr(1))), "");
  for (auto& a : args) {
    std::string len;
    if (!line(len) || len.empty() || len[0] != '$' || !line(a)) return false;
  }
  in.erase(0, at);
  return !args.empty();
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
  while (command(fd, in, args)) {
    std::string reply = "-ERR unknown command\r\n";
    if (args[0] == "AUTH") reply = "+OK\r\n";
    if (args[0] == "PING") reply = "+PONG\r\n";
    if (args[0] == "DBSIZE" && plan_.dbsize >= 0) reply = ":" + std::to_string(plan_.dbsize) + "\r\n";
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
