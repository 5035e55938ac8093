/*
 * Tests selection, delivery and e-mail customisation against an in-memory store. Gateway sends go
 * to RecordingGateway, which notes each call and can be told to fail, and e-mails go to
 * RecordingNotifier. Log lines are captured, because many failures show up as a warning and not as
 * a returned error. The notifier and the console URL are process-wide settings, so a test that
 * installs them puts them back before it ends.
 */
#include "microservices/duz/event_handlers/noti_forwarders.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/log/testing.h"
#include "infra/utils/fatal_error.h"
#include "microservices/duz/models/memory_store_testing.h"
#include "noti_forwarder/noti_forwarder.h"

namespace morvelin::event_handlers {
namespace {

using models::testing::MemoryStore;

using LogCapture = log::testing::ScopedRecordingLogger;

// Keeps the warnings in logged order and drops other levels, so that unrelated log lines do not
// upset the exact comparisons.
std::vector<std::string> Warnings(const LogCapture& logs) {
  std::vector<std::string> w;
  for (const auto& l : logs.logger->Lines()) {
    if (l.starts_with("WARN: ")) w.push_back(l);
  }
  return w;
}

// The defaults give an enabled "slack" forwarder subscribed to "usage-unused", so a case spells
// out only what it changes. The cluster id is 100 plus the id, which makes it recognisable in
// output: id 4 gives 104.
models::NotiForwarderDbObj Forwarder(int64_t id, std::string name, std::vector<std::string> paths,
                                     std::vector<std::string> types = {"usage-unused"}, bool enabled = true,
                                     std::string kind = "slack") {
  models::NotiForwarderDbObj f;
  f.NotiForwarderId = id;
  f.NotiForwarderName = std::move(name);
  f.AccountId = "acc-1";
  f.GatewayClusterId = 100 + id;
  f.NotiForwarderType = std::move(kind);
  for (auto& t : types) f.NotificationTypes.emplace_back(t);
  f.Paths = std::move(paths);
  f.RunnerType = "immediate";
  f.IsEnabled = enabled;
  return f;
}

// Keeps the order of the list, so comparing names also checks that selection preserves stored
// order.
std::vector<std::string> Names(const std::vector<models::NotiForwarderDbObj>& list) {
  std::vector<std::string> n;
  for (const auto& f : list) n.push_back(f.NotiForwarderName);
  return n;
}

TEST(ForwarderSelection, ByEventTypeAndPath) {
  struct Case {
    const char* name;
    std::vector<models::NotiForwarderDbObj> stored;
    std::string objectPath, objectType, eventType;
    std::vector<std::string> want;
    std::vector<std::string> warnings;
  };
  // Stored paths carry a type prefix such as "item:" or "target:", and the cases vary object type
  // and prefix together. The same "gateway:/gw-*" is refused for "GATEWAY", which needs equal
  // text, and accepted for "gateway", which goes through a rule. In the case with a bad first
  // path, the second path still gets the forwarder chosen.
  const std::vector<Case> cases = {
      {"a forwarder without the event type is never chosen",
       {Forwarder(1, "other-type", {"item:/*"}, {"certificate-expired"})},
       "/prod/db",
       "STATIC_SECRET",
       "usage-unused",
       {},
       {}},
      {"a disabled forwarder is never chosen",
       {Forwarder(1, "off", {"item:/*"}, {"usage-unused"}, false)},
       "/prod/db",
       "STATIC_SECRET",
       "usage-unused",
       {},
       {}},
      {"an item path rule covers the item",
       {Forwarder(1, "prod", {"item:/prod/*"}), Forwarder(2, "dev", {"item:/dev/*"})},
       "/prod/db",
       "STATIC_SECRET",
       "usage-unused",
       {"prod"},
       {}},
      {"target paths do not choose for an item event",
       {Forwarder(1, "targets", {"target:/*", "target:/prod/db"})},
       "/prod/db",
       "STATIC_SECRET",
       "usage-unused",
       {},
       {}},
      {"GATEWAY needs the exact path",
       {Forwarder(1, "exact", {"gateway:/gw-a"}), Forwarder(2, "wild", {"gateway:/gw-*"})},
       "/gw-a",
       "GATEWAY",
       "usage-unused",
       {"exact"},
       {}},
      {"K8S_INJECTOR needs the exact path",
       {Forwarder(1, "inj", {"k8s_injector:/k8s/*", "k8s_injector:/k8s/inj-1"}), Forwarder(2, "none", {"item:/*"})},
       "/k8s/inj-1",
       "K8S_INJECTOR",
       "usage-unused",
       {"inj"},
       {}},
      {"gateway in lower case goes through the path rule",
       {Forwarder(1, "wild", {"gateway:/gw-*"}), Forwarder(2, "item-only", {"item:/gw-*"})},
       "/gw-a",
       "gateway",
       "usage-unused",
       {"wild"},
       {}},
      {"target in any case takes the target paths",
       {Forwarder(1, "t", {"target:/t/*"}), Forwarder(2, "i", {"item:/t/*"})},
       "/t/one",
       "Target",
       "usage-unused",
       {"t"},
       {}},
      {"auth_method takes the auth-method paths",
       {Forwarder(1, "am", {"auth_method:/am/*"}), Forwarder(2, "i", {"item:/am/*"})},
       "/am/ci",
       "auth_method",
       "usage-unused",
       {"am"},
       {}},
      {"a path no rule is made from is skipped with a warning",
       {Forwarder(1, "second-path", {"item:/bad+*", "item:/prod/*"})},
       "/prod/db",
       "STATIC_SECRET",
       "usage-unused",
       {"second-path"},
       {"WARN: [FilterForwardersByEventTypeAndPath] Error while creating NewPathRule to check path /bad+* for "
        "NotiForwarder: second-path, AccountId acc-1. Error: invalid path /bad+*: '+*' is forbidden"}},
      {"chosen forwarders keep their stored order",
       {Forwarder(1, "b", {"item:/*"}), Forwarder(2, "skip", {"item:/x/*"}), Forwarder(3, "a", {"item:/prod/db"})},
       "/prod/db",
       "STATIC_SECRET",
       "usage-unused",
       {"b", "a"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture and a new store for each case keep warnings and forwarders of one case out of
    // the next.
    LogCapture logs;
    MemoryStore db;
    db.forwarders = c.stored;
    auto got = FindImmediateItemNotiForwarders(db, "acc-1", c.objectPath, c.objectType, c.eventType);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(Names(*got), c.want);
    // Compared for every case, so those with an empty list also show that no path was skipped on
    // the way.
    EXPECT_EQ(Warnings(logs), c.warnings);
  }
}

TEST(ForwarderSelection, StoreAnswers) {
  // An untouched store must give success with an empty list, not an error.
  MemoryStore none;
  auto empty = FindImmediateItemNotiForwarders(none, "acc-1", "/a", "STATIC_SECRET", "usage-unused");
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_TRUE(empty->empty());

  MemoryStore down;
  // This error is not a not-found, so it has to come back, wrapped with the account id.
  down.forwardersError = Error("connection refused");
  auto failed = FindImmediateItemNotiForwarders(down, "acc-1", "/a", "STATIC_SECRET", "usage-unused");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "failed to get NotiForwarders for account acc-1. Error:connection refused");
}

// A gateway sender that records its calls and fails for chosen forwarders.
struct RecordingGateway {
  struct Call {
    std::string account, requester, itemName;
    duz::SingleEventData data;
  };
  std::vector<Call> calls;
  // Names of the forwarders whose send fails with an ordinary error, which the delivery should
  // pass over.
  std::set<std::string> failFor;
  // When set, every call fails with this error, whatever failFor holds.
  std::optional<Error> fatal;
  GatewaySenderFn Fn() {
    // The function keeps a pointer to this object, so the object must outlive every use of it.
    return [this](const std::string& a, const std::string& r, const std::string& n,
                  const duz::SingleEventData& d) -> Result<void> {
      // Recorded before the outcome is decided, so calls counts attempts, failed ones included.
      calls.push_back({a, r, n, d});
      if (fatal) return Fail(*fatal);
      if (failFor.contains(d.Forwarder.ForwarderName)) return Fail("queue unreachable");
      return {};
    };
  }
};

// A fixed payload whose texts can be found again in the JSON expected from the gateway call.
Any UsagePayload() {
  duz::EventPayload p;
  p.UsageEventPayload = types::UsageEventDetails{" has not been rotated in the last 30 days."};
  p.EventMessage = "m";
  return Any::Of(p);
}

// Four forwarders take four courses. "mail" has no public details, so creating it fails.
// "slack-fails" reaches the gateway and is refused. "capital-email" has the kind "Email", which is
// not "email", and therefore goes to the gateway. "hook" succeeds. That makes three gateway calls,
// two warnings and one status update.
TEST(EventDelivery, EmailHereOthersThroughTheGatewayThenMarkedSentOnce) {
  LogCapture logs;
  MemoryStore db;
  const int64_t eventId = db.AddEvent(models::EventDbObj{.AccountId = "acc-1", .DeliveryStatus = "pending"});
  auto email = Forwarder(1, "mail", {}, {}, true, "email");
  auto slack = Forwarder(2, "slack-fails", {}, {}, true, "slack");
  slack.PublicDetails = types::NotiForwarderPublicDetailsInput{};
  auto capital = Forwarder(3, "capital-email", {}, {}, true, "Email");
  auto hook = Forwarder(4, "hook", {}, {}, true, "webhook");
  RecordingGateway gw;
  gw.failFor = {"slack-fails"};
  // A customisation given by the caller is used as it stands. The JSON below therefore holds the
  // subject alone, with no account values or footer added.
  types::EmailCustomization custom;
  custom.Subject = "Heads up";
  ASSERT_TRUE(ApplyImmediateItemNotiForwardersWithCustomization(
      db, "acc-1", "timedservices", "/prod/db", "disp-1", 9, "STATIC_SECRET", {email, slack, capital, hook}, eventId,
      "usage-unrotated", UsagePayload(), custom, gw.Fn()));

  ASSERT_EQ(gw.calls.size(), 3u);
  EXPECT_EQ(gw.calls[0].data.Forwarder.ForwarderName, "slack-fails");
  EXPECT_EQ(gw.calls[1].data.Forwarder.ForwarderName, "capital-email");
  EXPECT_EQ(gw.calls[2].data.Forwarder.ForwarderName, "hook");
  const auto& c = gw.calls[2];
  EXPECT_EQ(c.account, "acc-1");
  EXPECT_EQ(c.requester, "timedservices");
  EXPECT_EQ(c.itemName, "/prod/db");
  // Comparing the whole JSON checks each field the delivery copies. "hook" has no public details,
  // so they appear as null, and the event level "info" is worked out from the event type.
  auto sent = json::Marshal(c.data);
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent,
            R"({"forwarder":{"gateway_cluster_id":104,"forwarder_name":"hook","forwarder_type":"webhook",)"
            R"("forwarder_public_details":null,"email_customization":{"subject":"Heads up"},"runner_type":"immediate"},)"
            R"("event":{"item_id":9,"item_name":"/prod/db","item_type":"STATIC_SECRET","item_display_id":"disp-1",)"
            R"("event_type":"usage-unrotated","event_id":1,"event_level":"info","payload":{"usage_event_payload":)"
            R"({"info":" has not been rotated in the last 30 days."},"event_message":"m"}}})");

  const auto warnings = Warnings(logs);
  // One warning from creating the e-mail forwarder and one from the refused send, in the order of
  // the forwarder list.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0],
            "WARN: [ApplyImmediateItemNotiForwarders]: failed to create forwarder. ForwarderId: 1,  EventId: 1, "
            "error: Error while creating forwarder email. Error: not specified Email Forwarder open details");
  EXPECT_EQ(warnings[1],
            "WARN: [ApplyImmediateItemNotiForwarders]: failed to apply forwarder. ForwarderId: 2,  EventId: 1, error: "
            "queue unreachable");
  // The mark is made once per delivery, not once per forwarder.
  ASSERT_EQ(db.statusUpdates.size(), 1u);
  EXPECT_EQ(db.statusUpdates[0].ids, (std::vector<int64_t>{eventId}));
  EXPECT_EQ(db.statusUpdates[0].status, "sent");
  EXPECT_EQ(db.Event(eventId)->DeliveryStatus, "sent");
}

// The service's mail transport, recording what it is handed.
class RecordingNotifier : public noti_forwarder::NotifierI {
 public:
  void SendMessageToUser(const noti_forwarder::GeneralMessage& m) override {
    std::lock_guard lock(mu_);
    sent_.push_back(m);
  }
  // Returns a copy made under the lock, so the caller can read it while further messages arrive.
  std::vector<noti_forwarder::GeneralMessage> Sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }

