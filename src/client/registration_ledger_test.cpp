// Holds every registered command to its row of the registration ledger
// (type name, registry aliases, command-line word, list aliases, hidden,
// node, what its reply hands over), refuses registrations without a row and
// rows that no command family registers, and holds each row's declaration
// of what its reply hands over to what the command checks its reply for
// (handed_over.h), both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "client/handed_over.h"
#include "client/interfaces.h"
#include "client/registration_ledger.h"
#include "client/registry.h"
#include "core/reflect.h"

namespace morvelin::client {
namespace {

using ledger::HandsOver;
using ledger::kHidden;
using ledger::kNode;
using ledger::kNoNode;
using ledger::kShown;
using ledger::LedgerRow;

const LedgerRow kLedger[] = {
#include "registration_ledger.inc"
};

std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::istringstream in{std::string(s)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& w : list) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The naming rule: the path without hyphens, underscores and spaces, in any
// letter case, optionally followed by "Command".
std::string ruleName(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c != '-' && c != '_' && c != ' ') out += c;
  }
  return lower(out);
}

bool typeMatches(const LedgerRow& row, const std::string& actual) {
  const std::string got = lower(actual);
  if (*row.type != '\0') return got == lower(row.type);
  const std::string rule = ruleName(row.path);
  return got == rule || got == rule + "command";
}

std::string expectedType(const LedgerRow& row) {
  return *row.type != '\0' ? std::string(row.type) : "the naming rule's " + ruleName(row.path);
}

// The group a row belongs to: its first word when that word is a group root.
std::string groupOf(const std::string& path, const std::set<std::string>& roots) {
  std::string first = path.substr(0, path.find(' '));
  return roots.count(first) ? first : "(top level)";
}

struct Outcome {
  std::vector<std::string> problems;
  std::map<std::string, std::vector<std::string>> unregistered;  // group -> paths of rows nothing registers
  size_t registered = 0;
};

class LedgerCheck {
 public:
  explicit LedgerCheck(std::span<const LedgerRow> ledger) {
    for (const auto& row : ledger) {
      rows_.emplace(row.path, &row);
      std::string p = row.path;
      if (auto sp = p.find(' '); sp != std::string::npos) roots_.insert(p.substr(0, sp));
    }
    ledger_ = ledger;
  }

  Outcome Check(const Registry& reg) {
    Outcome out;
    for (const auto& [word, entry] : reg.Entries()) walk(word, entry, out);
    for (const auto& row : ledger_) {
      if (!seen_.count(row.path)) out.unregistered[groupOf(row.path, roots_)].push_back(row.path);
    }
    return out;
  }

 private:
  void walk(const std::string& path, const CmdFactory& entry, Outcome& out) {
    checkEntry(path, entry, out);
    if (!entry.SubCmd) return;
    for (const auto& [word, member] : *entry.SubCmd) walk(path + " " + word, member, out);
  }

  void checkEntry(const std::string& path, const CmdFactory& entry, Outcome& out) {
    auto it = rows_.find(path);
    if (it == rows_.end()) {
      out.problems.push_back("\"" + path + "\" is registered but has no ledger row");
      return;
    }
    const LedgerRow& row = *it->second;
    seen_.insert(path);
    out.registered++;
    auto problem = [&](const std::string& what) { out.problems.push_back("row \"" + path + "\": " + what); };

    auto obj = entry.CmdRunner ? entry.CmdRunner() : nullptr;
    if (!obj) return problem("its factory makes no command");
    auto again = entry.CmdRunner();
    if (again.get() == obj.get()) problem("its factory hands out the same object twice");

    const std::string type = reflect::ShortTypeName(typeid(*obj));
    if (!typeMatches(row, type)) problem("command type " + type + ", the row says " + expectedType(row));
    if (joined(entry.AliasNames) != row.registryAliases) {
      problem("registry aliases [" + joined(entry.AliasNames) + "], the row says [" + row.registryAliases +
              "]");
    }
    auto* rc = dynamic_cast<RunnerCommand*>(obj.get());
    if ((rc != nullptr) != row.node) {
      return problem(row.node ? "the command type has no Name, Desc and Text, the row gives it a node"
                              : "the command type has a node, the row says none");
    }
    if (rc == nullptr) return;
    if (rc->Name() != row.word) problem("command-line word " + rc->Name() + ", the row says " + row.word);
    std::vector<std::string> listAliases;
    if (auto* al = dynamic_cast<Aliaser*>(obj.get())) listAliases = al->Alias();
    if (joined(listAliases) != row.listAliases) {
      problem("list aliases [" + joined(listAliases) + "], the row says [" + row.listAliases + "]");
    }
    const bool hidden = dynamic_cast<Hidden*>(obj.get()) != nullptr;
    if (hidden != row.hidden) problem(hidden ? "hidden, the row says shown" : "shown, the row says hidden");
  }

