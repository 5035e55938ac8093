#include "certificate/certificate_discovery/engine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "certificate/certificate_discovery/nginx_testing.h"
#include "core/testing/skip.h"
#include "infra/log/testing.h"

namespace morvelin::certificate::discovery {
namespace {

using testing::NginxEstate;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Keeps the debug lines as well.
class DebugRecorder : public log::testing::RecordingLogger {
 public:
  void Debug(std::string_view m) override { keep(m); }
  void Debugf(std::string_view m) override { keep(m); }
  void Warnf(std::string_view m) override { keep(std::string("WARN: ") + std::string(m)); }
  void Errorf(std::string_view m) override { keep(std::string("ERROR: ") + std::string(m)); }
  std::vector<std::string> Kept() const {
    std::lock_guard lock(mu_);
    return kept_;
  }
  void Reset() {
    std::lock_guard lock(mu_);
    kept_.clear();
  }
  int Count(std::string_view part) const {
    int n = 0;
    for (const auto& l : Kept()) n += l.find(part) != std::string::npos;
    return n;
  }

 private:
  void keep(std::string_view m) {
    std::lock_guard lock(mu_);
    kept_.emplace_back(m);
  }
  mutable std::mutex mu_;
  std::vector<std::string> kept_;
};

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = log::GetLogger();
    log::SetLogger(logger_);
    ResolverHook() = [](std::string_view host) -> std::optional<std::string> {
      if (host == "a.example.test" || host == "b.example.test" || host == "x.example.test" ||
          host == "y.example.test") {
        return "127.0.0.1";
      }
      return std::nullopt;
    };
    DiscoverSubdomainsHook() = [this](const http_ex::CancelContext&, sdk::AdminClient*, const ExcludeFilter*,
                                      ResultChannel&, TargetChannel&, const ScanTarget& t) -> Result<DomainCoverage> {
      discovered_.push_back(t.Host);
      return DomainCoverage{.Domain = t.Host, .Source = "test", .Completeness = "complete"};
    };
  }
  void TearDown() override {
    log::SetLogger(previous_);
    ResolverHook() = nullptr;
  }
  static NginxEstate* Estate() {
    static auto estate = NginxEstate::Start();
    return estate ? estate->get() : nullptr;
  }
  static std::string EstateError() {
    auto estate = NginxEstate::Start();
    return estate ? "" : estate.error().Message();
  }
  std::string P() const { return std::to_string(Estate()->Port()); }

  std::shared_ptr<DebugRecorder> logger_ = std::make_shared<DebugRecorder>();
  std::shared_ptr<log::LoggerI> previous_;
  std::vector<std::string> discovered_;
};

#define NEED_ESTATE()                                          \
  if (Estate() == nullptr) MORVELIN_SKIP_UNLESS_CI(EstateError())

ScanTarget Domain(std::string host) { return ScanTarget{.Host = std::move(host), .TargetType = "domain"}; }
ScanTarget Ip(std::string host) { return ScanTarget{.Host = std::move(host), .TargetType = "ip"}; }
ScanTarget Cidr(std::string host) { return ScanTarget{.Host = std::move(host), .TargetType = "cidr"}; }

TEST(ParsePortRanges, Table) {
  struct Case {
    std::string text;
    std::vector<int64_t> ports;
    std::string error;
  };
  std::vector<Case> cases = {
      {"80,8080-8082", {80, 8080, 8081, 8082}, ""},
      {"443,443", {443, 443}, ""},
      {"8085-8080", {}, "invalid port range 8085-8080: start port must be less than or equal to end port"},
      {"443, 8443", {}, "failed to parse port  8443"},
      {"1-2-3", {1, 2}, ""},
      {"abc-5", {}, "failed to parse ip range abc-5"},
      {"5-", {}, "failed to parse ip range 5-"},
      {"", {}, "failed to parse port "},
      {"443,", {}, "failed to parse port "},
      {"0,70000", {0, 70000}, ""},
      {"1-70000", {}, "invalid port range 1-70000: more than 65536 ports"},
  };
  for (const auto& c : cases) {
    auto got = ParsePortRanges(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Message();
      EXPECT_EQ(*got, c.ports) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error().Message(), c.error) << c.text;
    }
  }
}

