#include "core/child_environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

namespace morvelin::child_env {
namespace {

// The value a program started now would see for `name`, if any.
std::optional<std::string> SeenByChild(const std::string& name, const std::vector<std::string>& env) {
  std::optional<std::string> seen;
  for (const std::string& e : env) {
    if (!e.starts_with(name + "=")) continue;
    EXPECT_FALSE(seen) << name << " twice";
    seen = e.substr(name.size() + 1);
  }
  return seen;
}

// A variable set for the program's own libraries, once or twice: the
// process holds the program's value, a program it starts the user's (none
// where the user gave none), whatever the process's value became.
TEST(ChildEnvironment, AVariableSetForOwnLibrariesReachesChildrenAsTheUserGaveIt) {
  const struct {
    std::string name;
    std::optional<std::string> users;
    std::vector<std::pair<std::string, bool>> sets;  // value, overwrite
    std::string process;
  } cases[] = {
      {"MV_CHILD_ENV_TEST_UNSET", std::nullopt, {{"1", false}}, "1"},
      {"MV_CHILD_ENV_TEST_KEPT", "users-3d9a71", {{"1", false}}, "users-3d9a71"},
      {"MV_CHILD_ENV_TEST_REPLACED", "users-3d9a71", {{"/proc/self/fd/9", true}}, "/proc/self/fd/9"},
      {"MV_CHILD_ENV_TEST_TWICE", "users-3d9a71", {{"first", true}, {"second", true}}, "second"},
      {"MV_CHILD_ENV_TEST_TWICE_UNSET", std::nullopt, {{"first", true}, {"second", true}}, "second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.users) ::setenv(c.name.c_str(), c.users->c_str(), 1);
    for (const auto& [value, overwrite] : c.sets)
      ASSERT_TRUE(SetForOwnLibraries(c.name.c_str(), value.c_str(), overwrite));
    EXPECT_EQ(std::string(::getenv(c.name.c_str())), c.process);
    EXPECT_EQ(SeenByChild(c.name, ForChildren()), c.users);
    const Environment env;
    EXPECT_EQ(SeenByChild(c.name, env.Entries()), c.users);
    ::unsetenv(c.name.c_str());
  }
}

// The user's value comes back even where the process no longer holds the
// variable; a value the caller hands a child replaces the one of its name.
TEST(ChildEnvironment, AChildsOwnValuesReplaceTheOnesOfTheirName) {
  ::setenv("MV_CHILD_ENV_TEST_GONE", "users-5e02b4", 1);
  ASSERT_TRUE(SetForOwnLibraries("MV_CHILD_ENV_TEST_GONE", "1", true));
  ::unsetenv("MV_CHILD_ENV_TEST_GONE");
  EXPECT_EQ(SeenByChild("MV_CHILD_ENV_TEST_GONE", ForChildren()), "users-5e02b4");

  ::setenv("MV_CHILD_ENV_TEST_PLAIN", "before", 1);
  const auto env = ForChildrenWith({"MV_CHILD_ENV_TEST_PLAIN=after", "MV_CHILD_ENV_TEST_NEW=made"});
  EXPECT_EQ(SeenByChild("MV_CHILD_ENV_TEST_PLAIN", env), "after");
  EXPECT_EQ(SeenByChild("MV_CHILD_ENV_TEST_NEW", env), "made");
  EXPECT_EQ(SeenByChild("MV_CHILD_ENV_TEST_GONE", env), "users-5e02b4");
  ::unsetenv("MV_CHILD_ENV_TEST_PLAIN");
}

}  // namespace
}  // namespace morvelin::child_env
