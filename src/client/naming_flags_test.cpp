// The flags that name what a command acts on (an item, key, target, role,
// auth method, gateway access id, account, issuer, a new password...): every
// required one of the registry carries the framework's nonBlank property, by
// which a value given empty or blank names nothing and fails the parse before
// any step of the command; a flag whose long name reads as a name and that
// holds a value instead is named here with the reason. The registry walked is
// the one registration_ledger_test holds row for row to the ledger. The MCP
// tools' required name arguments carry the same property (ToolArg::names).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/flags.h"
#include "client/cmd.h"
#include "client/commands/mcp/catalogue.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "client/registry.h"

namespace morvelin::client {
namespace {

// A long name that reads as the name or id of an object, or a new password.
bool readsAsAName(const std::string& longName) {
  static const std::regex kName("--(name|[a-z0-9-]+-name|id|[a-z0-9-]+-id|new-password)");
  return std::regex_match(longName, kName);
}

// Long names of that form whose flag holds a value the command sends or
// keeps, and names no object it acts on.
const std::map<std::string, std::string> kValuesNotNames = {
    {"--agent-id", "an identifier written to the audit log"},
    {"--artifactory-admin-name", "the account a target logs in with"},
    {"--bound-account-id", "a restriction of who may log in"},
    {"--bound-aws-account-id", "a restriction of who may log in"},
    {"--bound-tenant-id", "a restriction of who may log in"},
    {"--certificate-profile-id", "a setting of the certificate authority's account"},
    {"--client-id", "the OAuth2 application a target connects with"},
    {"--common-name", "the subject of a certificate request"},
    {"--contact-first-name", "a person's name the target keeps"},
    {"--contact-last-name", "a person's name the target keeps"},
    {"--eks-access-key-id", "a credential a target connects with"},
    {"--eks-cluster-name", "a setting of the target's cluster"},
    {"--model-name", "the model a request is sent to"},
    {"--organization-id", "a setting of the certificate authority's account"},
    {"--profile-id", "a setting of the certificate authority's account"},
};

// The commands the rule is known to hold for, each with its naming flags.
const std::map<std::string, std::vector<std::string>> kCovered = {
    {"add-gw-access-id", {"--cluster-name", "--access-id"}},
    {"change-admin-account-password", {"--new-password"}},
    {"deactivate-acme-account", {"--acme-account-id", "--cert-issuer-name"}},
    {"delete-gw-access-id", {"--cluster-name", "--access-id"}},
    {"get-secret-value", {"--name"}},
    {"lock-target", {"--name"}},
    {"refresh-key", {"--name"}},
    {"request-access", {"--name"}},
    {"rotate-key", {"--name"}},
    {"static-secret-sync", {"--name"}},
    {"update-rotation-settings", {"--name"}},
};

struct NamingFlag {
  std::string longName;
  bool required = false;
  bool nonBlank = false;
};

// The flags of a command object whose long name reads as a name.
std::vector<NamingFlag> namingFlags(Runner& cmd) {
  std::vector<NamingFlag> out;
  cli::ArgvRef argv = cmd.Argv();
  cli::flagSet fs;
  if (argv.Empty() || !cli::initFlagSet(argv.Ptr(), argv.Type(), fs, false)) return out;
  for (const auto& fl : fs.flagSlice) {
    for (const std::string& name : fl->tag.longNames) {
      if (!readsAsAName(name)) continue;
      out.push_back({name, fl->tag.isRequired, fl->tag.nonBlank});
      break;
    }
  }
  return out;
}

struct Outcome {
  std::vector<std::string> outside;               // "<command> <flag>" of no rule
  std::map<std::string, std::vector<NamingFlag>> commands;  // path -> its naming flags
  std::set<std::string> valuesSeen;
};

void walk(const CmdFactoryMap& m, const std::string& prefix, Outcome& out) {
  for (const auto& [word, e] : m) {
    const std::string path = prefix + word;
    if (e.CmdRunner) {
      if (auto r = e.CmdRunner(); r && r->AsRunnerCommand() != nullptr) {
        auto flags = namingFlags(*r);
        for (const NamingFlag& f : flags) {
          if (!f.required || f.nonBlank) continue;
          if (kValuesNotNames.contains(f.longName)) {
            out.valuesSeen.insert(f.longName);
            continue;
          }
          out.outside.push_back(path + " " + f.longName);
        }
        out.commands[path] = std::move(flags);
      }
    }
    if (e.SubCmd) walk(*e.SubCmd, path + " ", out);
  }
}

Outcome check(const Registry& reg) {
  Outcome out;
  walk(reg.Entries(), "", out);
  return out;
}

TEST(NamingFlags, EveryRequiredNameOfTheRegistryRefusesOneThatNamesNothing) {
  const Outcome out = check(GlobalRegistry());
  ASSERT_GT(out.commands.size(), 500u);
  EXPECT_EQ(out.outside, std::vector<std::string>{})
      << "a required flag that names what its command acts on carries nonBlank:\"true\" in its declaration, or "
         "its long name is listed here as a value";
  for (const auto& [name, why] : kValuesNotNames)
    EXPECT_TRUE(out.valuesSeen.contains(name)) << name << " (" << why << ") is no longer a required flag of any command";
  size_t covered = 0;
  for (const auto& [path, flags] : out.commands) {
    for (const NamingFlag& f : flags) covered += f.nonBlank ? 1 : 0;
  }
  EXPECT_GT(covered, 150u);
}

TEST(NamingFlags, TheCommandsKnownToNeedANameHoldTheRule) {
  const Outcome out = check(GlobalRegistry());
  for (const auto& [path, names] : kCovered) {
    SCOPED_TRACE(path);
    auto it = out.commands.find(path);
    ASSERT_NE(it, out.commands.end()) << "no such command in the registry";
    for (const std::string& name : names) {
      bool found = false;
      for (const NamingFlag& f : it->second) {
        if (f.longName != name) continue;
        found = true;
        EXPECT_TRUE(f.nonBlank) << name;
      }
      EXPECT_TRUE(found) << name << " is no flag of the command";
    }
  }
}

// A command with a name flag outside the rule.
struct plantedDeleteWidget : Command<plantedDeleteWidget>, RunnerCommand, Profile, Cmd {
  std::string WidgetName;
  std::string KeptName;
  void Reflect(reflect::Fields& f) {
    f("WidgetName", WidgetName, R"(cli:"*n,widget-name" usage:"Widget name" json:"widget-name")");
    f("KeptName", KeptName, R"(cli:"*k,kept-name" nonBlank:"true" usage:"Widget name" json:"kept-name")");
    f.Embed("Profile", static_cast<Profile&>(*this));
    f.Embed("Cmd", static_cast<Cmd&>(*this));
  }
  std::string Name() const override { return "planted-delete-widget"; }
  std::string Desc() const override { return "Deletes a widget"; }
  std::string Text() const override { return ""; }
  RunResult Run(const RunContext&, sdk::Client*, bool) override { return Errorf("not run"); }
};

TEST(NamingFlags, ACommandPlantedWithANameOutsideTheRuleIsNamed) {
  Registry reg;
  reg.MutableEntries() = GlobalRegistry().Entries();
  reg.Register("planted-delete-widget", [] { return std::make_unique<plantedDeleteWidget>(); });
  EXPECT_EQ(check(reg).outside, std::vector<std::string>{"planted-delete-widget --widget-name"});
}

// Every required argument of an MCP tool that names what it acts on carries
// the rule; the path arguments pass the rule of a path instead.
TEST(NamingFlags, EveryRequiredNameArgumentOfAToolRefusesOneThatNamesNothing) {
  static const std::regex kName("(name|[a-z0-9_-]+[-_]name)");
  size_t covered = 0;
  for (const auto& [tool, def] : commands::mcptools::ToolDefinitions()) {
    for (const auto& a : def.args) {
      if (!a.required || a.type != "string" || !std::regex_match(a.name, kName)) continue;
      EXPECT_TRUE(a.names) << tool << " " << a.name;
      ++covered;
    }
  }
  EXPECT_GE(covered, 8u);
  EXPECT_TRUE(commands::mcptools::ToolDefinitions().at("delete_item").args.front().names);
  EXPECT_TRUE(commands::mcptools::ToolDefinitions().at("update_item").args.front().names);
}

}  // namespace
}  // namespace morvelin::client
