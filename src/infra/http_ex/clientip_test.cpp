/*
 * Checks how the client address is derived from the peer address and X-Forwarded-For values:
 * without trusted proxies, with a trusted range and in shadow mode. The proxies and the mismatch
 * hook are set through free functions, not passed to the resolver, so they outlast a test unless
 * cleared. Tests that set them reset them at the end.
 */
#include "infra/http_ex/clientip.h"

#include <gtest/gtest.h>

namespace morvelin::http_ex {
namespace {

struct ProxyScope {
  explicit ProxyScope(const std::vector<std::string>& cidrs) { EXPECT_TRUE(SetTrustedProxyCIDRs(cidrs)); }
  ~ProxyScope() {
    SetTrustedProxies(nullptr);
    SetResolutionMismatchHook(nullptr);
  }
};

TEST(ClientIp, StripPort) {
  EXPECT_EQ(StripPort("  "), "");
  EXPECT_EQ(StripPort("[2001:db8::1]:443"), "2001:db8::1");
  EXPECT_EQ(StripPort("10.0.0.5:443"), "10.0.0.5");
  EXPECT_EQ(StripPort(" 198.51.100.2 "), "198.51.100.2");
  EXPECT_EQ(StripPort("[::1]"), "::1");
  EXPECT_EQ(StripPort("::1"), "::1");
}

TEST(ClientIp, ForwardedForIgnoredWithoutTrustedProxies) {
  SetTrustedProxies(nullptr);
  EXPECT_EQ(ResolveValues("10.0.0.5:443", {}), "10.0.0.5");
  EXPECT_EQ(ResolveValues("10.0.0.5:443", {"203.0.113.7, 10.0.0.1"}), "10.0.0.5");
  EXPECT_EQ(ResolveValues("[::1]:80", {"6.6.6.6"}), "::1");
  Header h = {{"X-Forwarded-For", {"1.2.3.4"}}};
  EXPECT_EQ(GetClientIpFromRequest("192.0.2.1:1000", h), "192.0.2.1");
  std::string remote = "192.0.2.1:1000";
  EXPECT_EQ(GetClientIpForAuthRestrictions(&remote, h), "192.0.2.1");
  EXPECT_EQ(GetClientIpForAuthRestrictions(nullptr, h), "");
}

TEST(ClientIp, TrustedProxyChain) {
  ProxyScope scope({"10.0.0.0/8"});
  struct Case {
    std::string remote;
    std::vector<std::string> xff;
    std::string expected;
  };
  std::vector<Case> cases = {
      {"10.1.1.1:9000", {"198.51.100.2, 10.2.2.2"}, "198.51.100.2"},
      {"10.1.1.1:9000", {"198.51.100.2", "10.2.2.2"}, "198.51.100.2"},
      {"192.0.2.9:9000", {"198.51.100.2"}, "192.0.2.9"},
      {"10.1.1.1:9000", {"garbage, 10.2.2.2"}, "10.1.1.1"},
      {"10.1.1.1:9000", {}, "10.1.1.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveValues(c.remote, c.xff), c.expected) << c.remote;

  // Only the nearest 30 hops are examined.
  std::string chain = "203.0.113.9";
  for (int i = 0; i < 40; ++i) chain += ", 10.9.9." + std::to_string(i);
  EXPECT_EQ(ResolveValues("10.1.1.1:1", {chain}), "10.1.1.1");
}

TEST(ClientIp, ShadowModeReportsDifferences) {
  auto set = std::make_shared<TrustedProxySet>();
  set->trustedNetworks.push_back(*utils::IpNet::Parse("10.0.0.0/8"));
  set->shadowOnly = true;
  SetTrustedProxies(set);
  std::vector<std::string> reports;
  // The hook refers to the local reports, so it must be cleared before this test returns.
  SetResolutionMismatchHook(
      [&](std::string_view legacy, std::string_view strict, std::string_view, std::string_view) {
        reports.push_back(std::string(legacy) + "|" + std::string(strict));
      });
  EXPECT_EQ(ResolveValues("192.0.2.9:1", {"6.6.6.6"}), "192.0.2.9");
  EXPECT_EQ(ResolveValues("10.1.1.1:1", {"6.6.6.6"}), "6.6.6.6");
  EXPECT_EQ(reports, (std::vector<std::string>{"6.6.6.6|192.0.2.9"}));
  SetTrustedProxies(nullptr);
  SetResolutionMismatchHook(nullptr);
}

}  // namespace
}  // namespace morvelin::http_ex
