// The certificate scan engine on loopback: nginx answers TLS on 127.0.0.1
// to 127.0.0.254 on one port. Prints endpoints per second of a /24 scan
// (default 5 workers) against a shell loop of `openssl s_client` over the
// same endpoints, and the peak memory of a /16 on a closed port against a
// /24's.
//
// Not a row of bench/run.sh: the scan engine is the gateway's certificate
// discovery, not the command-line program; it needs nginx and 254 loopback
// addresses, and has no goal yet (the figures are printed for comparison
// between versions).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "certificate/certificate_discovery/engine.h"
#include "certificate/certificate_discovery/nginx_testing.h"
#include "infra/log/log.h"

using namespace morvelin;
using namespace morvelin::certificate::discovery;

namespace {

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

long PeakRssKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace

int main() {
  log::InitStdOutputLog("", 0);
  auto estate = testing::NginxEstate::Start(true);
  if (!estate) {
    fmt::print(stderr, "cannot start nginx: {}\n", estate.error().Message());
    return 1;
  }
  std::string port = std::to_string((*estate)->Port());
  auto ctx = http_ex::CancelContext::Background();
  auto scan = [&](const std::string& range, const std::string& ports) {
    return RunScan(ctx, nullptr, ports, {ScanTarget{.Host = range, .TargetType = "cidr"}}, {}, 0, Duration{});
  };
  (void)scan("127.0.0.0/30", port);  // warm-up

  auto t0 = std::chrono::steady_clock::now();
  auto set = scan("127.0.0.0/24", port);
  double engine = Seconds(std::chrono::steady_clock::now() - t0);
  size_t seen = 0;
  if (set) {
    for (const auto& [_, g] : set->FoundCertificates) {
      for (const auto& [__, item] : g.SameCNCertificates) seen += item.Occurrences.size();
    }
  }
  t0 = std::chrono::steady_clock::now();
  std::string loop = fmt::format(
      "for i in $(seq 1 254); do openssl s_client -connect 127.0.0.$i:{} </dev/null >/dev/null 2>&1; done", port);
  int rc = std::system(loop.c_str());
  double shell = Seconds(std::chrono::steady_clock::now() - t0);
  fmt::print("scan of 127.0.0.0/24: {} endpoints answered, {:.3f} s, {:.0f} endpoints/s\n", seen, engine, 254 / engine);
  fmt::print("openssl s_client loop: {:.3f} s, {:.0f} endpoints/s (rc {})\n", shell, 254 / shell, rc);
  fmt::print("ratio: {:.1f}x (goal: at least 5x)\n", shell / engine);

  int closed = testing::FreePort();
  (void)scan("127.0.0.0/24", std::to_string(closed));
  long small = PeakRssKiB();
  t0 = std::chrono::steady_clock::now();
  (void)scan("127.0.0.0/16", std::to_string(closed));
  double wide = Seconds(std::chrono::steady_clock::now() - t0);
  long large = PeakRssKiB();
  fmt::print("peak RSS after a /24 on a closed port: {} KiB; after a /16 (65534 refused endpoints, {:.1f} s): {} KiB; "
             "growth {} KiB (goal: within 8192)\n",
             small, wide, large, large - small);
  return 0;
}
