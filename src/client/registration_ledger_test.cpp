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

// The ledger the program itself reads (registration_ledger.cpp).
const std::span<const LedgerRow> kLedger = ledger::Rows();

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

// An update of an auth method shares its command type with the creation
// (which hands over the access id) and hands over nothing of its own where
// it generates no key pair.
bool updatesOnly(std::string_view path) {
  return path.starts_with("auth-method update ") || path.starts_with("update-auth-method");
}

// The problems of each row's declaration of what its command prints or
// writes of its reply, against the registered command: a command that
// hands over a secret declares the members it hands over, one that reads
// secrets' values by name declares them so, and each member is well made
// (its key once in the row, a label only for a word form, a read by name
// only as the reply itself).
std::vector<std::string> declarationProblems(std::span<const LedgerRow> ledger, const Registry& reg) {
  std::vector<std::string> problems;
  std::map<std::string, const LedgerRow*> rows;
  for (const auto& row : ledger) {
    rows.emplace(row.path, &row);
    auto problem = [&](const std::string& what) { problems.push_back("row \"" + std::string(row.path) + "\": " + what); };
    std::set<std::string_view> keys;
    for (const DeclaredMember& m : row.handsOver.Members()) {
      if (!keys.insert(m.key).second) problem("declares the member \"" + std::string(m.key) + "\" twice");
      const bool word = m.form == ReplyForm::Word || m.form == ReplyForm::UidToken ||
                        m.form == ReplyForm::AccessId || m.form == ReplyForm::AccessKey ||
                        m.form == ReplyForm::ShareToken || m.form == ReplyForm::ShortToken;
      if (!m.label.before.empty() && !word) problem("gives a label to \"" + std::string(m.key) + "\", no token");
      if (m.form == ReplyForm::ValuesByName && !m.key.empty())
        problem("declares values by name under \"" + std::string(m.key) + "\", not as the reply itself");
    }
  }
  std::function<void(const std::string&, const CmdFactory&)> walk = [&](const std::string& path,
                                                                       const CmdFactory& entry) {
    if (auto obj = entry.CmdRunner ? entry.CmdRunner() : nullptr) {
      auto it = rows.find(path);
      const auto members = it == rows.end() ? std::span<const DeclaredMember>() : it->second->handsOver.Members();
      if (dynamic_cast<HandsOverSecret*>(obj.get()) != nullptr && members.empty() && !updatesOnly(path))
        problems.push_back("\"" + path + "\" hands over a secret and its row declares nothing");
      if (dynamic_cast<ValueReader*>(obj.get()) != nullptr &&
          std::none_of(members.begin(), members.end(),
                       [](const DeclaredMember& m) { return m.form == ReplyForm::ValuesByName; }))
        problems.push_back("\"" + path + "\" reads values by name and its row declares none");
    }
    if (!entry.SubCmd) return;
    for (const auto& [word, member] : *entry.SubCmd) walk(path + " " + word, member);
  };
  for (const auto& [word, entry] : reg.Entries()) walk(word, entry);
  return problems;
}

TEST(registration_ledger, EveryRowDeclaresWhatItsCommandPrintsOrWritesOfItsReply) {
  for (const auto& p : declarationProblems(kLedger, GlobalRegistry())) ADD_FAILURE() << p;
}

// The program's check reads the rows: what a path's row declares is what
// DeclaredMembersOf gives, member by member.
TEST(registration_ledger, TheCheckReadsEachRowsDeclaration) {
  for (const auto& row : kLedger) {
    const auto declared = row.handsOver.Members();
    const auto read = DeclaredMembersOf(row.path);
    ASSERT_EQ(read.size(), declared.size()) << row.path;
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].key, declared[i].key) << row.path;
      EXPECT_EQ(read[i].form, declared[i].form) << row.path;
      EXPECT_EQ(read[i].noun, declared[i].noun) << row.path;
    }
  }
  EXPECT_TRUE(DeclaredMembersOf("no-such-command-Qv7Lx2").empty());
  const auto encrypt = DeclaredMembersOf("encrypt");
  ASSERT_EQ(encrypt.size(), 1u);
  EXPECT_EQ(encrypt[0].key, "result");
  EXPECT_EQ(encrypt[0].form, ReplyForm::Ciphertext);
}

// Command types that hand over a secret or read values, for the check.
struct plantedHandsOver : moveObjects, HandsOverSecret {
  std::string Name() const override { return "planted-hands-over"; }
  Any HandedOver() const override { return {}; }
};
struct plantedReader : moveObjects, ValueReader {
  std::string Name() const override { return "planted-reader"; }
  std::vector<std::string> NamesAsked() const override { return {}; }
  int32_t VersionAsked() const override { return 0; }
};

// The check fails a command that hands over a secret and declares nothing,
// a reader of values by name that declares none, and a row whose members
// are ill made; a well-made row passes.
TEST(registration_ledger, AMissingOrIllMadeDeclarationFailsNamingIt) {
  const LedgerRow ledger[] = {
      {"planted-hands-over", "", "", "planted-hands-over", "", kShown, kNode, "nothing"},
      {"planted-reader", "", "", "planted-reader", "", kShown, kNode, {{"value", ReplyForm::Plaintext, "value"}}},
      {"twice", "", "", "twice", "", kShown, kNode,
       {{"a", ReplyForm::Word, "a"}, {"a", ReplyForm::Ciphertext, "b"}}},
      {"labelled", "", "", "labelled", "", kShown, kNode,
       {{"data", ReplyForm::PemCertificate, "certificate", 0, {"Cert:"}}}},
      {"by-name", "", "", "by-name", "", kShown, kNode, {{"values", ReplyForm::ValuesByName, "value"}}},
      {"well-made", "", "", "well-made", "", kShown, kNode,
       {{"token", ReplyForm::UidToken, "token", 0, {"Token:"}}, {"data", ReplyForm::Csr, "CSR"}}},
  };
  Registry reg;
  reg.Register("planted-hands-over", factory<plantedHandsOver>());
  reg.Register("planted-reader", factory<plantedReader>());
  EXPECT_EQ(declarationProblems(ledger, reg),
            (std::vector<std::string>{
                "row \"twice\": declares the member \"a\" twice",
                "row \"labelled\": gives a label to \"data\", no token",
                "row \"by-name\": declares values by name under \"values\", not as the reply itself",
                "\"planted-reader\" reads values by name and its row declares none",
                "\"planted-hands-over\" hands over a secret and its row declares nothing",
            }));
}

}  // namespace
}  // namespace morvelin::client
