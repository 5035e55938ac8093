/*
 * Checks block parsing, matching and URL building on fixed text, then the URL check on refused and
 * accepted hosts and the pins it returns. Apart from localhost the hosts are literal addresses, so
 * the results need no outside name server.
 */
#include "infra/utils/netip.h"

#include <gtest/gtest.h>

namespace morvelin::utils {
namespace {

TEST(NetEx, Cidrs) {
  EXPECT_TRUE(IsValidCIDR("192.168.1.5/24"));
  EXPECT_TRUE(IsValidCIDR("2001:db8::/32"));
  EXPECT_TRUE(IsValidCIDR("0.0.0.0/0"));
  for (const char* bad :
       {"10.0.0.0", "10.0.0.0/33", "10.0.0/8", "::/129", "x/8", "10.0.0.0/-1", "10.0.0.0/"}) {
    EXPECT_FALSE(IsValidCIDR(bad)) << bad;
  }
  EXPECT_TRUE(IsValidCIDRs({}));
  EXPECT_FALSE(IsValidCIDRs({"10.0.0.0/8", "bad"}));

  // The mapped form counts as IPv4, so it matches an IPv4 block, while ::/0 holds no IPv4 address.
  EXPECT_TRUE(*IsIpMatchCIDR("::ffff:10.1.2.3", "10.0.0.0/8"));
  EXPECT_FALSE(*IsIpMatchCIDR("10.1.2.3", "::/0"));
  // The match comes first, so "bad" is never parsed; with the order turned round below, it is an
  // error.
  EXPECT_TRUE(*IsIpMatchCIDRs("10.1.2.3", {"10.0.0.0/8", "bad"}));
  auto bad = IsIpMatchCIDRs("10.1.2.3", {"bad", "10.0.0.0/8"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "Failed to parse CIDR bad. Error: invalid CIDR address: bad");
  auto badIp = IsIpMatchCIDR("300.1.1.1", "10.0.0.0/8");
  ASSERT_FALSE(badIp);
  EXPECT_EQ(badIp.error().Message(), "Failed to parse IP 300.1.1.1");
  EXPECT_FALSE(*IsIpMatchCIDRs("10.1.2.3", {}));

  EXPECT_EQ(BuildHttpUrl("127.0.0.1", "8080"), "http://127.0.0.1:8080/");
  EXPECT_EQ(BuildHttpUrl("::1", "8080"), "http://[::1]:8080/");
}

TEST(IpEx, ValidateInternalUrl) {
  struct Case {
    const char* url;
    bool ok;
  };
  for (auto c : std::vector<Case>{
           {"https://127.0.0.1/x", false},
           {"http://10.0.0.5:8080/x", false},
           {"http://169.254.169.254/latest", false},
           {"http://[::1]/", false},
           {"http://[::1]:80/", false},
           {"http://0.0.0.0:8080/", false},
           {"http://[::]:8080/", false},
           {"http://100.64.1.1/", false},
           {"http://172.16.0.1/", false},
           {"http://192.168.1.1/", false},
           {"http://[fc00::1]:80/", false},
           {"http://[fe80::1]:80/", false},
           {"http://224.0.0.1/", false},
           {"http://localhost:8080/", false},
           {"http:///nohost", false},
           {"not a url", false},
           {"https://8.8.8.8/dns", true},
           {"https://[2001:4860:4860::8888]:443/", true},
           {"http://100.128.0.1/", true},
       }) {
    EXPECT_EQ(ValidateInternalUrl(c.url), c.ok) << c.url;
  }
  auto checked = CheckInternalUrl("https://8.8.8.8/x");
  ASSERT_TRUE(checked);
  // The URL names no port, so 443 comes from the https scheme.
  EXPECT_EQ(checked->pins, (std::vector<std::string>{"8.8.8.8:443:8.8.8.8"}));
  auto v6 = CheckInternalUrl("http://[2001:4860:4860::8888]:8080/");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->pins, (std::vector<std::string>{"2001:4860:4860::8888:8080:[2001:4860:4860::8888]"}));
}

}  // namespace
}  // namespace morvelin::utils