 private:
  std::mutex mu_;
  std::vector<noti_forwarder::GeneralMessage> sent_;
};

TEST(EventDelivery, EmailForwardersRunInTheServiceWithTheAccountsCustomisation) {
  auto notifier = std::make_shared<RecordingNotifier>();
  // Both settings are global to the process and are needed before the delivery: the first receives
  // the mails, the second supplies the link in their bodies.
  noti_forwarder::SetEmailNotifier(notifier);
  noti_forwarder::SetConsoleURL("https://console.morvelin.io/items?x=1");
  MemoryStore db;
  types::AccountGeneralSettings settings;
  settings.EmailCustomization = types::EmailCustomization{};
  // The surrounding blanks are there on purpose: the messages must show the trimmed "Ops Team".
  settings.EmailCustomization->SenderName = " Ops Team ";
  db.generalSettings["acc-1"] = settings;
  const int64_t eventId = db.AddEvent(models::EventDbObj{.AccountId = "acc-1", .DeliveryStatus = "pending"});
  auto mail = Forwarder(1, "mail", {}, {}, true, "email");
  mail.PublicDetails = types::NotiForwarderPublicDetailsInput{};
  mail.PublicDetails->EmailNotiForwarderPublicDetails = types::EmailNotiForwarderPublicDetails{};
  mail.PublicDetails->EmailNotiForwarderPublicDetails->ToEmails = {{"ann@example.com", "Ann"}, {"bo@example.com", ""}};
  // Copied after the shared details are filled in, so the second forwarder differs in id,
  // recipient and link only.
  auto overridden = mail;
  overridden.NotiForwarderId = 2;
  overridden.PublicDetails->EmailNotiForwarderPublicDetails->ToEmails = {{"cy@example.com", "Cy"}};
  overridden.PublicDetails->EmailNotiForwarderPublicDetails->OverrideURL = "https://portal.example/mine";
  RecordingGateway gw;
  ASSERT_TRUE(ApplyImmediateItemNotiForwardersWithCustomization(db, "acc-1", "timedservices", "/prod/db", "disp-1",
                                                                9, "STATIC_SECRET", {mail, overridden}, eventId,
                                                                "static-secret-updated", UsagePayload(), std::nullopt,
                                                                gw.Fn()));
  // Put back before the next ASSERT, which would leave the test early and carry these settings
  // into later tests.
  noti_forwarder::SetEmailNotifier(nullptr);
  noti_forwarder::SetConsoleURL("");
  EXPECT_TRUE(gw.calls.empty()) << "e-mail forwarders never go to a gateway";
  const auto sent = notifier->Sent();
  // Each recipient gets a message of their own: two from the first forwarder and one from the
  // second.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].To.Email, "ann@example.com");
  EXPECT_EQ(sent[1].To.Email, "bo@example.com");
  EXPECT_EQ(sent[2].To.Email, "cy@example.com");
  for (const auto& m : sent) {
    EXPECT_EQ(m.SenderName, "Ops Team");
    EXPECT_EQ(m.Subject, "Security Notice: Your attention is required") << "no subject set: the default";
    EXPECT_NE(m.Body.find("Contact Morvelin Support"), std::string::npos) << "no footer set: the default";
  }
  // The link keeps the host and query of the console URL and swaps the path, so "/items?x=1"
  // becomes "/events?x=1".
  EXPECT_NE(sent[0].Body.find("https://console.morvelin.io/events?x=1"), std::string::npos);
  EXPECT_NE(sent[2].Body.find("https://portal.example/mine"), std::string::npos);
  // An override URL replaces the console link; it is not shown beside it.
  EXPECT_EQ(sent[2].Body.find("https://console.morvelin.io/events"), std::string::npos);
  EXPECT_EQ(db.Event(eventId)->DeliveryStatus, "sent");
}