TEST(ExcludeFilter, Table) {
  auto filter = newExcludeFilter({"Example.COM", "10.0.0.0/8", "192.0.2.7", "bad/range"});
  ASSERT_NE(filter, nullptr);
  EXPECT_TRUE(filter->Excluded("example.com"));
  EXPECT_TRUE(filter->Excluded("EXAMPLE.com"));
  EXPECT_FALSE(filter->Excluded("www.example.com"));
  EXPECT_TRUE(filter->Excluded("10.1.2.3"));
  EXPECT_FALSE(filter->Excluded("10.0.0.0/8"));  // a range text is never excluded whole
  EXPECT_TRUE(filter->Excluded("192.0.2.7"));
  EXPECT_FALSE(filter->Excluded("192.0.2.8"));
  EXPECT_TRUE(filter->Excluded("bad/range"));
  EXPECT_EQ(newExcludeFilter({}), nullptr);
  EXPECT_FALSE(Excluded(nullptr, "example.com"));
}

TEST(GoNameString, OrderEscapingAndOtherTypes) {
  types::X509Name n;
  n.Country = {"DE"};
  n.Organization = {"A, B", "C"};
  n.CommonName = " #lead+trail ";
  n.Names = {{{1, 2, 840, 113549, 1, 9, 1}, Any::Of(std::string("ops@x.test"))},
             {{2, 5, 4, 3}, Any::Of(std::string("ignored: named field"))}};
  EXPECT_EQ(GoNameString(n), "CN=\\ #lead\\+trail\\ ,O=A\\, B+O=C,C=DE,1.2.840.113549.1.9.1=#0c0a6f707340782e74657374");
  EXPECT_EQ(GoNameString(types::X509Name{}), "");
}

TEST(Fuzz, ParsersNeverCrash) {
  std::mt19937 rng(1234);
  const std::string alphabet = "0123456789,-/ .:abcfx";
  for (int i = 0; i < 5000; ++i) {
    std::string s;
    int len = static_cast<int>(rng() % 24);
    for (int j = 0; j < len; ++j) s += alphabet[rng() % alphabet.size()];
    auto ports = ParsePortRanges(s);
    if (ports) {
      EXPECT_LE(ports->size(), 24u * 65536u);
    }
    auto filter = newExcludeFilter({s});
    if (filter) (void)filter->Excluded(s);
  }
}

TEST_F(ScanTest, SniGivesVirtualHostsAndIpTargetsTheDefault) {
  NEED_ESTATE();
  auto set = RunScan(http_ex::CancelContext::Background(), nullptr, P(),
                     {Domain("a.example.test"), Domain("b.example.test"), Ip("127.0.0.1"), Ip("127.0.0.2")}, {}, 0,
                     Duration{});
  ASSERT_TRUE(set.has_value()) << set.error().Message();
  auto& found = set->FoundCertificates;
  std::vector<std::string> keys;
  for (auto& [k, _] : found) keys.push_back(k);
  EXPECT_THAT(keys, ElementsAre(std::string("*.example.test|") + testing::kIssuerA,
                                std::string("a.example.test|") + testing::kIssuerA,
                                std::string("a.example.test|") + testing::kIssuerB,
                                std::string("b.example.test|") + testing::kIntermediate));
  auto& a = found.at(std::string("a.example.test|") + testing::kIssuerA);
  EXPECT_EQ(a.CN, "a.example.test");
  ASSERT_EQ(a.SameCNCertificates.size(), 1u);
  EXPECT_EQ(a.SameCNCertificates.begin()->first, "21");
  EXPECT_THAT(a.SameCNCertificates.begin()->second.Occurrences, ElementsAre("a.example.test:" + P(), "127.0.0.1"));
  auto& wild = found.at(std::string("*.example.test|") + testing::kIssuerA).SameCNCertificates.at("20");
  EXPECT_THAT(wild.Occurrences, ElementsAre("127.0.0.1:" + P()));  // no address after an IP target
  auto& b = found.at(std::string("b.example.test|") + testing::kIntermediate).SameCNCertificates.at("24");
  EXPECT_EQ(b.Chain.size(), 2u);
  EXPECT_EQ(NamesOf(b.Chain[1]).CommonName, "Intermediate A1");
  EXPECT_EQ(found.at(std::string("a.example.test|") + testing::kIssuerB).SameCNCertificates.count("22"), 1u);
  EXPECT_THAT(discovered_, ElementsAre("a.example.test", "b.example.test"));
  ASSERT_EQ(set->Coverage.size(), 2u);
  EXPECT_EQ(set->Coverage[0].Domain, "a.example.test");
}

