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
  EXPECT_TRUE(std::regex_match("bastion.example.com:22222", bastionHostPattern()));
  EXPECT_FALSE(std::regex_match("bastion.", bastionHostPattern()));
  EXPECT_FALSE(std::regex_match("bastion-", bastionHostPattern()));
  EXPECT_FALSE(std::regex_match("host:123456", bastionHostPattern()));
  EXPECT_TRUE(std::regex_match("fe80::1:22", bareIPv6HostPortPattern()));
  EXPECT_TRUE(std::regex_match("session_1.a-b", sessionNamePattern()));
  EXPECT_FALSE(std::regex_match("-session", sessionNamePattern()));
  EXPECT_TRUE(std::regex_match("a-b.example.com", permissiveDomainPattern()));
  EXPECT_FALSE(std::regex_match("-a.example.com", permissiveDomainPattern()));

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