TEST(EventDelivery, EveryForwarderFailingStillMarksSentAndAMarkFailureIsAWarning) {
  LogCapture logs;
  MemoryStore db;
  // Makes the status update fail, so the test reaches the last step with an error there as well.
  db.updateStatusError = Error("read-only replica");
  RecordingGateway gw;
  gw.failFor = {"a", "b"};
  ASSERT_TRUE(ApplyImmediateItemNotiForwardersWithCustomization(
      db, "acc-1", "timedservices", "/x", "", 1, "STATIC_SECRET",
      {Forwarder(1, "a", {}), Forwarder(2, "b", {})}, 55, "usage-unused", UsagePayload(), std::nullopt, gw.Fn()));
  // The failure of "a" did not keep "b" from being tried.
  EXPECT_EQ(gw.calls.size(), 2u);
  // The mark comes after all sends, so its warning is the last one.
  EXPECT_EQ(Warnings(logs).back(),
            "WARN: [ApplyImmediateItemNotiForwarders]: failed to update event status. EventId: 55, error: read-only "
            "replica");
}

TEST(EventDelivery, FatalErrorEndsTheDeliveryBeforeTheMark) {
  MemoryStore db;
  const int64_t eventId = db.AddEvent(models::EventDbObj{.AccountId = "acc-1", .DeliveryStatus = "pending"});
  RecordingGateway gw;
  // Wrapped as a fatal error, which the delivery tells apart from an ordinary refusal such as
  // "queue unreachable".
  gw.fatal = utils::NewFatalError(Error("auth down"), "failed to obtain a Gators access credentials");
  auto r = ApplyImmediateItemNotiForwardersWithCustomization(
      db, "acc-1", "timedservices", "/x", "", 1, "STATIC_SECRET", {Forwarder(1, "a", {}), Forwarder(2, "b", {})},
      eventId, "usage-unused", UsagePayload(), std::nullopt, gw.Fn());
  ASSERT_FALSE(r);
  EXPECT_TRUE(utils::IsFatalError(r.error()));
  // Two forwarders were given but one call was made, so the loop stopped at the first. The event
  // keeps "pending" and has no status update.
  EXPECT_EQ(gw.calls.size(), 1u);
  EXPECT_TRUE(db.statusUpdates.empty());
  EXPECT_EQ(db.Event(eventId)->DeliveryStatus, "pending");
}

