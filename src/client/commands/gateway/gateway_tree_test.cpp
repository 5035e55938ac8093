// The gateway tree as the registry holds it: the flat aliases find the
// leaves by name, the path words reach them.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/commands/gateway/gateway_migrations.h"
#include "client/commands/gateway/gateway_settings.h"
#include "client/registry.h"

namespace morvelin::commands {
namespace {

TEST(GatewayTree, FlatAliasesFindTheLeavesThatThePathReaches) {
  const auto& reg = client::GlobalRegistry();
  struct Case {
    const char* alias;
    std::vector<std::string> path;
    const char* word;
  };
  for (const Case& c : {Case{"gateway-get-cache", {"get", "cache"}, "cache"},
                        Case{"gateway-enable-ai-insight", {"update", "ai-insight"}, "ai-insight"},
                        Case{"gateway-update", {"update"}, "update"},
                        Case{"gateway-update-remote-access-session-forwarding-logz-io",
                             {"update", "remote-access-session-forwarding", "logz-io"},
                             "logz-io"}}) {
    auto byAlias = reg.Get(c.alias);
    auto byPath = reg.Get("gateway", c.path);
    ASSERT_NE(byAlias, nullptr) << c.alias;
    ASSERT_NE(byPath, nullptr) << c.alias;
    EXPECT_EQ(typeid(*byAlias), typeid(*byPath)) << c.alias;
    EXPECT_EQ(byAlias->AsRunnerCommand()->Name(), c.word);
  }
  EXPECT_NE(dynamic_cast<gatewayGetCache*>(reg.Get("gateway-get-cache").get()), nullptr);
  // Only the one exception departs from the path joined by "-".
  EXPECT_EQ(reg.Get("gateway-update-ai-insight"), nullptr);
}

// A flat name registered on its own wins over the group alias of the same
// spelling; the status command answers to both of its spellings.
TEST(GatewayTree, FlatMigrationNamesReachTheFlatCommands) {
  const auto& reg = client::GlobalRegistry();
  EXPECT_NE(dynamic_cast<gatewayCreateMigration*>(reg.Get("gateway-create-migration").get()), nullptr);
  EXPECT_NE(dynamic_cast<gatewayUpdateMigration*>(reg.Get("gateway-update-migration").get()), nullptr);
  EXPECT_NE(dynamic_cast<gatewayCreateMigrationCommand*>(reg.Get("gateway", {"create", "migration"}).get()),
            nullptr);
  for (const char* word : {"gateway-migration-status", "gateway-status-migration"}) {
    EXPECT_NE(dynamic_cast<gatewayStatusMigration*>(reg.Get(word).get()), nullptr) << word;
  }
  EXPECT_NE(dynamic_cast<GatewayUpdateMigrationAzureKV*>(reg.Get("gateway-update-migration-azure_kv").get()),
            nullptr);
  // No Conjur member: the look-up stops at the group.
  EXPECT_NE(
      dynamic_cast<gatewayCreateMigrationCommand*>(reg.Get("gateway", {"create", "migration", "conjur"}).get()),
      nullptr);
}

TEST(GatewayTree, EveryLeafIsRefusedOnAPublicGateway) {
  // A row whose path begins another row's is a group: help only.
  auto isGroup = [](const GatewayTreeRow& g) {
    for (const auto& row : GatewayTreeRows()) {
      if (row.path.size() > g.path.size() && std::equal(g.path.begin(), g.path.end(), row.path.begin())) return true;
    }
    return false;
  };
  for (const auto& row : GatewayTreeRows()) {
    if (row.path.size() < 3 || isGroup(row)) continue;
    auto cmd = row.factory();
    EXPECT_NE(dynamic_cast<client::BlockOnPublicGatewayInterface*>(cmd.get()), nullptr) << row.alias;
  }
}

}  // namespace
}  // namespace morvelin::commands