TEST_F(ScanTest, OneCertificateOnTwoHostsIsOneItemWithOccurrencesInOrder) {
  NEED_ESTATE();
  auto set = RunScan(http_ex::CancelContext::Background(), nullptr, P(),
                     {Domain("x.example.test"), Domain("y.example.test")}, {}, 1, Duration{});
  ASSERT_TRUE(set.has_value());
  auto& item = set->FoundCertificates.at(std::string("*.example.test|") + testing::kIssuerA).SameCNCertificates.at("20");
  EXPECT_THAT(item.Occurrences, ElementsAre("x.example.test:" + P(), "127.0.0.1", "y.example.test:" + P(), "127.0.0.1"));
}

TEST_F(ScanTest, SameNameAndIssuerWithTwoSerialsIsOneGroupOfTwo) {
  NEED_ESTATE();
  auto set = RunScan(http_ex::CancelContext::Background(), nullptr, P(), {Domain("a.example.test"), Ip("127.0.0.3")},
                     {}, 0, Duration{});
  ASSERT_TRUE(set.has_value());
  auto& group = set->FoundCertificates.at(std::string("a.example.test|") + testing::kIssuerA);
  std::vector<std::string> serials;
  for (auto& [s, _] : group.SameCNCertificates) serials.push_back(s);
  EXPECT_THAT(serials, ElementsAre("21", "23"));
  EXPECT_THAT(group.SameCNCertificates.at("23").Occurrences, ElementsAre("127.0.0.3:" + P()));
}

TEST_F(ScanTest, RepeatedPortIsDialledTwice) {
  NEED_ESTATE();
  auto set = RunScan(http_ex::CancelContext::Background(), nullptr, "443",
                     {ScanTarget{.Host = "127.0.0.2", .PortRanges = P() + "," + P(), .TargetType = "ip"}}, {}, 0,
                     Duration{});
  ASSERT_TRUE(set.has_value());
  auto& item = set->FoundCertificates.at(std::string("a.example.test|") + testing::kIssuerB).SameCNCertificates.at("22");
  EXPECT_THAT(item.Occurrences, ElementsAre("127.0.0.2:" + P(), "127.0.0.2:" + P()));
}

