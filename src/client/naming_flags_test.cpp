// The flags that name what a command acts on: every flag of the registry
// that holds text (a string, an optional string, a list of strings) either
// carries the framework's nonBlank property in its declaration, by which a
// value given empty or blank names nothing and fails the parse before any
// step of the command, or is listed with the reason it names nothing the
// command acts on (naming_flags_exempt.inc). No spelling of a long name
// decides: a flag is judged by its declaration alone. The registry walked is
// the one registration_ledger_test holds row for row to the ledger. The MCP
// tools' arguments are held the same way (ToolArg::names, or a row of the
// same file).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/flags.h"
#include "client/cmd.h"
#include "client/commands/mcp/catalogue.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "client/registry.h"

namespace morvelin::client {
namespace {

using reflect::Kind;

// A declaration of a flag (its first long name, else its short name, and
// its help text, as declared: one declaration embedded in many commands is
// one row) or a tool's argument ("tool <name>" and the argument's name) that
// names nothing its command acts on, and why.
struct Exempt {
  std::string flag;
  std::string usage;
  std::string reason;
};

const std::vector<Exempt>& ExemptRows() {
  static const std::vector<Exempt> rows = {
#define NAMING_EXEMPT(flag, usage, reason) {flag, usage, reason},
#define NAMING_EXEMPT_TOOL(tool, argument, reason) {"tool " tool, argument, reason},
#include "client/naming_flags_exempt.inc"
#undef NAMING_EXEMPT_TOOL
#undef NAMING_EXEMPT
  };
  return rows;
}

// Whether a flag of this type holds text a user types.
bool holdsText(const reflect::TypeInfo* t) {
  if (t->kind == Kind::String) return true;
  if ((t->kind == Kind::Pointer || t->kind == Kind::List) && t->elem != nullptr && t->elem->kind == Kind::String)
    return true;
  return false;
}

std::string flagName(const cli::flag& fl) {
  if (!fl.tag.longNames.empty()) return fl.tag.longNames.front();
  if (!fl.tag.shortNames.empty()) return fl.tag.shortNames.front();
  return fl.fieldName;
}

struct TextFlag {
  std::string name;
  std::string usage;
  bool required = false;
  bool nonBlank = false;
  std::string emptyMeans;
  std::string blankSays;
};

std::vector<TextFlag> textFlags(Runner& cmd) {
  std::vector<TextFlag> out;
  cli::ArgvRef argv = cmd.Argv();
  cli::flagSet fs;
  if (argv.Empty() || !cli::initFlagSet(argv.Ptr(), argv.Type(), fs, false)) return out;
  for (const auto& fl : fs.flagSlice) {
    if (!holdsText(fl->type)) continue;
    out.push_back({flagName(*fl), fl->tag.usage, fl->tag.isRequired, fl->tag.nonBlank, fl->tag.emptyMeans,
                   fl->tag.blankSays});
  }
  return out;
}

struct Outcome {
  std::vector<std::string> outside;                       // "<command> <flag>": neither rule nor row
  std::vector<std::string> listedAndNamed;                // a row for a flag that carries the rule
  std::map<std::string, std::vector<TextFlag>> commands;  // path -> its text flags
  std::set<std::pair<std::string, std::string>> rowsUsed;
};

void walk(const CmdFactoryMap& m, const std::string& prefix, const std::map<std::pair<std::string, std::string>, std::string>& rows,
          Outcome& out) {
  for (const auto& [word, e] : m) {
    const std::string path = prefix + word;
    if (e.CmdRunner) {
      if (auto r = e.CmdRunner(); r && r->AsRunnerCommand() != nullptr) {
        auto flags = textFlags(*r);
        for (const TextFlag& f : flags) {
          const std::pair<std::string, std::string> key{f.name, f.usage};
          const bool listed = rows.contains(key);
          if (listed) out.rowsUsed.insert(key);
          if (f.nonBlank) {
            if (listed) out.listedAndNamed.push_back(path + " " + f.name);
            continue;
          }
          if (!listed) out.outside.push_back(path + " " + f.name);
        }
        out.commands[path] = std::move(flags);
      }
    }
    if (e.SubCmd) walk(*e.SubCmd, path + " ", rows, out);
  }
}

std::map<std::pair<std::string, std::string>, std::string> RowsByKey() {
  std::map<std::pair<std::string, std::string>, std::string> rows;
  for (const Exempt& x : ExemptRows()) rows[{x.flag, x.usage}] = x.reason;
  return rows;
}

Outcome check(const Registry& reg) {
  Outcome out;
  walk(reg.Entries(), "", RowsByKey(), out);
  return out;
}

std::string Lines(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += "\n  " + x;
  return s;
}

TEST(NamingFlags, EveryTextFlagOfTheRegistryCarriesTheRuleOrIsListedWithItsReason) {
  const Outcome out = check(GlobalRegistry());
  ASSERT_GT(out.commands.size(), 500u);
  EXPECT_TRUE(out.outside.empty())
      << "a flag that names what its command acts on carries nonBlank:\"true\" in its declaration; one that holds "
         "a value, a description or a setting is listed in naming_flags_exempt.inc with the reason:"
      << Lines(out.outside);
  EXPECT_TRUE(out.listedAndNamed.empty()) << "listed as naming nothing, yet carrying the rule:"
                                          << Lines(out.listedAndNamed);
  std::vector<std::string> stale;
  std::set<std::pair<std::string, std::string>> seen;
  for (const Exempt& x : ExemptRows()) {
    EXPECT_FALSE(x.reason.empty()) << x.flag << " " << x.usage << " is listed without its reason";
    EXPECT_TRUE(seen.insert({x.flag, x.usage}).second) << x.flag << " " << x.usage << " is listed twice";
    if (x.flag.starts_with("tool ")) continue;
    if (!out.rowsUsed.contains({x.flag, x.usage})) stale.push_back(x.flag + " \"" + x.usage + "\"");
  }
  EXPECT_TRUE(stale.empty()) << "listed, yet declared by no text flag of the registry:" << Lines(stale);
  size_t covered = 0;
  for (const auto& [path, flags] : out.commands) {
    for (const TextFlag& f : flags) covered += f.nonBlank ? 1 : 0;
  }
  EXPECT_GT(covered, 300u);
}

// The flags known to name what their command acts on, with the words a
// blank is refused in where the command words its own refusal ("" for the
// rule's words).
const std::map<std::string, std::map<std::string, std::string>> kCovered = {
    {"add-gw-access-id", {{"--cluster-name", ""}, {"--access-id", ""}}},
    {"change-admin-account-password", {{"--new-password", ""}}},
    {"create-esm", {{"--name", ""}, {"--target-to-associate", ""}}},
    {"create-qjn", {{"--name", ""}, {"--target-to-associate", ""}}},
    {"deactivate-acme-account", {{"--acme-account-id", ""}, {"--cert-issuer-name", ""}}},
    {"delete-gw-access-id", {{"--cluster-name", ""}, {"--access-id", ""}}},
    {"delete-items", {{"--item", ""}}},
    {"gateway create ai-model", {{"--model-name", ""}, {"--target-name", ""}}},
    {"gateway delete ai-model", {{"--model-name", ""}, {"--target-name", ""}}},
    {"gateway update ai-model", {{"--model-name", ""}, {"--target-name", ""}}},
    {"gateway-create-allowed-access", {{"--name", "name is required"}}},
    {"gateway-delete-allowed-access", {{"--name", "name is required"}}},
    {"gateway-get-allowed-access", {{"--name", "name is required"}}},
    {"gateway-update-allowed-access", {{"--name", "name is required"}}},
    {"get-secret-value", {{"--name", ""}}},
    {"kmip-client-delete-rule", {{"--path", "access path is required"}, {"--client-id", ""}}},
    {"kmip-client-set-rule", {{"--path", "access path is required"}, {"--client-id", ""}}},
    {"kmip-client-update", {{"--client-id", ""}}},
    {"kmip-delete-client", {{"--name", ""}, {"--client-id", ""}}},
    {"kmip-renew-client-certificate", {{"--client-id", ""}}},
    {"kmip-sunset-ca", {{"--ca-id", "ca id is required"}}},
    {"kovantis", {{"--name", "name is required"}}},
    {"lock-item", {{"--name", "item name must not be empty"}}},
    {"lock-target", {{"--name", "target name must not be empty"}}},
    {"policy delete", {{"--id", "policy ID is required"}}},
    {"policy get", {{"--id", "policy ID is required"}}},
    {"policy update keys", {{"--id", "policy ID is required"}}},
    {"refresh-key", {{"--name", ""}}},
    {"request-access", {{"--name", ""}}},
    {"revoke-certificate", {{"--name", ""}, {"--serial-number", ""}}},
    {"rewrap-customer-fragment", {{"--cf-id", "must provide --cf-id"}}},
    {"rotate-key", {{"--name", ""}}},
    {"set-role-rule", {{"--role-name", ""}, {"--path", "missing required parameters - path"}}},
    {"share-item", {{"--item-name", "item_name should be specified"}}},
    {"static-secret-sync", {{"--name", ""}}},
    {"uid-revoke-token", {{"--revoke-token", ""}}},
    {"unlock-item", {{"--name", "item name must not be empty"}}},
    {"unlock-target", {{"--name", "target name must not be empty"}}},
    {"update-rotation-settings", {{"--name", ""}}},
};

const TextFlag* find(const Outcome& out, const std::string& path, const std::string& name) {
  auto it = out.commands.find(path);
  if (it == out.commands.end()) return nullptr;
  for (const TextFlag& f : it->second)
    if (f.name == name) return &f;
  return nullptr;
}

TEST(NamingFlags, TheFlagsKnownToNameHoldTheRuleInTheirOwnWords) {
  const Outcome out = check(GlobalRegistry());
  for (const auto& [path, names] : kCovered) {
    for (const auto& [name, words] : names) {
      SCOPED_TRACE(path + " " + name);
      const TextFlag* f = find(out, path, name);
      ASSERT_NE(f, nullptr) << "no such text flag in the registry";
      EXPECT_TRUE(f->nonBlank);
      EXPECT_EQ(f->blankSays, words);
      EXPECT_EQ(f->emptyMeans, "");
    }
  }
  // Every flag that words its own refusal is one of those.
  std::vector<std::string> undeclared;
  for (const auto& [path, flags] : out.commands) {
    for (const TextFlag& f : flags) {
      if (f.blankSays.empty()) continue;
      auto it = kCovered.find(path);
      if (it == kCovered.end() || !it->second.contains(f.name)) undeclared.push_back(path + " " + f.name);
    }
  }
  EXPECT_TRUE(undeclared.empty()) << "a refusal in words of its own this test does not hold:" << Lines(undeclared);
}

// Commands whose Part gives the empty value of a flag a meaning, and that
// meaning: get-ssh-certificate fills an empty issuer from the profile; the
// updates take an empty new name for the current one.
const std::map<std::pair<std::string, std::string>, std::string> kEmptyMeans = {
    {{"get-ssh-certificate", "--cert-issuer-name"}, "the profile's issuer"},
    {{"gateway-update-k8s-auth-config", "--new-name"}, "the current name is kept"},
    {{"gateway-partial-update-k8s-auth-config", "--new-name"}, "the current name is kept"},
    {{"gateway-partial-update-k8s-auth-config", "--access-id"}, "left out: the current access id is kept"},
    {{"update-role", "--new-name"}, "the current name is kept"},
};

// Every declaration (first long name, help text) whose empty value has a
// meaning, and that meaning: a flag outside this table that gives "" a
// meaning fails the test, as one in it that lost its meaning does.
const std::map<std::pair<std::string, std::string>, std::string> kEmptyMeansDeclared = {
    {{"--cert-issuer-name", "The name of the SSH certificate issuer"}, "the profile's issuer"},
    {{"--cert-issuer-name",
      "Morvelin Certificate Issuer Name. If not specified it will be taken from the CLI profile, then from item "
      "details"},
     "the profile's issuer"},
    {{"--cert-issuer-name", "Morvelin Certificate Issuer Name. If not specified, the value is taken from the CLI profile."},
     "the profile's issuer"},
    {{"--access-id", "The access ID of the Kubernetes auth method"}, "left out: the current access id is kept"},
    {{"--new-name", "K8S Auth config new-name"}, "the current name is kept"},
    {{"--name", "The new name of the custom field"}, "the current name is kept"},
    {{"--new-name", "Auth Method new name"}, "the current name is kept"},
    {{"--new-name", "Dynamic secret New name"}, "the current name is kept"},
    {{"--new-name", "Group new name"}, "the current name is kept"},
    {{"--new-name", "New Event Forwarder name"}, "the current name is kept"},
    {{"--new-name", "New EventForwarder name"}, "the current name is kept"},
    {{"--new-name", "New Linked Target name"}, "the current name is kept"},
    {{"--new-name", "New Role name"}, "the current name is kept"},
    {{"--new-name", "New Secret name"}, "the current name is kept"},
    {{"--new-name", "New allowed access name"}, "the current name is kept"},
    {{"--new-name", "New file item name"}, "the current name is kept"},
    {{"--new-name", "New item name"}, "the current name is kept"},
    {{"--new-name", "New target name"}, "the current name is kept"},
    {{"--new-name-bc", "New migration name"}, "the current name is kept"},
    {{"--new-target-name", "Move this entry to a different AI target, keeping its role"}, "the current target is kept"},
    {{"--new-target-name", "New provisioning target name, to move the association to another target"},
     "the current target is kept"},
};

TEST(NamingFlags, AnEmptyValueHasAMeaningExactlyWhereOneIsDeclared) {
  const Outcome out = check(GlobalRegistry());
  for (const auto& [key, meaning] : kEmptyMeans) {
    SCOPED_TRACE(key.first + " " + key.second);
    const TextFlag* f = find(out, key.first, key.second);
    ASSERT_NE(f, nullptr) << "no such text flag in the registry";
    EXPECT_TRUE(f->nonBlank);
    EXPECT_EQ(f->emptyMeans, meaning);
  }
  std::vector<std::string> undeclared;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& [path, flags] : out.commands) {
    for (const TextFlag& f : flags) {
      if (f.emptyMeans.empty()) continue;
      auto it = kEmptyMeansDeclared.find({f.name, f.usage});
      if (it == kEmptyMeansDeclared.end() || it->second != f.emptyMeans) {
        undeclared.push_back(path + " " + f.name + ": " + f.emptyMeans);
        continue;
      }
      seen.insert(it->first);
    }
  }
  EXPECT_TRUE(undeclared.empty()) << "an empty value with a meaning this test does not hold:" << Lines(undeclared);
  for (const auto& [key, meaning] : kEmptyMeansDeclared)
    EXPECT_TRUE(seen.contains(key)) << key.first << " \"" << key.second << "\" no longer gives \"\" a meaning";
}

// A command with text flags outside the rule and outside the list.
struct plantedDeleteWidget : Command<plantedDeleteWidget>, RunnerCommand, Profile, Cmd {
  std::string Widget;
  std::vector<std::string> Parts;
  std::string KeptName;
  std::string Value;
  void Reflect(reflect::Fields& f) {
    f("Widget", Widget, R"(cli:"w" usage:"Widget to delete" json:"w")");
    f("Parts", Parts, R"(cli:"part" usage:"Parts of the widget" json:"part")");
    f("KeptName", KeptName, R"(cli:"*k,kept" nonBlank:"true" usage:"Widget kept" json:"kept")");
    f("Value", Value, R"(cli:"description" usage:"What the widget was" json:"description")");
    f.Embed("Profile", static_cast<Profile&>(*this));
    f.Embed("Cmd", static_cast<Cmd&>(*this));
  }
  std::string Name() const override { return "planted-delete-widget"; }
  std::string Desc() const override { return "Deletes a widget"; }
  std::string Text() const override { return ""; }
  RunResult Run(const RunContext&, sdk::Client*, bool) override { return Errorf("not run"); }
};

TEST(NamingFlags, ACommandPlantedWithTextFlagsOutsideTheRuleAndTheListIsNamed) {
  Registry reg;
  reg.MutableEntries() = GlobalRegistry().Entries();
  reg.Register("planted-delete-widget", [] { return std::make_unique<plantedDeleteWidget>(); });
  // Whatever its long name, a flag is judged by its declaration: a
  // "--description" declared otherwise than the listed ones is named; the
  // embedded blocks' flags are listed once, by their declaration.
  EXPECT_EQ(check(reg).outside, (std::vector<std::string>{"planted-delete-widget -w", "planted-delete-widget --part",
                                                           "planted-delete-widget --description"}));
}

// Every text argument (a string or a list) of every MCP tool names what the
// tool acts on (ToolArg::names) or is listed with its reason.
TEST(NamingFlags, EveryTextArgumentOfAToolNamesOrIsListedWithItsReason) {
  const auto rows = RowsByKey();
  std::vector<std::string> outside, both;
  size_t covered = 0;
  std::set<std::pair<std::string, std::string>> args;
  for (const auto& [tool, def] : commands::mcptools::ToolDefinitions()) {
    for (const auto& a : def.args) {
      if (a.type != "string" && a.type != "array") continue;
      const std::pair<std::string, std::string> key{"tool " + tool, a.name};
      args.insert(key);
      const bool listed = rows.contains(key);
      if (a.names) {
        ++covered;
        if (listed) both.push_back(tool + " " + a.name);
      } else if (!listed) {
        outside.push_back(tool + " " + a.name);
      }
    }
  }
  EXPECT_TRUE(outside.empty()) << "an argument that names what its tool acts on is declared names; one that holds "
                                  "a value is listed in naming_flags_exempt.inc with the reason:"
                               << Lines(outside);
  EXPECT_TRUE(both.empty()) << Lines(both);
  for (const Exempt& x : ExemptRows()) {
    if (!x.flag.starts_with("tool ")) continue;
    EXPECT_TRUE(args.contains({x.flag, x.usage})) << x.flag << " " << x.usage;
  }
  EXPECT_GE(covered, 12u);
  const auto& defs = commands::mcptools::ToolDefinitions();
  for (const auto& [tool, arg] : std::vector<std::pair<std::string, std::string>>{
           {"delete_item", "name"}, {"update_item", "name"}, {"update_item", "new_name"}, {"describe_item", "name"}}) {
    bool found = false;
    for (const auto& a : defs.at(tool).args) {
      if (a.name != arg) continue;
      found = true;
      EXPECT_TRUE(a.names) << tool << " " << arg;
    }
    EXPECT_TRUE(found) << tool << " " << arg;
  }
}

}  // namespace
}  // namespace morvelin::client