  std::span<const LedgerRow> ledger_;
  std::map<std::string, const LedgerRow*> rows_;
  std::set<std::string> roots_;
  std::set<std::string> seen_;
};

TEST(registration_ledger, RowsAgreeWithTheCountsOfTheRegistrationTables) {
  std::set<std::string> paths;
  std::map<std::string, int> nodeMembers;
  size_t top = 0, hidden = 0, noNode = 0, withListAliases = 0, departing = 0;
  std::set<std::string> listAliasTypes;
  for (const auto& row : kLedger) {
    const std::string path = row.path;
    ASSERT_TRUE(paths.insert(path).second) << "duplicate row " << path;
    auto sp = path.rfind(' ');
    if (sp == std::string::npos) {
      top++;
    } else {
      // Parents come before their members.
      EXPECT_TRUE(paths.count(path.substr(0, sp))) << path;
      nodeMembers[path.substr(0, sp)]++;
    }
    hidden += row.hidden;
    noNode += !row.node;
    if (*row.listAliases != '\0') {
      withListAliases++;
      listAliasTypes.insert(*row.type != '\0' ? row.type : ruleName(row.path));
    }
    if (*row.type != '\0' &&
        !typeMatches(LedgerRow{row.path, "", "", "", "", false, false, "nothing"}, row.type))
      departing++;
  }
  EXPECT_EQ(paths.size(), 775u);
  EXPECT_EQ(top, 379u);
  EXPECT_EQ(nodeMembers.size(), 42u);
  size_t groups = 0;
  for (const auto& [node, n] : nodeMembers) groups += node.find(' ') == std::string::npos;
  EXPECT_EQ(groups, 17u);
  EXPECT_EQ(hidden, 170u);
  EXPECT_EQ(noNode, 13u);
  EXPECT_EQ(withListAliases, 27u);
  EXPECT_EQ(listAliasTypes.size(), 26u);
  EXPECT_EQ(departing, 48u);

  // No two children of one node share a word or an alias.
  std::map<std::string, std::set<std::string>> names;  // parent -> words and aliases
  for (const auto& row : kLedger) {
    if (!row.node) continue;
    const std::string path = row.path;
    auto sp = path.rfind(' ');
    const std::string parent = sp == std::string::npos ? "" : path.substr(0, sp);
    for (const auto& w : words(std::string(row.word) + " " + row.listAliases)) {
      EXPECT_TRUE(names[parent].insert(w).second) << "\"" << w << "\" twice under \"" << parent << "\"";
    }
  }
}

TEST(registration_ledger, EveryRegisteredCommandMatchesItsRow) {
  LedgerCheck check(kLedger);
  Outcome out = check.Check(GlobalRegistry());
  for (const auto& p : out.problems) ADD_FAILURE() << p;
  for (const auto& [group, list] : out.unregistered) {
    for (const auto& path : list) ADD_FAILURE() << "row \"" << path << "\" (" << group << ") is not registered";
  }
  EXPECT_EQ(out.registered, std::size(kLedger));
}