// Passing nullopt makes the delivery read and prepare the account's own customisation. The gateway
// then receives the stored sender name together with the default footer and the account id.
TEST(EventDelivery, WithoutACustomisationTheAccountsIsRead) {
  MemoryStore db;
  types::AccountGeneralSettings settings;
  settings.EmailCustomization = types::EmailCustomization{};
  settings.EmailCustomization->SenderName = "Ops";
  db.generalSettings["acc-1"] = settings;
  RecordingGateway gw;
  ASSERT_TRUE(ApplyImmediateItemNotiForwardersWithCustomization(db, "acc-1", "timedservices", "/x", "", 1,
                                                                "STATIC_SECRET", {Forwarder(1, "a", {})}, 3,
                                                                "usage-unused", UsagePayload(), std::nullopt, gw.Fn()));
  ASSERT_EQ(gw.calls.size(), 1u);
  const auto& custom = gw.calls[0].data.Forwarder.EmailCustomization;
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->SenderName, "Ops");
  EXPECT_EQ(custom->RenderedFooterHTML, types::DefaultEmailFooterHTML());
  ASSERT_TRUE(custom->AccountInformationValues);
  // The store holds no account record here. The id is still present, because it is taken from the
  // argument and no optional value was asked for.
  EXPECT_EQ(custom->AccountInformationValues->AccountID, "acc-1");
}

