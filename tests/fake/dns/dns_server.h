// A DNS server for tests on 127.0.0.1 (UDP, a port of its own): it answers
// the SRV and TXT records it was given, with NXDOMAIN for a name it holds no
// record of, an empty answer for a type it holds none of, and SERVFAIL for
// a name marked failing. Every question received is kept. Silenced, it
// keeps the questions and answers none (a resolver's server that hangs).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fake {

class DnsServer {
 public:
  static constexpr uint16_t kSRV = 33, kTXT = 16;

  // On `port` (53 needs the right to bind it; 0: a port of its own).
  explicit DnsServer(uint16_t port = 0) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(port);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
      throw std::runtime_error("dns test server: cannot bind 127.0.0.1");
    }
    socklen_t len = sizeof sin;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sin), &len);
    port_ = ntohs(sin.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  ~DnsServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  DnsServer(const DnsServer&) = delete;
  DnsServer& operator=(const DnsServer&) = delete;

  uint16_t Port() const { return port_; }

  // Set before the first question.
  void AddSRV(const std::string& name, uint16_t priority, uint16_t weight, uint16_t port, const std::string& target) {
    std::string rdata;
    put16(rdata, priority);
    put16(rdata, weight);
    put16(rdata, port);
    rdata += encodeName(target);
    add(name, kSRV, std::move(rdata));
  }
  // One TXT record of the character strings given.
  void AddTXT(const std::string& name, const std::vector<std::string>& strings) {
    std::string rdata;
    for (const auto& s : strings) {
      rdata.push_back(static_cast<char>(std::min<size_t>(s.size(), 255)));
      rdata += s.substr(0, 255);
    }
    add(name, kTXT, std::move(rdata));
  }
  void Silence() { silent_ = true; }
  void FailName(const std::string& name) {
    std::lock_guard lock(mu_);
    failing_.insert(lower(name));
  }

  struct Question {
    std::string name;
    uint16_t type;
  };
  std::vector<Question> Questions() {
    std::lock_guard lock(mu_);
    return questions_;
  }

 private:
  static std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  }
  static void put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xff));
  }
  static std::string encodeName(const std::string& name) {
    std::string out;
    size_t pos = 0;
    const std::string n = lower(name);
    while (pos < n.size()) {
      size_t dot = n.find('.', pos);
      if (dot == std::string::npos) dot = n.size();
      out.push_back(static_cast<char>(dot - pos));
      out += n.substr(pos, dot - pos);
      pos = dot + 1;
    }
    out.push_back('\0');
    return out;
  }
  void add(const std::string& name, uint16_t type, std::string rdata) {
    std::lock_guard lock(mu_);
    records_[lower(name)].push_back({type, std::move(rdata)});
  }

  void loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      unsigned char buf[1500];
      sockaddr_in from{};
      socklen_t fromLen = sizeof from;
      const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n < 12) continue;
      std::string reply = answer(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)));
      if (!reply.empty() && !silent_) {
        sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
      }
    }
  }

  // One question in, its answer out; empty: a query too malformed to answer.
  std::string answer(const std::string& q) {
    size_t pos = 12;
    std::string name;
    while (pos < q.size() && q[pos] != 0) {
      const size_t len = static_cast<unsigned char>(q[pos]);
      if (len > 63 || pos + 1 + len > q.size()) return "";
      if (!name.empty()) name += '.';
      name += q.substr(pos + 1, len);
      pos += 1 + len;
    }
    if (pos + 5 > q.size()) return "";
    const size_t questionEnd = pos + 5;
    const uint16_t type = static_cast<uint16_t>((static_cast<unsigned char>(q[pos + 1]) << 8) |
                                                static_cast<unsigned char>(q[pos + 2]));
    name = lower(name);
    std::vector<std::string> answers;
    int rcode = 0;
    {
      std::lock_guard lock(mu_);
      questions_.push_back({name, type});
      if (failing_.contains(name)) {
        rcode = 2;
      } else if (auto it = records_.find(name); it == records_.end()) {
        rcode = 3;
      } else {
        for (const auto& [t, rdata] : it->second) {
          if (t == type) answers.push_back(rdata);
        }
      }
    }
    std::string out = q.substr(0, 2);  // the id
    // QR, the opcode and RD of the query, AA; RA; the rcode.
    out.push_back(static_cast<char>(0x80 | (q[2] & 0x79) | 0x04));
    out.push_back(static_cast<char>(0x80 | rcode));
    put16(out, 1);
    put16(out, static_cast<uint16_t>(answers.size()));
    put16(out, 0);
    put16(out, 0);
    out += q.substr(12, questionEnd - 12);
    for (const auto& rdata : answers) {
      put16(out, 0xC00C);  // the question's name
      put16(out, type);
      put16(out, 1);  // IN
      put16(out, 0);
      put16(out, 60);  // TTL
      put16(out, static_cast<uint16_t>(rdata.size()));
      out += rdata;
    }
    return out;
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_ = false, silent_ = false;
  std::thread thread_;
  std::mutex mu_;
  std::map<std::string, std::vector<std::pair<uint16_t, std::string>>> records_;
  std::set<std::string> failing_;
  std::vector<Question> questions_;
};

}  // namespace fake
