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
