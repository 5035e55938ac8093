#include "client/commands/targets/target_commands.h"

#include <gtest/gtest.h>

#include "client/registry.h"

namespace morvelin::commands {
namespace {

TEST(TargetRegistry, FlatAliasesAreFoundByGetOnly) {
  const auto& reg = client::GlobalRegistry();
  auto byAlias = reg.Get("target-create-aws");
  ASSERT_NE(byAlias, nullptr);
  ASSERT_NE(byAlias->AsRunnerCommand(), nullptr);
  EXPECT_EQ(byAlias->AsRunnerCommand()->Name(), "aws");
  auto byPath = reg.Get("target", {"update", "gcp"});
  ASSERT_NE(byPath, nullptr);
  EXPECT_EQ(byPath->AsRunnerCommand()->Desc(), "Updates an existing gcp target");
  // The group has no update of splunk.
  EXPECT_EQ(reg.Get("target-update-splunk"), nullptr);
}

}  // namespace
}  // namespace morvelin::commands