TEST(EmailCustomization, FooterToRender) {
  struct Case {
    const char* name;
    std::optional<std::string> footer;
    std::string want;
  };
  // Three of the four footers end in the default: one absent, one of white space, and one refused
  // for its script. The last keeps its paragraph but loses the bold tags, so "<p>Contact
  // <b>us</b></p>" becomes "<p>Contact us</p>".
  for (const auto& c : std::vector<Case>{
           {"absent", std::nullopt, types::DefaultEmailFooterHTML()},
           {"blank", " \n\t ", types::DefaultEmailFooterHTML()},
           {"rejected", "<script>alert(1)</script>", types::DefaultEmailFooterHTML()},
           {"cleaned", "<p>Contact <b>us</b></p>", "<p>Contact us</p>"},
       }) {
    SCOPED_TRACE(c.name);
    MemoryStore db;
    types::EmailCustomization custom;
    custom.FooterHTML = c.footer;
    auto prepared = PrepareEmailCustomizationForRendering(db, custom, "acc-1");
    // Two checks in one: the call succeeded, and the optional inside it holds a value.
    ASSERT_TRUE(prepared && *prepared);
    EXPECT_EQ((*prepared)->RenderedFooterHTML, c.want);
    EXPECT_EQ((*prepared)->FooterHTML, c.footer) << "the setting itself is kept";
  }
}

