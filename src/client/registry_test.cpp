#include "client/registry.h"

#include <gtest/gtest.h>

namespace morvelin::client {
namespace {

struct tagged : Command<tagged> {
  std::string id;
  explicit tagged(std::string i) : id(std::move(i)) {}
  void Reflect(reflect::Fields&) {}
  RunResult Run(const RunContext&, sdk::Client*, bool) override { return {}; }
};

RunnerFactory make(std::string id) {
  return [id] { return std::make_unique<tagged>(id); };
}
std::string idOf(const std::unique_ptr<Runner>& r) {
  auto* t = dynamic_cast<tagged*>(r.get());
  return t == nullptr ? "<none>" : t->id;
}

Registry sample() {
  Registry r;
  r.Register("target", make("target"));
  r.RegisterMember({"target", "create"}, make("target create"), {"target-create"});
  r.RegisterMember({"target", "create", "aws"}, make("target create aws"), {"target-create-aws"});
  r.Register("gateway", make("gateway"));
  r.RegisterMember({"gateway", "update"}, make("gateway update"), {"gateway-update"});
  r.Register("rotate", make("rotate"), {"uid-auto-rotate-rotate"});
  return r;
}

// A command type, and one derived from it that adds interfaces of its own:
// the derived type must not answer for its base.
struct plainCmd : Command<plainCmd>, RunnerCommand {
  void Reflect(reflect::Fields&) {}
  RunResult Run(const RunContext&, sdk::Client*, bool) override { return {}; }
  std::string Name() const override { return "plain"; }
  std::string Desc() const override { return ""; }
  std::string Text() const override { return ""; }
};
struct hiddenAliasedCmd : plainCmd, Hidden, Aliaser {
  void Hide() override {}
  std::vector<std::string> Alias() const override { return {"other"}; }
};

void expectSameAsCasts(Runner& r, const std::string& path) {
  EXPECT_EQ(r.AsRunnerCommand(), dynamic_cast<RunnerCommand*>(&r)) << path;
  EXPECT_EQ(r.AsAliaser(), dynamic_cast<Aliaser*>(&r)) << path;
  EXPECT_EQ(r.IsHidden(), dynamic_cast<Hidden*>(&r) != nullptr) << path;
}

void expectTreeSameAsCasts(const CmdFactoryMap& m, const std::string& prefix, int& seen) {
  for (const auto& [word, e] : m) {
    if (e.CmdRunner) {
      auto r = e.CmdRunner();
      expectSameAsCasts(*r, prefix + word);
      ++seen;
    }
    if (e.SubCmd) expectTreeSameAsCasts(*e.SubCmd, prefix + word + " ", seen);
  }
}

TEST(Registry, InterfaceQueriesAnswerAsCastsDo) {
  plainCmd plain;
  hiddenAliasedCmd derived;
  tagged bare("x");
  for (Runner* r : std::initializer_list<Runner*>{&plain, &derived, &bare}) expectSameAsCasts(*r, "fixture");
  EXPECT_TRUE(derived.IsHidden());
  ASSERT_NE(derived.AsAliaser(), nullptr);
  EXPECT_EQ(derived.AsAliaser()->Alias(), std::vector<std::string>{"other"});
  EXPECT_FALSE(plain.IsHidden());
  EXPECT_EQ(bare.AsRunnerCommand(), nullptr);

  int seen = 0;
  expectTreeSameAsCasts(GlobalRegistry().Entries(), "", seen);
  EXPECT_GT(seen, 100);
}

TEST(Registry, Lookups) {
  auto r = sample();
  struct Case {
    std::string word;
    std::vector<std::string> members;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{{"target", {"create", "aws"}, "target create aws"},
                                         {"target", {"create"}, "target create"},
                                         {"target", {"nope", "aws"}, "target"},
                                         {"target-create-aws", {}, "target create aws"},
                                         {"aws", {}, "target create aws"},
                                         {"update", {}, "gateway update"},
                                         {"uid-auto-rotate-rotate", {}, "rotate"},
                                         {"missing", {}, "<none>"}}) {
    EXPECT_EQ(idOf(r.Get(c.word, c.members)), c.want) << c.word;
  }
}

TEST(Registry, EveryLookupMakesANewObject) {
  auto r = sample();
  auto a = r.Get("target");
  auto b = r.Get("target");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
}

TEST(Registry, OneWordRegistrationReplacesTheGroup) {
  auto r = sample();
  r.Register("target", make("new target"));
  EXPECT_EQ(idOf(r.Get("target", {"create"})), "new target");
  EXPECT_EQ(idOf(r.Get("target-create")), "<none>");
}

TEST(Registry, MemberBeforeItsParentIsNotStored) {
  Registry r;
  r.RegisterMember({"orphan", "x"}, make("x"), {"orphan-x"});
  EXPECT_TRUE(r.Entries().empty());
}

}  // namespace
}  // namespace morvelin::client
