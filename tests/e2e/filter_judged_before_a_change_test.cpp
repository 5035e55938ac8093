// A command that creates, changes or deletes something on the platform or
// a gateway judges its --jq-expression before its first request: one that
// does not compile fails the command with its parse error and sends
// nothing, on the platform's road, the gateway's own routes and a command
// relayed whole to a gateway, so that a retry with a mended expression
// meets nothing the failed run made.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <string>
#include <vector>

#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

class FilterJudgedBeforeAChange : public GatewayConfig {
 protected:
  size_t EverySent() { return EverySentButProbes(); }
};

enum class Road { Platform, Gateway, Relayed };

TEST_F(FilterJudgedBeforeAChange, AnExpressionThatDoesNotCompileSendsNoRequest) {
  ASSERT_EQ(Run({"create-secret", "--name", "/kept/one", "--value", "v1"}).exitCode, 0);
  gw_->SetRelay([](const AnyMap&) { return ObjectReply(R"({"name":"/relayed"})"); });
  struct Case {
    Road road;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases{
      {Road::Platform, {"create-web-target", "-n", "/t", "-u", "https://w.example"}},
      {Road::Platform, {"target", "create", "web", "-n", "/t2", "-u", "https://w.example"}},
      {Road::Platform, {"create-secret", "--name", "/made/one", "--value", "v"}},
      {Road::Platform, {"update-item", "--name", "/kept/one", "--description", "d"}},
      {Road::Platform, {"delete-item", "--name", "/kept/one"}},
      {Road::Gateway, {"gateway", "update", "cache", "--enable-cache", "false"}},
      {Road::Relayed, {"create-web-target", "-n", "/t3", "-u", "https://w.example"}},
      {Road::Relayed, {"delete-item", "--name", "/kept/one"}},
  };
  for (const Case& c : cases) {
    for (const std::string expr : {".[", "{", ".name | {{{"}) {
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--jq-expression", expr});
      SCOPED_TRACE(fmt::format("{} ({})", fmt::join(args, " "),
                               c.road == Road::Platform  ? "platform"
                               : c.road == Road::Gateway ? "gateway"
                                                         : "relayed"));
      const size_t before = EverySent();
      const ProcessResult r = c.road == Road::Platform  ? Run(args)
                              : c.road == Road::Gateway ? Gw(args)
                                                        : Relayed(args);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("failed to parse JQuery expression: " + expr + ", Error: "), std::string::npos)
          << r.err;
      EXPECT_EQ(EverySent(), before);
    }
  }
  // Nothing was made, changed or deleted: the first target is made now,
  // and the secret still holds its value.
  auto made = Run({"create-web-target", "-n", "/t", "-u", "https://w.example"});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  auto kept = Run({"get-secret-value", "--name", "/kept/one"});
  EXPECT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_EQ(kept.out, "v1\n");
}

// A listing keeps sending its request while its expression compiles: only
// what the platform may follow with a lock or record is judged first.
TEST_F(FilterJudgedBeforeAChange, AListingSendsItsRequestBeforeItsExpressionIsJudged) {
  const size_t before = EverySent();
  const ProcessResult listed = Run({"list-items", "--jq-expression", ".["});
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_TRUE(listed.err.starts_with("failed to parse JQuery expression: .[, Error: ")) << listed.err;
  EXPECT_GT(EverySent(), before);
}

// The platform answers every item request only after a minute: a read
// that sent one would wait far past the ceiling below, however loaded the
// machine is, while one judged first never meets the delay at all.
class FilterJudgedBeforeAReadThatMayLock : public FilterJudgedBeforeAChange {
 protected:
  void SetUp() override {
    Start({.kfmCount = 2, .itemDelay = std::chrono::seconds(60)});
    gw_ = fake::FakeGateway::Start();
    ASSERT_NE(gw_, nullptr);
  }
};

// A read the platform may follow with a lock (lock on read) or record as
// an access (a secret's value, a target's details) judges its expression
// before its first request too: one that does not compile fails at once
// with its parse error and nothing reaches the platform or the gateway.
TEST_F(FilterJudgedBeforeAReadThatMayLock, AnExpressionThatDoesNotCompileSendsNoRequest) {
  const std::vector<std::vector<std::string>> reads{
      {"get-secret-value", "--name", "/s"},
      {"get-rotated-secret-value", "--name", "/r"},
      {"rotated-secret", "get-value", "--name", "/r"},
      {"get-certificate-value", "--name", "/c"},
      {"get-target-details", "--name", "/t"},
      {"target", "get-details", "--name", "/t"},
  };
  // Besides a plain syntax fault, expressions next to those the program
  // knows to compile without libjq (a path, "|" and a builtin of no
  // argument): a misspelt builtin, an argument, an empty step.
  for (const bool relayed : {false, true}) {
    for (const auto& read : reads) {
      for (const std::string expr : {".[", ".value | lenght", ".value | length(1)", ".value |"}) {
        std::vector<std::string> args = read;
        args.insert(args.end(), {"--jq-expression", expr});
        SCOPED_TRACE(fmt::format("{} ({})", fmt::join(args, " "), relayed ? "relayed" : "platform"));
        const size_t before = EverySent();
        const auto start = std::chrono::steady_clock::now();
        const ProcessResult r = relayed ? Relayed(args) : Run(args);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("failed to parse JQuery expression: " + expr + ", Error: ")) << r.err;
        EXPECT_EQ(EverySent(), before);
        EXPECT_LT(took, std::chrono::seconds(30)) << "the read waited for a reply";
      }
    }
  }
}

}  // namespace
}  // namespace morvelin::e2e
