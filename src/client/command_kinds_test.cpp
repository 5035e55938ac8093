#include "client/command_kinds.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "client/runner.h"

namespace morvelin::client {
namespace {

// Each path a rule names is a command's path on the command line: a path
// misspelt there would leave its command to the other side of the rule
// (a secret's value quoted in an error).
TEST(CommandKinds, EveryPathARuleNamesIsACommandsPath) {
  for (const auto& paths : {OnlyReadingPaths(), SecretValuePaths()}) {
    for (const std::string_view path : paths) {
      std::vector<std::string> words;
      std::istringstream in{std::string(path)};
      for (std::string w; in >> w;) words.push_back(w);
      ASSERT_FALSE(words.empty());
      auto top = RegisteredCommandNode(words.front());
      ASSERT_NE(top, nullptr) << path;
      cli::Command root;
      cli::Command* registered = cli::MustRegister(root, top);
      cli::Command* node = root.Route(words);
      ASSERT_NE(registered, nullptr) << path;
      EXPECT_NE(node, nullptr) << path;
      if (node == nullptr) continue;
      EXPECT_EQ(node->Path(), path);
      EXPECT_TRUE(static_cast<bool>(node->Fn)) << path << " is a group, not a command";
    }
  }
}

}  // namespace
}  // namespace morvelin::client
