// The hidden flat get-event-forwarder and update-event-forwarder, and the
// read-only lookups reverse-rbac, list-tvx-sessions and list-acme-accounts:
// the real binary against the fake platform (stored forwarders of three
// kinds, canned lookup replies) and, for the relay, a fake gateway.
#include <gtest/gtest.h>

#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

// Judges each command twice: by what the binary prints and by the requests the fake platform
// recorded for it. An update reads the stored forwarder, lays the given flags over it and sends
// the whole result in one PUT, so the forwarder tests compare PUT bodies with the seeded records.
// The fake platform keeps the updates, so later commands in a test see earlier changes. One test
// goes through a gateway relay instead and expects no PUT at all. The lookup tests can their
// replies per operation and check the query that was sent.
class OlderForwarderE2E : public GatewayConfig {
 protected:
  // Seeds five forwarders, each for its own case: /mail with two recipients, /off disabled, /sn
  // with jwt settings, /sn-bare of the same type without details, and /team/fw for the location
  // prefix. GoogleTest runs the constructor before SetUp, so the seed is in place by then.
  OlderForwarderE2E() {
    seed_ = R"([{"kind":"noti_forwarder","name":"/mail","noti_forwarder_type":"email","is_enabled":true,)"
            R"("comment":"stored","event_types":["usage-unused","certificate-expired"],"paths":["item:/abc"],)"
            R"("noti_forwarder_public_details":{"email_noti_forwarder_public_details":{"to_emails":)"
            R"([{"to_email":"a@x.test","to_name":"A"},{"to_email":"b@x.test","to_name":""}]}}},)"
            R"({"kind":"noti_forwarder","name":"/off","noti_forwarder_type":"slack","is_enabled":false,)"
            R"("comment":"c","event_types":["usage-unrotated"],"paths":["item:/p"]},)"
            R"({"kind":"noti_forwarder","name":"/sn","noti_forwarder_type":"servicenow","is_enabled":true,)"
            R"("event_types":["gateway-inactive"],"paths":["item:/s"],"noti_forwarder_public_details":)"
            R"({"service_now_noti_forwarder_public_details":{"endpoint":"sn.test","auth_type":"jwt",)"
            R"("username":"admin","client_id":"cid","user_email":"u@sn.test"}}},)"
            R"({"kind":"noti_forwarder","name":"/sn-bare","noti_forwarder_type":"servicenow","is_enabled":true},)"
            R"({"kind":"noti_forwarder","name":"/team/fw","noti_forwarder_type":"slack","is_enabled":true}])";
  }
  // In the order received, so the index of a PUT matches the order of the updates in a test.
  std::vector<fake::RecordedRequest> Puts() {
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : platform_->Account().Server().Requests())
      if (r.method == "PUT" && r.path.starts_with("/noti-forwarder")) out.push_back(r);
    return out;
  }
  // A running count: a test takes it before and after a command to see whether the forwarder was
  // read.
  size_t Gets() {
    size_t n = 0;
    for (const auto& r : platform_->Account().Server().Requests())
      if (r.method == "GET" && r.path.starts_with("/noti-forwarder/")) ++n;
    return n;
  }
  // The body of the last update sent to the platform.
  AnyMap LastPut() {
    // With no update sent, an empty map makes the caller's comparison fail with a message, where
    // back() on an empty list would be undefined.
    auto all = Puts();
    return all.empty() ? AnyMap{} : Obj(all.back().body);
  }
  // Takes the arguments by value, so the command word goes into its own copy and the caller's
  // flags stay as they are.
  ProcessResult Update(std::vector<std::string> args) {
    args.insert(args.begin(), "update-event-forwarder");
    return Run(args);
  }
};

