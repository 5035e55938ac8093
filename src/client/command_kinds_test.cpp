#include "client/command_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "client/registry.h"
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

// Every registered command, by its path, and whether it hands over a
// secret.
struct Registered {
  std::string path;
  bool handsOver = false;
  std::string desc;  // its description, lower-cased
};
void Walk(const CmdFactoryMap& entries, const std::string& parent, std::vector<Registered>& out) {
  for (const auto& [_, entry] : entries) {
    if (!entry.CmdRunner) continue;
    std::unique_ptr<Runner> cmd = entry.CmdRunner();
    if (!cmd || cmd->AsRunnerCommand() == nullptr) continue;
    const std::string path = parent.empty() ? cmd->AsRunnerCommand()->Name()
                                            : parent + " " + cmd->AsRunnerCommand()->Name();
    std::string desc = cmd->AsRunnerCommand()->Desc();
    std::transform(desc.begin(), desc.end(), desc.begin(), [](unsigned char c) { return std::tolower(c); });
    out.push_back({path, dynamic_cast<HandsOverSecret*>(cmd.get()) != nullptr, std::move(desc)});
    if (entry.SubCmd) Walk(*entry.SubCmd, path, out);
  }
}
std::vector<Registered> EveryCommand() {
  std::vector<Registered> all;
  Walk(GlobalRegistry().Entries(), "", all);
  return all;
}

// A failure of any command's filter names its record by its kind and size,
// and never quotes it: what a command reads or is handed may hold a
// password, a private key, a client secret, a token or a key's material
// at any depth or inside a text, and a listing is no exception.
TEST(CommandKinds, AFilterOfEveryCommandNamesItsRecord) {
  const std::vector<Registered> all = EveryCommand();
  ASSERT_GT(all.size(), 700u);
  for (const Registered& c : all) {
    const utils::FilterRules rules = FilterRulesFor(c.path, c.handsOver);
    EXPECT_FALSE(rules.secret.empty()) << c.path << " has no name for its record";
  }
  struct Named {
    std::string path;
    bool handsOver;
    std::string_view words;
  };
  for (const Named& n : std::vector<Named>{{"get-secret-value", false, "a secret's value"},
                                           {"get-target-details", false, "the record read"},
                                           {"target get-details", false, "the record read"},
                                           {"get-auth-method", false, "the record read"},
                                           {"auth-method get", false, "the record read"},
                                           {"dynamic-secret get", false, "the record read"},
                                           {"gateway-get-producer", false, "the record read"},
                                           {"describe-item", false, "the record read"},
                                           {"list-auth-methods", false, "the record read"},
                                           {"list-targets", false, "the record read"},
                                           {"list-items", false, "the record read"},
                                           {"esm get", false, "a secret's value"},
                                           {"qjn get", false, "a secret's value"},
                                           {"auth-method list", false, "the record read"},
                                           {"a-command-no-rule-names", false, "the record read"},
                                           {"list-items", true, "the record handed over"}}) {
    const utils::FilterRules rules = FilterRulesFor(n.path, n.handsOver);
    EXPECT_EQ(rules.secret, n.words) << n.path;
  }
}

// A read that the platform may answer with a change of what it holds (an
// access recorded, a lock on read of the item or target) is no read the
// runner lets overlap its filter's compile: every read of a secret's
// value, and a target's details.
TEST(CommandKinds, NoReadThatMayLockOverlapsItsFiltersVerdict) {
  for (const std::string_view path :
       {"get-secret-value", "get-rotated-secret-value", "rotated-secret get-value", "get-certificate-value",
        "get-target-details", "target get-details", "export-classic-key", "file download", "file-item download"})
    EXPECT_FALSE(OnlyReads(path)) << path;
  for (const Registered& c : EveryCommand()) {
    if (!OnlyReads(c.path)) continue;
    EXPECT_FALSE(ReadsASecretsValue(c.path)) << c.path << " reads a value, yet overlaps its filter";
  }
  // A command that says it gets, decrypts, exports or downloads a value
  // (an external secrets manager's secret, "Gets the value and internal
  // details of a secret") reads one, whatever its path: none of them
  // overlaps its filter's compile, and each names its record as a value.
  size_t reads = 0;
  for (const Registered& c : EveryCommand()) {
    const bool saysItReadsAValue = c.desc.contains("value") || c.desc.contains("decrypt") ||
                                   c.desc.contains("export") || c.desc.contains("download");
    if (!saysItReadsAValue) continue;
    EXPECT_FALSE(OnlyReads(c.path)) << c.path << " (\"" << c.desc << "\") reads a value, yet overlaps its filter";
    reads += ReadsASecretsValue(c.path);
  }
  EXPECT_GE(reads, 10u);
  for (const std::string_view path : {"esm get", "qjn get"}) {
    EXPECT_FALSE(OnlyReads(path)) << path;
    EXPECT_TRUE(ReadsASecretsValue(path)) << path;
  }
  // Listings and descriptions keep the overlap.
  for (const std::string_view path : {"list-items", "describe-item", "get-target", "target list", "get-auth-method"})
    EXPECT_TRUE(OnlyReads(path)) << path;
}

}  // namespace
}  // namespace morvelin::client