// Command types named for the rows they are registered under (or not).
struct moveObjects : Command<moveObjects>, RunnerCommand {
  void Reflect(reflect::Fields&) {}
  RunResult Run(const RunContext&, sdk::Client*, bool) override { return {}; }
  std::string Name() const override { return "move-objects"; }
  std::string Desc() const override { return ""; }
  std::string Text() const override { return ""; }
};
struct moveThings : moveObjects {};
struct listTargets : moveObjects {
  std::string Name() const override { return "list-targets"; }
};
struct rotateSecret : moveObjects, Aliaser {
  std::string Name() const override { return "gateway-rotate-secret"; }
  std::vector<std::string> Alias() const override { return {"rotate-secret"}; }
};
struct encryptWithClassicKey : Command<encryptWithClassicKey> {
  void Reflect(reflect::Fields&) {}
  RunResult Run(const RunContext&, sdk::Client*, bool) override { return {}; }
};

template <class T>
RunnerFactory factory() {
  return [] { return std::make_unique<T>(); };
}

TEST(registration_ledger, AWrongRegistrationFailsNamingItsRow) {
  struct Case {
    std::string name;
    std::function<void(Registry&)> reg;
    std::vector<std::string> want;
  };
  for (const auto& c : std::vector<Case>{
           {"matching rows",
            [](Registry& r) {
              r.Register("move-objects", factory<moveObjects>());
              r.Register("gateway-rotate-secret", factory<rotateSecret>(), {"rotate-secret"});
              r.Register("encrypt-with-classic-key", factory<encryptWithClassicKey>());
            },
            {}},
           {"wrong type name",
            [](Registry& r) { r.Register("move-objects", factory<moveThings>()); },
            {"row \"move-objects\": command type moveThings, the row says the naming rule's moveobjects"}},
           {"wrong visibility",
            [](Registry& r) { r.Register("list-targets", factory<listTargets>()); },
            {"row \"list-targets\": shown, the row says hidden"}},
           {"missing registry alias",
            [](Registry& r) { r.Register("gateway-rotate-secret", factory<rotateSecret>()); },
            {"row \"gateway-rotate-secret\": registry aliases [], the row says [rotate-secret]"}},
           {"node where the row has none",
            [](Registry& r) { r.Register("encrypt-with-classic-key", factory<moveObjects>()); },
            {"row \"encrypt-with-classic-key\": command type moveObjects, the row says encryptWithClassicKey",
             "row \"encrypt-with-classic-key\": the command type has a node, the row says none"}},
           {"no row",
            [](Registry& r) { r.Register("move-things", factory<moveThings>()); },
            {"\"move-things\" is registered but has no ledger row"}},
       }) {
    Registry reg;
    c.reg(reg);
    LedgerCheck check(kLedger);
    EXPECT_EQ(check.Check(reg).problems, c.want) << c.name;
  }
}

TEST(registration_ledger, ARowNothingRegistersIsReported) {
  const LedgerRow ledger[] = {
      {"move-objects", "", "", "move-objects", "", kShown, kNode, "nothing"},
      {"gateway", "", "", "gateway", "", kShown, kNode, "nothing"},
      {"gateway list-items", "", "", "list-items", "", kShown, kNode, "nothing"},
  };
  Registry reg;
  reg.Register("move-objects", factory<moveObjects>());
  LedgerCheck check(ledger);
  Outcome out = check.Check(reg);
  EXPECT_TRUE(out.problems.empty());
  EXPECT_EQ(out.registered, 1u);
  EXPECT_EQ(out.unregistered, (std::map<std::string, std::vector<std::string>>{
                                  {"gateway", {"gateway", "gateway list-items"}}}));
}

