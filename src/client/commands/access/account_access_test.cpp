#include "client/commands/access/account_access.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/context.h"
#include "client/registry.h"
#include "client/test_support.h"

namespace morvelin::commands {
namespace {

class EventStatusPlatform : public client::testing::FakeClient {
 public:
  std::vector<std::string> itemTypes;
  Result<duz::GetUserEventStatusOutput> GetLastUserEventStatus(const std::string&, const std::string& itemType,
                                                               const types::EventType&, const types::EventSource&,
                                                               const std::string&) override {
    itemTypes.push_back(itemType);
    duz::GetUserEventStatusOutput out;
    out.Status = "approved";
    return out;
  }
};

// The command has no node on the command line; callers take it from the
// registry by name.
std::unique_ptr<getLastUserEventStatus> fresh() {
  auto r = client::GlobalRegistry().Get("get-user-event-last-status");
  auto* typed = dynamic_cast<getLastUserEventStatus*>(r.get());
  if (typed == nullptr) return nullptr;
  r.release();
  return std::unique_ptr<getLastUserEventStatus>(typed);
}

TEST(GetUserEventLastStatus, TheItemTypeIsSentUpperCaseAndTargetAsTarget) {
  struct Case {
    std::string given, sent;
  } cases[] = {{"static_secret", "STATIC_SECRET"}, {"TARGET", "Target"}, {"target", "Target"},
               {"dynamic_secret", "DYNAMIC_SECRET"}};
  EventStatusPlatform platform;
  for (const auto& c : cases) {
    auto cmd = fresh();
    ASSERT_NE(cmd, nullptr);
    cmd->ItemName = "/s";
    cmd->ItemType = c.given;
    cmd->EventType = types::EventType("request-access");
    cmd->EventSource = types::EventSource("tvx");
    auto r = cmd->Run(client::RunContext{}, &platform, false);
    ASSERT_TRUE(r.ok()) << r.error->Message();
    EXPECT_EQ(platform.itemTypes.back(), c.sent);
  }
}

TEST(GetUserEventLastStatus, ChecksComeBeforeAnyRequest) {
  struct Case {
    std::string name, type, event, source, err;
  } cases[] = {
      {"", "target", "request-access", "tvx", "item-name is required"},
      {"/s", "", "request-access", "tvx", "item-type is required"},
      {"/s", "target", "x", "tvx", R"(event type "x" is invalid, valie values: [request-access apply-justification])"},
      {"/s", "target", "apply-justification", "", R"(event source "" is invalid, valid values: [tvx])"},
  };
  for (const auto& c : cases) {
    auto cmd = fresh();
    ASSERT_NE(cmd, nullptr);
    cmd->ItemName = c.name;
    cmd->ItemType = c.type;
    cmd->EventType = types::EventType(c.event);
    cmd->EventSource = types::EventSource(c.source);
    std::ostringstream text;
    cli::Context fctx("", {}, {}, {}, nullptr, &text);
    auto r = cmd->PreRun(client::RunContext{}, fctx, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.err);
  }
}

}  // namespace
}  // namespace morvelin::commands