TEST_F(ScanTest, RangesAndExclusionsOnLoopback) {
  NEED_ESTATE();
  struct Case {
    std::string range;
    std::vector<std::string> exclude;
    std::string queued;
    int skipped;
  };
  std::vector<Case> cases = {
      {"127.0.0.0/30", {}, "queued 2 IPs from CIDR 127.0.0.0/30", 0},
      {"127.0.0.0/31", {}, "queued 2 IPs from CIDR 127.0.0.0/31", 0},
      {"127.0.0.2/32", {}, "queued 1 IPs from CIDR 127.0.0.2/32", 0},
      {"127.0.0.0/24", {"127.0.0.0/28"}, "queued 239 IPs from CIDR 127.0.0.0/24", 15},
      {"127.0.0.0/30", {"127.0.0.0/8"}, "queued 0 IPs from CIDR 127.0.0.0/30", 2},
  };
  for (const auto& c : cases) {
    logger_->Reset();
    auto set = RunScan(http_ex::CancelContext::Background(), nullptr, P(), {Cidr(c.range)}, c.exclude, 0,
                       Milliseconds(500));
    ASSERT_TRUE(set.has_value()) << c.range;
    EXPECT_EQ(logger_->Count(c.queued), 1) << c.range;
    EXPECT_EQ(logger_->Count("skipping excluded IP"), c.skipped) << c.range;
    EXPECT_EQ(logger_->Count("skipping excluded host"), 0) << c.range;
  }
  // The /30 dials .1 and .2 only: the default certificate of each.
  auto set = RunScan(http_ex::CancelContext::Background(), nullptr, P(), {Cidr("127.0.0.0/30")}, {}, 0, Duration{});
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->FoundCertificates.size(), 2u);
  EXPECT_EQ(logger_->Count("scanning 127.0.0.0:"), 0);
  EXPECT_EQ(logger_->Count("scanning 127.0.0.3:"), 0);
  // A skipped address is logged by name.
  logger_->Reset();
  ASSERT_TRUE(RunScan(http_ex::CancelContext::Background(), nullptr, P(), {Cidr("127.0.0.0/24")}, {"127.0.0.0/28"}, 0,
                      Duration{}));
  EXPECT_EQ(logger_->Count("skipping excluded IP 127.0.0.1 from CIDR 127.0.0.0/24"), 1);
  EXPECT_EQ(logger_->Count("skipping excluded IP 127.0.0.15 from CIDR 127.0.0.0/24"), 1);
  EXPECT_EQ(logger_->Count("skipping excluded IP 127.0.0.16 "), 0);
}

TEST_F(ScanTest, ExcludedNamesAreCaseInsensitive) {
  NEED_ESTATE();
  auto set = RunScan(http_ex::CancelContext::Background(), nullptr, P(),
                     {Domain("a.example.test"), Ip("127.0.0.2")}, {"A.Example.TEST"}, 0, Duration{});
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->FoundCertificates.size(), 1u);
  EXPECT_EQ(logger_->Count("skipping excluded host a.example.test"), 1);
  EXPECT_TRUE(discovered_.empty());
}

TEST_F(ScanTest, LocalhostSkipsDiscoveryButItsCapitalsDoNot) {
  NEED_ESTATE();
  auto set = RunScan(http_ex::CancelContext::Background(), nullptr, P(), {Domain("localhost")}, {}, 0, Duration{});
  ASSERT_TRUE(set.has_value());
  EXPECT_TRUE(discovered_.empty());
  EXPECT_TRUE(set->Coverage.empty());
  EXPECT_EQ(set->FoundCertificates.size(), 1u);
  set = RunScan(http_ex::CancelContext::Background(), nullptr, P(), {Domain("LOCALHOST")}, {}, 0, Duration{});
  ASSERT_TRUE(set.has_value());
  EXPECT_THAT(discovered_, ElementsAre("LOCALHOST"));
  EXPECT_EQ(set->Coverage.size(), 1u);
}

TEST_F(ScanTest, UnavailableDiscoveryWarnsAndScansTheDomain) {
  NEED_ESTATE();
  DiscoverSubdomainsHook() = [](const http_ex::CancelContext&, sdk::AdminClient*, const ExcludeFilter*, ResultChannel&,
                                TargetChannel&, const ScanTarget& t) -> Result<DomainCoverage> {
    return DomainCoverage{.Domain = t.Host, .Completeness = "unavailable", .Reason = "http_5xx"};
  };
  auto set = RunScan(http_ex::CancelContext::Background(), nullptr, P(), {Domain("a.example.test")}, {}, 0, Duration{});
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(logger_->Count("WARN: [certificate scanner runner] subdomain discovery for a.example.test was unavailable "
                           "(http_5xx), scanning the domain itself only"),
            1);
  EXPECT_EQ(set->FoundCertificates.size(), 1u);
}