TEST_F(OlderForwarderE2E, GetShowsTheCommandLineNamesOfStoredTypes) {
  auto r = Run({"get-event-forwarder", "--name", "/mail"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("{\n  \"event_forwarder\": {")) << r.out;
  // Str gives a nested object as JSON text, so each level is parsed again with Obj.
  auto fw = Obj(Str(Obj(r.out), "event_forwarder"));
  // The stored usage-unused is shown as usage, the word the command line takes;
  // certificate-expired reads the same in both.
  EXPECT_EQ(Str(fw, "event_types"), R"(["usage","certificate-expired"])");
  auto off = Run({"get-event-forwarder", "-n", "/off"});
  ASSERT_EQ(off.exitCode, 0) << off.err;
  EXPECT_EQ(Str(Obj(Str(Obj(off.out), "event_forwarder")), "event_types"), R"(["rotation-usage"])");

  auto missing = Run({"get-event-forwarder", "--name", "/nope"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("failed to get event forwarder: "), std::string::npos) << missing.err;
}

TEST_F(OlderForwarderE2E, OnlyTheNameKeepsEverythingStored) {
  // The order fixes the indexes below: puts[0] is /off, puts[1] is /mail and puts[2] is /sn.
  for (const std::string name : {"/off", "/mail", "/sn"}) {
    auto r = Update({"--name", name});
    ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
    EXPECT_EQ(r.out, "Event Forwarder " + name + " was successfully updated\n");
  }
  auto puts = Puts();
  ASSERT_EQ(puts.size(), 3u);
  // A disabled forwarder stays disabled; name, comment, types and sources stay.
  EXPECT_EQ(Canon(puts[0].body), Canon(R"({"new_noti_forwarder_name":"/off","comment":"c",
    "event_types":["usage-unrotated"],"paths":["item:/p"],"is_enabled":false,"gateway_cluster_id":0,
    "public_details":null,"upload_secret_creds":""})"));
  // The e-mail recipients stay as stored.
  EXPECT_EQ(Str(Obj(puts[1].body), "public_details"),
            Canon(R"({"email_noti_forwarder_public_details":{"to_emails":[{"to_email":"a@x.test","to_name":"A"},)"
                  R"({"to_email":"b@x.test","to_name":""}]}})"));
  EXPECT_EQ(Str(Obj(puts[1].body), "is_enabled"), "true");
  // The ServiceNow forwarder keeps its jwt settings.
  EXPECT_EQ(Str(Obj(puts[2].body), "public_details"),
            Canon(R"({"service_now_noti_forwarder_public_details":{"endpoint":"sn.test","auth_type":"jwt",)"
                  R"("username":"admin","client_id":"cid","user_email":"u@sn.test"}})"));
}

TEST_F(OlderForwarderE2E, GivenFlagsReplaceTheStoredValues) {
  // Each case names the flags, one key of the PUT body and the text expected there. Event types
  // are translated on the way out (usage becomes usage-unused), --description wins over
  // --new-comment, and an empty --description clears the comment. "True" with a capital sends
  // false, even though /mail is stored as enabled. For /sn, the new host and auth type replace two
  // fields while the username, client ID and e-mail stay.
  struct Case {
    std::vector<std::string> flags;
    std::string key, want;
  } cases[] = {
      {{"--name", "/off", "--enable", "true"}, "is_enabled", "true"},
      {{"--name", "/mail", "--enable", "True"}, "is_enabled", "false"},
      {{"--name", "/mail", "--enable", "false"}, "is_enabled", "false"},
      {{"--name", "/mail", "--description", ""}, "comment", ""},
      {{"--name", "/mail", "--new-comment", "nc"}, "comment", "nc"},
      {{"--name", "/mail", "--new-comment", "nc", "--description", "d"}, "comment", "d"},
      {{"--name", "/mail", "--event-types", "usage", "--event-types", "rotation-usage"}, "event_types",
       R"(["usage-unused","usage-unrotated"])"},
      {{"--name", "/mail", "--event-source-locations", "item:/new"}, "paths", R"(["item:/new"])"},
      {{"--name", "/mail", "--email-to", "c@x.test,d@x.test"}, "public_details",
       Canon(R"({"email_noti_forwarder_public_details":{"to_emails":[{"to_email":"c@x.test","to_name":""},)"
             R"({"to_email":"d@x.test","to_name":""}]}})")},
      {{"--name", "/sn", "--auth-type", "user-pass", "--host", "h2"}, "public_details",
       Canon(R"({"service_now_noti_forwarder_public_details":{"endpoint":"h2","auth_type":"user-pass",)"
             R"("username":"admin","client_id":"cid","user_email":"u@sn.test"}})")},
      {{"--name", "/off", "--new-name", "/renamed"}, "new_noti_forwarder_name", "/renamed"},
  };
  // The cases share one platform, so their order matters: the rename of /off comes last, since
  // /off is no longer there under that name afterwards.
  for (const auto& c : cases) {
    auto r = Update(c.flags);
    ASSERT_EQ(r.exitCode, 0) << c.flags.back() << ": " << r.err;
    EXPECT_EQ(Str(LastPut(), c.key), c.want) << c.flags.back();
  }
  // The query names the forwarder by its old name; the new one travels only in the body.
  EXPECT_EQ(Puts().back().query["noti_forwarder_name"], std::vector<std::string>{"/off"});

  // With --json the sentence about the update gives way to the platform's empty object.
  auto json = Update({"--name", "/mail", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(Canon(json.out), "{}");
}

TEST_F(OlderForwarderE2E, RefusalsPrintTheirMessageAndNothingElse) {
  // Taken before the command, so that only a read made by the refused update could change it.
  const size_t gets = Gets();
  // One valid type does not save the command: the second is unknown and the whole update is
  // refused.
  auto bad = Update({"--name", "/mail", "--event-types", "usage", "--event-types", "no-such-type"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("no-such-type is not a valid event type"), std::string::npos) << bad.err;
  EXPECT_EQ(Gets(), gets) << "refused before the forwarder is read";

  // This forwarder is of the ServiceNow type but was seeded without public details, so there are
  // no stored settings to lay the flags over.
  auto bare = Update({"--name", "/sn-bare"});
  EXPECT_EQ(bare.exitCode, 1);
  EXPECT_EQ(bare.out, "");
  EXPECT_NE(bare.err.find("event forwarder /sn-bare has no ServiceNow details to update"), std::string::npos)
      << bare.err;

  // Replaces the update operation only: the forwarder can still be read, and the failure comes
  // from the PUT. The handler stays in force until the test ends, so this step comes last.
  platform_->Account().SetHandler("UpdateNotiForwarder", [](const fake::RecordedRequest&) {
    return fake::Reply::Json(403, R"({"error":"Forbidden","message":"not yours"})");
  });
  auto refused = Update({"--name", "/mail"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("failed to update event forwarder: "), std::string::npos) << refused.err;
}

TEST_F(OlderForwarderE2E, NameAndNewNameTakeTheLocationPrefix) {
  // The prefix is given without slashes, and fw becomes /team/fw.
  ASSERT_EQ(Configure(platform_->Access().accessKey, {"--default-location-prefix", "team"}).exitCode, 0);
  auto r = Update({"--name", "fw", "--new-name", "fw2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Event Forwarder /team/fw was successfully updated\n");
  EXPECT_EQ(Puts().back().query["noti_forwarder_name"], std::vector<std::string>{"/team/fw"});
  // The new name takes the prefix as well; otherwise the rename would move the forwarder out of
  // its folder.
  EXPECT_EQ(Str(LastPut(), "new_noti_forwarder_name"), "/team/fw2");
  // Reading it back under the short new name shows that the rename was stored and that get applies
  // the same prefix.
  auto got = Run({"get-event-forwarder", "--name", "fw2"});
  ASSERT_EQ(got.exitCode, 0) << got.err;
  EXPECT_EQ(Str(Obj(Str(Obj(got.out), "event_forwarder")), "noti_forwarder_name"), "/team/fw2");
}

TEST_F(OlderForwarderE2E, RelayedDefaultsTravelAsEmptyText) {
  std::vector<AnyMap> bodies;
  gw_->SetRelay([&](const AnyMap& body) {
    // Keeps only the bodies of this command, so that anything else relayed does not shift the
    // indexes.
    if (Str(body, "cmd") == "update-event-forwarder") bodies.push_back(body);
    return fake::FakeGateway::Success({});
  });
  auto o = Options();
  // The variable must leave the list of names to unset, or the list would contradict the value set
  // for it on the next line.
  std::erase(o.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
  o.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
  auto r = RunMorvelin({"update-event-forwarder", "--name", "/sn"}, o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto given = RunMorvelin({"update-event-forwarder", "--name", "/sn", "--enable", "false", "--auth-type", "jwt"}, o);
  ASSERT_EQ(given.exitCode, 0) << given.err;
  ASSERT_EQ(bodies.size(), 2u);
  // Left out, they do not travel at all: the gateway reads keep.
  EXPECT_EQ(Str(bodies[0], "enable"), "<absent>");
  // "<absent>" is what Str returns for a key that is not in the body, which tells a missing flag
  // from one sent as empty text.
  EXPECT_EQ(Str(bodies[0], "auth-type"), "<absent>");
  // The new name is the exception: not given, it still travels, filled with the current name.
  EXPECT_EQ(Str(bodies[0], "new-name"), "/sn");
  EXPECT_EQ(Str(bodies[1], "enable"), "false");
  EXPECT_EQ(Str(bodies[1], "auth-type"), "jwt");
  // The gateway received the command, so the binary itself must not have sent an update to the
  // platform.
  EXPECT_TRUE(Puts().empty()) << "the platform was asked directly";
}

// ---- the lookups -------------------------------------------------------------------

class LookupsE2E : public MainRoad {
 protected:
  // Matches the whole path, unlike the prefix match used for forwarders, and keeps the order of
  // arrival.
  std::vector<fake::RecordedRequest> Sent(const std::string& path) {
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : platform_->Account().Server().Requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
};

TEST_F(LookupsE2E, ReverseRbacMapsTheKindToItsRuleType) {
  // The canned association has no rules on purpose: the output below must still show them, with
  // admin false and path_rules null.
  platform_->Account().SetReply("ReverseRBAC", fake::Reply::Json(200, R"({"clients":{"k":{"auth_method_name":"/am",)"
                                                                      R"("assocs":[{"assoc_id":"a1","role_name":"/r"}]}}})"));
  // Left is the word given to -t, right the rule_type the platform must receive: am becomes
  // auth-method-rule.
  for (const auto& [kind, rule] : std::vector<std::pair<std::string, std::string>>{
           {"am", "auth-method-rule"}, {"tvx", "tvx-rule"}, {"item", "item-rule"}}) {
    auto r = Run({"reverse-rbac", "-p", "/obj", "-t", kind});
    ASSERT_EQ(r.exitCode, 0) << kind << ": " << r.err;
    EXPECT_EQ(Canon(r.out), Canon(R"({"clients":{"k":{"auth_method_name":"/am",)"
                                  R"("assocs":[{"assoc_id":"a1","role_name":"/r",)"
                                  R"("rules":{"admin":false,"path_rules":null}}]}}})"));
    auto sent = Sent("/reverse-rbac");
    // Stops the test here if nothing was sent, since back() on an empty list is undefined.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().query["rule_type"], std::vector<std::string>{rule});
    EXPECT_EQ(sent.back().query["path"], std::vector<std::string>{"/obj"});
  }
  const size_t before = Sent("/reverse-rbac").size();
  // The kind is matched by case: item was accepted above, Item is refused, and the count shows
  // that no lookup went out.
  auto bad = Run({"reverse-rbac", "-p", "/obj", "-t", "Item"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("unsupported object type 'Item'"), std::string::npos) << bad.err;
  EXPECT_EQ(Sent("/reverse-rbac").size(), before);

  // From here on the platform refuses the lookup, and the message must name both the object and
  // the kind as typed.
  platform_->Account().SetReply("ReverseRBAC", fake::Reply::Json(403, R"({"error":"Forbidden","message":"no"})"));
  auto refused = Run({"reverse-rbac", "-p", "/obj", "-t", "am"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("failed to get reverse RBAC data on object '/obj' of type 'am': "), std::string::npos)
      << refused.err;
}

TEST_F(LookupsE2E, TvxSessionsDefaultToTheActiveOnesAndAreHidden) {
  platform_->Account().SetReply("ListSessions",
                                fake::Reply::Json(200, R"({"allowed_gateways":[],"sessions":[{"session_id":"s1",)"
                                                       R"("status":"connected"}],"next_page":"p2"})"));
  auto r = Run({"list-tvx-sessions"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Str(Obj(r.out), "next_page"), "p2");
  auto sent = Sent("/list-tvx-sessions");
  ASSERT_EQ(sent.size(), 1u);
  // The two default states travel as one query value joined by a comma, not as two values of the
  // same key.
  EXPECT_EQ(sent[0].query["status_types"], std::vector<std::string>{"connecting,connected"});
  // Without the flag, the token is left out of the query rather than sent empty.
  EXPECT_FALSE(sent[0].query.contains("pagination_token"));

  auto done = Run({"list-tvx-sessions", "--status-type", "completed", "--resource-type", "ssh",
                   "--pagination-token", "p2"});
  ASSERT_EQ(done.exitCode, 0) << done.err;
  sent = Sent("/list-tvx-sessions");
  ASSERT_EQ(sent.size(), 2u);
  // A given status replaces the default pair and is not added to it.
  EXPECT_EQ(sent[1].query["status_types"], std::vector<std::string>{"completed"});
  EXPECT_EQ(sent[1].query["connection_types"], std::vector<std::string>{"ssh"});
  EXPECT_EQ(sent[1].query["pagination_token"], std::vector<std::string>{"p2"});

  // The command ran above, so hidden means only that the help leaves it out;
  // SHOW_HIDDEN_CLI_COMMANDS brings it back into the list.
  auto listing = Run({"-h"});
  EXPECT_EQ(listing.out.find("list-tvx-sessions"), std::string::npos);
  auto o = Options();
  o.env["SHOW_HIDDEN_CLI_COMMANDS"] = "true";
  EXPECT_NE(RunMorvelin({"-h"}, o).out.find("list-tvx-sessions"), std::string::npos);
}

TEST_F(LookupsE2E, AcmeAccountsOfTheDescribedIssuer) {
  // The command takes two steps: it describes the issuer named by -c, then asks for the accounts
  // by the display_id found there, here d-77. Both replies are canned so that the value can be
  // followed from one to the other.
  platform_->Account().SetReply("GetItem", fake::Reply::Json(200, R"({"item_name":"/iss","display_id":"d-77"})"));
  platform_->Account().SetReply("AcmeListAccounts", fake::Reply::Json(200, R"({"accounts":[)"
      R"({"account_id":"a1","jwk":{"kty":"EC"},"key_digest":"kd1","status":"valid"},{"account_id":"a2"}]})"));
  auto r = Run({"list-acme-accounts", "-c", "/iss"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The jwk of the first account is not printed, and the second account shows no empty fields for
  // what the reply left out.
  EXPECT_EQ(Canon(r.out), Canon(R"({"accounts":[{"account_id":"a1","key_digest":"kd1","status":"valid"},)"
                                R"({"account_id":"a2"}]})"));
  auto sent = Sent("/acme/accounts");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query["display_id"], std::vector<std::string>{"d-77"});

  // A reply without accounts prints an empty object, with no accounts key holding null or an empty
  // list.
  platform_->Account().SetReply("AcmeListAccounts", fake::Reply::Json(200, R"({})"));
  auto none = Run({"list-acme-accounts", "-c", "/iss"});
  ASSERT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(Canon(none.out), "{}");

  // A 200 whose body is null describes no item, so the command must fail at its first step.
  platform_->Account().SetReply("GetItem", fake::Reply::Json(200, "null"));
  auto noItem = Run({"list-acme-accounts", "-c", "/iss"});
  EXPECT_EQ(noItem.exitCode, 1);
  EXPECT_EQ(noItem.out, "");
  EXPECT_NE(noItem.err.find("failed to get certificate issuer: "), std::string::npos) << noItem.err;

  // Puts the issuer back; with the null reply still in place the command would fail before it
  // asked for the accounts, and the next error would never be reached.
  platform_->Account().SetReply("GetItem", fake::Reply::Json(200, R"({"item_name":"/iss","display_id":"d-77"})"));
  platform_->Account().SetReply("AcmeListAccounts", fake::Reply::Json(500, R"({"error":"X","message":"down"})"));
  auto failed = Run({"list-acme-accounts", "-c", "/iss"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find("failed to list acme accounts: "), std::string::npos) << failed.err;
}

}  // namespace
}  // namespace morvelin::e2e
