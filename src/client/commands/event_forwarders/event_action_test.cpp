// event-action has no node on the command line: callers take it from the
// registry by name. Its TTL check runs before any request; a refusal of the
// platform names the action and the event.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/context.h"
#include "client/commands/event_forwarders/event_forwarder_commands.h"
#include "client/commands/event_forwarders/forwarder_common.h"
#include "client/commands/event_forwarders/older_forwarder_commands.h"
#include "client/registry.h"
#include "client/test_support.h"

namespace morvelin::commands {
namespace {

// Stands in for the platform: it records the TTL of the latest request and counts requests, a
// refused one included, because both are noted before the refusal is looked at. Setting `refuse`
// makes later requests fail with that error.
class EventActionPlatform : public client::testing::FakeClient {
 public:
  int calls = 0;
  std::optional<Error> refuse;
  // Starts at a value the TTL check refuses, so a run that never reached the request cannot be
  // taken for one that sent 30.
  int64_t ttl = -1;
  Result<void> RequestAccessEventAction(int64_t, const std::string&, int64_t ttlInMin) override {
    calls++;
    ttl = ttlInMin;
    if (refuse) return Fail(*refuse);
    return {};
  }
};

// Takes the command from the registry and hands it over under its own type. Ownership leaves `r`
// only once the cast has succeeded; on a mismatch `r` still owns the object and frees it, and the
// caller gets null.
std::unique_ptr<eventAction> fresh() {
  auto r = client::GlobalRegistry().Get("event-action");
  auto* typed = dynamic_cast<eventAction*>(r.get());
  if (typed == nullptr) return nullptr;
  r.release();
  return std::unique_ptr<eventAction>(typed);
}

// Tries both edges of the range and their neighbours: 0, 1 and 1440 pass, while -1 and 1441 are
// refused. No client is passed, as the check needs none.
TEST(EventAction, TheTtlLiesFromZeroTo1440Minutes) {
  struct Case {
    int ttl;
    bool ok;
  } cases[] = {{0, true}, {1, true}, {1440, true}, {1441, false}, {-1, false}};
  for (const auto& c : cases) {
    auto cmd = fresh();
    ASSERT_NE(cmd, nullptr);
    cmd->TTLInMin = c.ttl;
    std::ostringstream text;
    cli::Context fctx("", {}, {}, {}, nullptr, &text);
    auto r = cmd->PreRun(client::RunContext{}, fctx, false);
    EXPECT_EQ(static_cast<bool>(r), c.ok) << c.ttl;
    if (!c.ok && !r) {
      EXPECT_EQ(r.error().Message(), "ttl-in-min must be between 1 and 1440 minutes");
    }
  }
}

// Takes one command through PreRun, Run and Output on the same object, since Output reports what
// Run did.
TEST(EventAction, RunsTheActionAndNamesItOnRefusal) {
  EventActionPlatform platform;
  auto cmd = fresh();
  ASSERT_NE(cmd, nullptr);
  cmd->EventID = 7;
  cmd->Action = "approve";
  cmd->TTLInMin = 30;
  std::ostringstream text;
  cli::Context fctx("", {}, {}, {}, nullptr, &text);
  ASSERT_TRUE(cmd->PreRun(client::RunContext{}, fctx, false));
  auto ran = cmd->Run(client::RunContext{}, &platform, false);
  ASSERT_TRUE(ran.ok()) << ran.error->Message();
  EXPECT_EQ(platform.ttl, 30);
  ASSERT_TRUE(cmd->Output(client::RunContext{}, fctx));
  EXPECT_EQ(text.str(), "Event action approve on event id 7 was successfully done\n");

  platform.refuse = Error("event not found");
  // The second command is a new object, so nothing from the approved run can leak into the
  // refusal.
  auto again = fresh();
  again->EventID = 7;
  again->Action = "deny";
  auto refused = again->Run(client::RunContext{}, &platform, false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error->Message(), "failed to run event action 'deny' on event id 7: event not found");
}

// The flat aliases, which a relayed call names, make the group's commands.
TEST(EventForwarderAliases, TheFlatNamesMakeTheGroupsCommands) {
  const auto& reg = client::GlobalRegistry();
  // The temporary command lives until the end of the statement, so the cast result may only be
  // compared with null here.
  EXPECT_NE(dynamic_cast<eventForwarderCreateWebhook*>(reg.Get("event-forwarder-create-webhook").get()), nullptr);
  EXPECT_NE(dynamic_cast<eventForwarderUpdateSlack*>(reg.Get("event-forwarder-update-slack").get()), nullptr);
  EXPECT_NE(dynamic_cast<eventForwarderDelete*>(reg.Get("event-forwarder-delete").get()), nullptr);
  EXPECT_NE(dynamic_cast<eventForwarderGet*>(reg.Get("event-forwarder-get").get()), nullptr);
  // Unlike the lookups above, the owner is kept in a variable because `typed` is used after this
  // statement.
  auto webhook = reg.Get("event-forwarder", {"create", "webhook"});
  auto* typed = dynamic_cast<eventForwarderCreateWebhook*>(webhook.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->Endpoint(), "event-forwarder-create-webhook");
}

TEST(ForwarderEventTypes, AliasesTurnBackForDisplay) {
  EXPECT_EQ(aliasesByEventType().at("usage-unused"), "usage");
  EXPECT_EQ(aliasesByEventType().at("usage-unrotated"), "rotation-usage");
  EXPECT_EQ(aliasesByEventType().size(), 2u);
  // The repeated name must come out twice and in place, and "resource-accessed", which has no
  // alias, must pass unchanged.
  std::vector<std::string> names{"usage", "usage", "rotation-usage", "resource-accessed"};
  auto parsed = ParseStringsToForwarderEventTypes(&names);
  ASSERT_TRUE(parsed) << parsed.error().Message();
  EXPECT_EQ(*parsed, (std::vector<std::string>{"usage-unused", "usage-unused", "usage-unrotated", "resource-accessed"}));
}

}  // namespace
}  // namespace morvelin::commands