// The nouns of what an entry of handed_over.cpp names, as a row declares
// them; "nothing" for none (no entry, or one naming no field).
std::string nounsOf(const HandedOverEntry* entry) {
  if (entry == nullptr || entry->fields.empty()) return "nothing";
  std::string out;
  for (const HandedOverField& f : entry->fields) out += (out.empty() ? "" : ", ") + std::string(f.noun);
  return out;
}

// Each row's declaration against what the command checks its reply for
// (`lookUp`, by path), and each command that checks its reply for
// something (`named`) against its row.
std::vector<std::string> declarationProblems(
    std::span<const LedgerRow> ledger, const std::function<const HandedOverEntry*(std::string_view)>& lookUp,
    std::span<const HandedOverEntry> named) {
  std::vector<std::string> problems;
  std::set<std::string> rows;
  for (const auto& row : ledger) {
    rows.insert(row.path);
    const std::string declared = row.handsOver.nouns == nullptr ? "" : row.handsOver.nouns;
    const std::string checked = nounsOf(lookUp(row.path));
    if (declared.empty()) {
      problems.push_back(
          "row \"" + std::string(row.path) +
          "\": declares nothing of what its reply hands over (\"nothing\" where it hands over none)");
    } else if (declared != checked) {
      problems.push_back("row \"" + std::string(row.path) + "\": declares " + declared +
                         ", the command checks its reply for " + checked);
    }
  }
  for (const HandedOverEntry& e : named) {
    if (!rows.count(std::string(e.path)))
      problems.push_back("\"" + std::string(e.path) + "\" checks its reply for " + nounsOf(&e) +
                         " but has no ledger row");
  }
  return problems;
}

TEST(registration_ledger, EveryRowDeclaresWhatTheCommandChecksItsReplyFor) {
  auto problems = declarationProblems(kLedger, HandedOverEntryOf, HandedOverEntries());
  for (const auto& p : problems) ADD_FAILURE() << p;
}

// The check fails a row that declares nothing, one that declares another
// thing than its command checks, one that declares something its command
// does not check, and a command that checks its reply without a row.
TEST(registration_ledger, AMissingOrWrongDeclarationFailsNamingIt) {
  constexpr HandedOverField kToken[] = {{"token", "token"}};
  constexpr HandedOverField kCertificate[] = {{"data", "certificate", HandedOverShape::Certificate}};
  const HandedOverEntry entries[] = {
      {"get-things", kToken}, {"make-cert", kCertificate}, {"planted", kToken}};
  auto lookUp = [&](std::string_view path) -> const HandedOverEntry* {
    for (const auto& e : entries)
      if (e.path == path) return &e;
    return nullptr;
  };
  const LedgerRow ledger[] = {
      {"get-things", "", "", "get-things", "", kShown, kNode, "token"},
      {"make-cert", "", "", "make-cert", "", kShown, kNode, "token"},
      {"list-things", "", "", "list-things", "", kShown, kNode, "nothing"},
      {"blank-declared", "", "", "blank-declared", "", kShown, kNode, ""},
      {"says-value", "", "", "says-value", "", kShown, kNode, "value"},
  };
  EXPECT_EQ(
      declarationProblems(ledger, lookUp, entries),
      (std::vector<std::string>{
          "row \"make-cert\": declares token, the command checks its reply for certificate",
          "row \"blank-declared\": declares nothing of what its reply hands over (\"nothing\" where it hands "
          "over none)",
          "row \"says-value\": declares value, the command checks its reply for nothing",
          "\"planted\" checks its reply for token but has no ledger row",
      }));
  // The ledger's own rows, with a command planted without one.
  std::vector<HandedOverEntry> withPlanted(HandedOverEntries().begin(), HandedOverEntries().end());
  withPlanted.push_back({"planted-without-a-row", kToken});
  EXPECT_EQ(declarationProblems(kLedger, HandedOverEntryOf, withPlanted),
            (std::vector<std::string>{
                "\"planted-without-a-row\" checks its reply for token but has no ledger row"}));
}

}  // namespace
}  // namespace morvelin::client