TEST(EmailCustomization, AccountValues) {
  // The tenant "mte" expected in each case is derived from this URL, so it must be set before the
  // cases run.
  noti_forwarder::SetConsoleURL("https://console.morvelin.io/items?x=1");
  struct Case {
    const char* name;
    std::optional<bool> alias, company;
    std::string companyName, customerName;
    // Filled by position: account id, tenant, company name, alias.
    types::EmailCustomizationAccountInformationValues want;
  };
  // Unset and false flags must give the same result, even though the store could supply both
  // values. The last case asks for both at once and has a company name of blanks, so the trimmed
  // customer name takes its place.
  for (const auto& c : std::vector<Case>{
           {"no flags", std::nullopt, std::nullopt, "Acme", "", {"acc-1", "mte", "", ""}},
           {"flags off", false, false, "Acme", "", {"acc-1", "mte", "", ""}},
           {"alias", true, std::nullopt, "Acme", "", {"acc-1", "mte", "", "acme-prod"}},
           {"company trimmed", std::nullopt, true, "  Acme Corp ", "Acme Holdings", {"acc-1", "mte", "Acme Corp", ""}},
           {"blank company falls back to the customer name", true, true, "   ", " Acme Holdings ",
            {"acc-1", "mte", "Acme Holdings", "acme-prod"}},
       }) {
    SCOPED_TRACE(c.name);
    MemoryStore db;
    db.accounts["acc-1"] = models::AccountDbObj{"acc-1", "cus-1", "acme-prod"};
    db.customers["cus-1"] = models::CustomerDbObj{"cus-1", {"", "enc-company"}, {"", "enc-customer"}};
    db.plainOf = {{"enc-company", c.companyName}, {"enc-customer", c.customerName}};
    types::EmailCustomization custom;
    custom.AccountInformationFields = types::EmailCustomizationAccountInformation{};
    custom.AccountInformationFields->AliasName = c.alias;
    custom.AccountInformationFields->CompanyName = c.company;
    auto prepared = PrepareEmailCustomizationForRendering(db, custom, "acc-1");
    ASSERT_TRUE(prepared && *prepared);
    // Comparing the JSON checks all the written fields in one step, so a value filled without
    // being asked for is noticed too.
    auto got = json::Marshal(*(*prepared)->AccountInformationValues);
    auto want = json::Marshal(c.want);
    EXPECT_EQ(*got, *want);
  }
  noti_forwarder::SetConsoleURL("");
}

