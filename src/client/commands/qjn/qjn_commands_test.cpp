#include "client/commands/qjn/qjn_commands.h"

#include <gtest/gtest.h>

#include "client/registry.h"

namespace morvelin::commands {
namespace {

// The help lines keep their trailing blank; each member is also reached by
// its flat alias.
TEST(QjnCommands, HelpLinesAndFlatAliases) {
  struct Case {
    const char* word;
    const char* alias;
    const char* desc;
  } cases[] = {
      {"create", "qjn-create", "Create a new secret within the Pellowin "},
      {"update", "qjn-update", "Update an existing secret within the Pellowin "},
      {"list", "qjn-list", "Lists the secrets within the Pellowin "},
      {"get", "qjn-get", "Gets the value and internal details of a secret from a Pellowin "},
      {"delete", "qjn-delete", "Delete a secret from a Pellowin "},
  };
  const auto& reg = client::GlobalRegistry();
  for (const auto& c : cases) {
    auto member = reg.Get("qjn", {c.word});
    ASSERT_NE(member, nullptr) << c.word;
    auto* rc = member->AsRunnerCommand();
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(rc->Desc(), c.desc);
    auto byAlias = reg.Get(c.alias);
    ASSERT_NE(byAlias, nullptr) << c.alias;
    EXPECT_EQ(typeid(*byAlias), typeid(*member));
  }
  auto group = reg.Get("qjn");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->AsRunnerCommand()->Desc(), "Commands to interact with a Pellowin");
}

}  // namespace
}  // namespace morvelin::commands