TEST_F(ScanTest, DiscoveryQueuesSubdomainsAndReportsKnownCertificatesFirst) {
  NEED_ESTATE();
  // A certificate the discovery knows: the one 127.0.0.2 serves.
  auto known = RunScan(http_ex::CancelContext::Background(), nullptr, P(), {Ip("127.0.0.2")}, {}, 0, Duration{});
  ASSERT_TRUE(known.has_value());
  types::X509Cert cert = known->FoundCertificates.begin()->second.SameCNCertificates.begin()->second.Certificate;
  DiscoverSubdomainsHook() = [&](const http_ex::CancelContext& ctx, sdk::AdminClient*, const ExcludeFilter*,
                                 ResultChannel& results, TargetChannel& targets,
                                 const ScanTarget& t) -> Result<DomainCoverage> {
    sendTarget(ctx, targets, ScanTarget{.Host = "b.example.test", .ports = t.ports, .TargetType = t.TargetType});
    sendResult(ctx, results, ScanResult{.Host = "old.example.test", .Port = 0, .Certificate = cert, .Chain = {cert}});
    return DomainCoverage{.Domain = t.Host, .Completeness = "complete"};
  };
  auto set = RunScan(http_ex::CancelContext::Background(), nullptr, P(), {Domain("example.test")}, {}, 1, Duration{});
  ASSERT_TRUE(set.has_value());
  EXPECT_THAT(set->FoundCertificates.at(std::string("a.example.test|") + testing::kIssuerB)
                  .SameCNCertificates.at("22")
                  .Occurrences,
              ElementsAre("old.example.test"));
  EXPECT_EQ(set->FoundCertificates.count(std::string("b.example.test|") + testing::kIntermediate), 1u);
  // example.test itself resolves nowhere: nothing more.
  EXPECT_EQ(set->FoundCertificates.size(), 2u);
}

// A listener that accepts and never speaks, and one that answers garbage.
class Listener {
 public:
  explicit Listener(bool garbage) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 64);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (garbage) {
      thread_ = std::thread([this] {
        for (;;) {
          int c = accept(fd_, nullptr, nullptr);
          if (c < 0) return;
          const char reply[] = "HTTP/1.0 400 Bad Request\r\n\r\n\x16\x03\x01\xff\xff garbage";
          (void)!write(c, reply, sizeof reply - 1);
          close(c);
        }
      });
    }
  }
  ~Listener() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  std::string Port() const { return std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(ScanTest, SilentGarbageAndRefusingEndpointsAreSkipped) {
  NEED_ESTATE();
  Listener silent(false), garbage(true);
  int closed = testing::FreePort();
  auto start = std::chrono::steady_clock::now();
  auto set = RunScan(http_ex::CancelContext::Background(), nullptr, "443",
                     {ScanTarget{.Host = "127.0.0.1",
                                 .PortRanges = silent.Port() + "," + garbage.Port() + "," + std::to_string(closed) +
                                               "," + P(),
                                 .TargetType = "ip"}},
                     // Long enough for nginx's handshake on a loaded machine;
                     // the silent listener still costs no more than this.
                     {}, 0, Seconds(2));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->FoundCertificates.size(), 1u);
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(logger_->Count("failed to connect to 127.0.0.1:" + silent.Port() + ": tls: handshake: i/o timeout"), 1);
  EXPECT_EQ(logger_->Count("failed to connect to 127.0.0.1:" + garbage.Port() + ": tls: "), 1);
  EXPECT_EQ(logger_->Count("failed to connect to 127.0.0.1:" + std::to_string(closed) +
                           ": dial tcp 127.0.0.1:" + std::to_string(closed) + ": connect: connection refused"),
            1);
}