TEST(EmailCustomization, ReadFailuresGiveWarningsAndFewerDetails) {
  // One capture spans the following blocks, each with a store of its own, and the warnings are
  // compared together in order at the end.
  LogCapture logs;
  {
    MemoryStore db;
    // Missing settings and settings without a customisation are both normal, so neither adds a
    // warning to the list below. The timeout after them does.
    EXPECT_EQ(GetEmailCustomizationForAccount(db, "acc-1").value(), std::nullopt) << "no settings stored";
    db.generalSettings["acc-1"] = types::AccountGeneralSettings{};
    EXPECT_EQ(GetEmailCustomizationForAccount(db, "acc-1").value(), std::nullopt) << "no customisation";
    db.settingsError = Error("timeout");
    EXPECT_EQ(GetEmailCustomizationForAccount(db, "acc-1").value(), std::nullopt);
  }
  types::EmailCustomization custom;
  custom.AccountInformationFields = types::EmailCustomizationAccountInformation{};
  custom.AccountInformationFields->AliasName = true;
  custom.AccountInformationFields->CompanyName = true;
  {
    MemoryStore db;
    // With the account unreadable there is no customer id to go on with, so this block adds one
    // warning, not two.
    db.accountError = Error("no route");
    auto prepared = PrepareEmailCustomizationForRendering(db, custom, "acc-1");
    ASSERT_TRUE(prepared && *prepared);
    EXPECT_EQ((*prepared)->AccountInformationValues->AliasName, "");
  }
  {
    MemoryStore db;
    // The account names a customer that is not stored. The alias, already read from the account,
    // must survive, and just the company name stays empty.
    db.accounts["acc-1"] = models::AccountDbObj{"acc-1", "cus-9", "alias-1"};
    auto prepared = PrepareEmailCustomizationForRendering(db, custom, "acc-1");
    ASSERT_TRUE(prepared && *prepared);
    EXPECT_EQ((*prepared)->AccountInformationValues->AliasName, "alias-1");
    EXPECT_EQ((*prepared)->AccountInformationValues->CompanyName, "");
  }
  EXPECT_EQ(Warnings(logs), (std::vector<std::string>{
                                 "WARN: [emailCustomization] failed to get account general settings for account "
                                 "acc-1: timeout",
                                 "WARN: [emailCustomization] failed to get account acc-1 details: no route",
                                 "WARN: [emailCustomization] failed to get customer cus-9 for account acc-1: no "
                                 "customer",
                             }));
  MemoryStore garbled;
  garbled.accounts["acc-1"] = models::AccountDbObj{"acc-1", "cus-1", ""};
  // This customer can be read, but the store has no plain text for its company name. Unlike the
  // failures above, this one is not softened to a warning: the preparation fails with a fatal
  // error.
  garbled.customers["cus-1"] = models::CustomerDbObj{"cus-1", {"", "not-decryptable"}, {}};
  auto fatal = PrepareEmailCustomizationForRendering(garbled, custom, "acc-1");
  ASSERT_FALSE(fatal);
  EXPECT_TRUE(utils::IsFatalError(fatal.error()));
}

}  // namespace
}  // namespace morvelin::event_handlers
