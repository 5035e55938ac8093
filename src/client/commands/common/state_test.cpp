#include "client/commands/common/state.h"

#include <gtest/gtest.h>

#include <sstream>

namespace morvelin::commands {
namespace {

TEST(SystemKnownHosts, NeverARelativePath) {
  struct Case {
    std::optional<std::string> programData;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, "/etc/ssh/ssh_known_hosts"},
                                         {"", "/etc/ssh/ssh_known_hosts"},
                                         {"relative/dir", "/etc/ssh/ssh_known_hosts"},
                                         {"/opt/data", "/opt/data/ssh/ssh_known_hosts"},
                                         {"/opt/data/", "/opt/data/ssh/ssh_known_hosts"}}) {
    EXPECT_EQ(systemKnownHostsFileFor(c.programData), c.want) << c.programData.value_or("<unset>");
  }
}

TEST(Patterns, HostsSessionsDomainsAndTokens) {
  EXPECT_TRUE(bastionHostPattern().Matches("bastion.example.com:22222"));
  EXPECT_FALSE(bastionHostPattern().Matches("bastion."));
  EXPECT_FALSE(bastionHostPattern().Matches("bastion-"));
  EXPECT_FALSE(bastionHostPattern().Matches("host:123456"));
  EXPECT_TRUE(bareIPv6HostPortPattern().Matches("fe80::1:22"));
  EXPECT_TRUE(sessionNamePattern().Matches("session_1.a-b"));
  EXPECT_FALSE(sessionNamePattern().Matches("-session"));
  EXPECT_TRUE(permissiveDomainPattern().Matches("a-b.example.com"));
  EXPECT_FALSE(permissiveDomainPattern().Matches("-a.example.com"));
  // A bastion address or session name of any length is judged, never a
  // crash (a backtracking matcher overflows its stack on these).
  const std::string longName(300000, 'a');
  EXPECT_TRUE(bastionHostPattern().Matches(longName));
  EXPECT_TRUE(sessionNamePattern().Matches(longName));
  EXPECT_FALSE(bareIPv6HostPortPattern().Matches(longName));
  EXPECT_FALSE(permissiveDomainPattern().Matches(longName));

  const std::string token = "u-" + std::string(60, 'A');
  EXPECT_EQ(findUIDToken("token: " + token + " end"), token);
  EXPECT_EQ(findUIDToken("x " + token + "BBBB"), token);  // the first 62 characters of a longer run
  EXPECT_EQ(findUIDToken("u-short"), "");
}

TEST(Tables, Values) {
  EXPECT_EQ(connectPreFlagEnv().at("-A"), "MORVELIN_MYSQL_NO_REHASH");
  EXPECT_EQ(eventTypeAliases().at("rotation-usage"), "usage-unrotated");
  EXPECT_EQ(transferRuleLabels().at("download"), "Download Files");
}

TEST(Capabilities, OnlyRemoteAccessOnesRemain) {
  EXPECT_EQ(tvxCapabilities({"tvx_ssh", "tvx", "web", "tvx_rdp", "x"}),
            (std::vector<std::string>{"tvx_ssh", "tvx_rdp"}));
}

TEST(SessionID, IsAVersion4UUID) {
  const std::string& id = mcpSessionID();
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_TRUE(std::string("89ab").find(id[19]) != std::string::npos);
  EXPECT_EQ(&mcpSessionID(), &id);
}

TEST(SpinnerStop, WritesAnEmptyLineEvenWhenNeverStarted) {
  std::ostringstream out;
  ASSERT_TRUE(stopSpinner(&out).has_value());
  EXPECT_EQ(out.str(), "\n");
}

}  // namespace
}  // namespace morvelin::commands