// A listener that holds every connection and counts how many are open at once.
TEST_F(ScanTest, WorkersBoundTheHandshakesInFlight) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  listen(fd, 64);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::string port = std::to_string(ntohs(a.sin_port));
  std::atomic<bool> stop{false};
  std::atomic<int> maxOpen{0};
  std::thread counter([&] {
    std::vector<int> open;
    while (!stop) {
      std::vector<pollfd> fds{{fd, POLLIN, 0}};
      for (int c : open) fds.push_back({c, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        char buf[4096];
        if (read(fds[i].fd, buf, sizeof buf) <= 0) {
          close(fds[i].fd);
          std::erase(open, fds[i].fd);
        }
      }
      if (fds[0].revents & POLLIN) {
        int c = accept(fd, nullptr, nullptr);
        if (c >= 0) open.push_back(c);
      }
      maxOpen = std::max(maxOpen.load(), static_cast<int>(open.size()));
    }
    for (int c : open) close(c);
  });
  std::vector<ScanTarget> targets(20, ScanTarget{.Host = "127.0.0.1", .PortRanges = port, .TargetType = "ip"});
  auto set = RunScan(http_ex::CancelContext::Background(), nullptr, "443", targets, {}, 3, Milliseconds(150));
  stop = true;
  counter.join();
  close(fd);
  ASSERT_TRUE(set.has_value());
  EXPECT_LE(maxOpen.load(), 3);
  EXPECT_GE(maxOpen.load(), 2);
}

TEST_F(ScanTest, CancelledRunReturnsWhatItFound) {
  NEED_ESTATE();
  Listener silent(false);
  std::stop_source stop;
  auto ctx = http_ex::CancelContext::Background().WithStop(stop.get_token());
  std::vector<ScanTarget> targets = {Ip("127.0.0.2")};
  for (int i = 0; i < 50; ++i) targets.push_back(ScanTarget{.Host = "127.0.0.1", .PortRanges = silent.Port(), .TargetType = "ip"});
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    stop.request_stop();
  });
  auto set = RunScan(ctx, nullptr, P(), targets, {}, 1, Seconds(30));
  canceller.join();
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->FoundCertificates.size(), 1u);
  EXPECT_GE(logger_->Count("WARN: [certificate scanner worker] worker canceled") +
                logger_->Count("input channel closed"),
            1);
}

TEST_F(ScanTest, Ipv6LiteralsAreBracketed) {
  NEED_ESTATE();
  if (!Estate()->HasIpv6()) MORVELIN_SKIP_UNLESS_CI("no IPv6 loopback on this machine");
  auto set = RunScan(http_ex::CancelContext::Background(), nullptr, P(), {Ip("::1")}, {}, 0, Duration{});
  ASSERT_TRUE(set.has_value());
  auto& item = set->FoundCertificates.at(std::string("*.example.test|") + testing::kIssuerA).SameCNCertificates.at("20");
  EXPECT_THAT(item.Occurrences, ElementsAre("[::1]:" + P()));
}

TEST_F(ScanTest, BadInputIsRefusedBeforeAnyDial) {
  struct Case {
    std::string defaults;
    ScanTarget target;
    std::string error;
  };
  std::vector<Case> cases = {
      {"44x", Ip("127.0.0.1"), "failed to parse port 44x"},
      {"443", ScanTarget{.Host = "127.0.0.1", .PortRanges = "9-1", .TargetType = "ip"},
       "invalid port range 9-1: start port must be less than or equal to end port"},
      {"443", Cidr("127.0.0.0/15"), "invalid CIDR range 127.0.0.0/15: more than 65536 addresses"},
      {"443", Cidr("::/64"), "invalid CIDR range ::/64: more than 65536 addresses"},
  };
  for (const auto& c : cases) {
    logger_->Reset();
    auto set = RunScan(http_ex::CancelContext::Background(), nullptr, c.defaults, {c.target}, {}, 0, Duration{});
    ASSERT_FALSE(set.has_value()) << c.error;
    EXPECT_EQ(set.error().Message(), c.error);
    EXPECT_EQ(logger_->Count("ERROR: [certificate scanner runner]"), 1) << c.error;
    EXPECT_EQ(logger_->Count("scanning "), 0) << c.error;
  }
  // A /16 is still accepted.
  auto set = RunScan(http_ex::CancelContext::Background(), nullptr, "1", {Cidr("127.0.0.0/16")}, {"127.0.0.0/17"}, 0,
                     Milliseconds(100));
  EXPECT_TRUE(set.has_value());
}

}  // namespace
}  // namespace morvelin::certificate::discovery
