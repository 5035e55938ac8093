// The account commands through the real binary against the fake platform:
// custom fields, the account reads, the ACME account commands,
// gen-customer-fragment, describe-permissions, describe-sub-claims and
// client-event. Replies the fake does not keep are routed per test.
#include <gtest/gtest.h>

#include <filesystem>

#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

// Each test routes the platform replies it needs, runs a command with Run and checks its output,
// its exit code and the requests that arrived. Sent filters the recorded requests of the account
// server by method and path, and Q reads one query parameter from them; analytics replies are
// routed on the LogSearch server instead. Requests pile up within a test until they are cleared,
// so some counts cover several runs. Str yields a field's text without quotes and nested values as
// JSON, which Obj can parse again.
class AccountCommands : public MainRoad {
 protected:
  void SetUp() override {
    const std::string seed = home_.path() + "/seed.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Start is given its path. The /pki issuer is what the ACME tests name with -c.
    std::ofstream(seed) << R"([{"kind": "item", "name": "/pki", "item_type": "PKI_CERT_ISSUER"}])";
    Start({.kfmCount = 2, .seedFile = seed});
  }
  fake::FakeServer& Account() { return platform_->Account().Server(); }
  // Keeps the order of arrival, so back() is the latest match. The path is compared as a prefix:
  // "/account/custom-field" also finds "/account/custom-field/7".
  std::vector<fake::RecordedRequest> Sent(const std::string& method, const std::string& pathPrefix) {
    std::vector<fake::RecordedRequest> out;
    for (auto& r : Account().Requests())
      if (r.method == method && r.path.starts_with(pathPrefix)) out.push_back(std::move(r));
    return out;
  }
  // A parameter that is missing and one without values both read "<absent>"; of a repeated one the
  // first value counts.
  static std::string Q(const fake::RecordedRequest& r, const std::string& key) {
    auto it = r.query.find(key);
    return it == r.query.end() || it->second.empty() ? "<absent>" : it->second.front();
  }
};

TEST_F(AccountCommands, CustomFieldCreateNormalisesTheObjectAndType) {
  // A hyphen, a blank and a trailing space must all end up as STATIC_SECRET.
  for (const std::string type : {"static-secret", "static secret "}) {
    auto r = Run({"account-custom-field", "create", "-o", "item", "-t", type, "-n", "Owner", "-r"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto body = Obj(Sent("POST", "/account/custom-field").back().body);
    EXPECT_EQ(Str(body, "object"), "ITEM") << type;
    EXPECT_EQ(Str(body, "object_type"), "STATIC_SECRET") << type;
    EXPECT_EQ(Str(body, "name"), "Owner");
    EXPECT_EQ(Str(body, "required"), "true");
  }
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The second case leaves out -o, and its message shows that ITEM is then assumed. The third
  // gives a type without an object, which list refuses instead of assuming one.
  for (const Case& c : std::vector<Case>{
           {{"account-custom-field", "create", "-o", "folder", "-t", "x", "-n", "n"},
            "invalid object: 'folder'. Valid objects are: ITEM"},
           {{"account-custom-field", "create", "-t", "key", "-n", "n"},
            "invalid object type 'key' for object 'ITEM'. Valid object types are: CERTIFICATE, DYNAMIC_SECRET"},
           {{"account-custom-field", "list", "-t", "STATIC_SECRET"},
            "cannot filter by object type without specifying the object"},
       }) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // The two good runs account for both requests, so the refused creations sent none.
  EXPECT_EQ(Sent("POST", "/account/custom-field").size(), 2u);
  EXPECT_EQ(Sent("GET", "/account/custom-field").size(), 0u);
}

TEST_F(AccountCommands, CustomFieldUpdateKeepsWhatIsNotGiven) {
  // The stored record: name n, required true. A flag that is not given must come back in the PUT
  // with the value from here.
  Account().Route("GET", "/account/custom-field/*",
                  fake::Reply::Json(200, R"({"id":7,"name":"n","object":"ITEM","required":true})"));
  Account().Route("PUT", "/account/custom-field/*", fake::Reply::Json(204, ""));
  struct Case {
    std::vector<std::string> more;
    bool sends;
    std::string name, required;
  };
  // The same name alone changes nothing and sends nothing. A --required flag does send, even when
  // it repeats the stored true.
  for (const Case& c : std::vector<Case>{
           {{"--name", "n2"}, true, "n2", "true"},
           {{"--name", "n"}, false, "", ""},
           {{"--name", "n", "--required", "false"}, true, "n", "false"},
           {{"--required", "true"}, true, "n", "true"},
       }) {
    // Cleared on each round, so the count below belongs to one run.
    Account().ClearRequests();
    std::vector<std::string> args{"account-custom-field", "update", "--id", "7"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    auto r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The success message is the same when no request was needed.
    EXPECT_EQ(r.out, "Custom field with id 7 updated successfully\n");
    auto puts = Sent("PUT", "/account/custom-field/");
    ASSERT_EQ(puts.size(), c.sends ? 1u : 0u) << c.more[0];
    // Without a PUT there is no puts[0] to look at.
    if (!c.sends) continue;
    EXPECT_EQ(puts[0].path, "/account/custom-field/7");
    auto body = Obj(puts[0].body);
    EXPECT_EQ(Str(body, "name"), c.name);
    EXPECT_EQ(Str(body, "required"), c.required) << c.more[0];
  }
  Account().Route("DELETE", "/account/custom-field/*", fake::Reply::Json(204, ""));
  auto deleted = Run({"account-custom-field-delete", "--id", "7"});
  // Either spelling of the delete command will do: the subcommand form is tried when the joined
  // one fails.
  if (deleted.exitCode != 0) deleted = Run({"account-custom-field", "delete", "--id", "7"});
  ASSERT_EQ(deleted.exitCode, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "Custom field with id 7 deleted successfully\n");
}

TEST_F(AccountCommands, AccountSettingsShowVersionsAndAnEmptyDomainList) {
  // The reply has a limit of each kind (-1, 0 and a plain 7), no phone and a sharing policy
  // without a domain list, to show how absent values are printed.
  Account().Route("GET", "/account/", fake::Reply::Json(200, R"({"account_id":"acc-1","customer_name":"Co",
    "customer_full_address":{"country":"IL","city":"TA","postal_code":"1","street":"S"},
    "object_version_settings":{"objects":{"STATIC_SECRET":{"max_versions":-1},"KEY":{"max_versions":0},
      "ROTATED_SECRET":{"max_versions":7}},"create_new_version_by_default":true,"force_new_versions":false},
    "general_settings":{"sharing_policy":{"enable":true}},
    "light_logo":"L","dark_logo":"D","icon_logo":"I","avatar":"A"})"));
  auto r = Run({"get-account-settings"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto out = Obj(r.out);
  EXPECT_EQ(Str(out, "account_id"), "acc-1");
  EXPECT_EQ(Str(out, "company_name"), "Co");
  // A field the reply lacks is printed as empty text, not left out.
  EXPECT_EQ(Str(out, "phone"), "");
  auto versions = Obj(Str(out, "object_version_settings"));
  EXPECT_EQ(Str(versions, "default-versioning"), "true");
  // Collected by item type, so the order in which the items are printed doesn't matter.
  std::map<std::string, std::string> max;
  auto items = json::ParseAny(Str(versions, "items"));
  ASSERT_TRUE(items && items->As<AnyList>()) << r.out;
  for (const auto& it : *items->As<AnyList>()) {
    const auto* m = it.As<AnyMap>();
    ASSERT_NE(m, nullptr);
    max[Str(*m, "item-type")] = Str(*m, "max-versions");
  }
  // -1 is shown as "unlimited", 0 as "N/A" and 7 as itself.
  EXPECT_EQ(max, (std::map<std::string, std::string>{{"KEY", "N/A"}, {"ROTATED_SECRET", "7"},
                                                     {"STATIC_SECRET", "unlimited"}}));
  auto sharing = Obj(Str(Obj(Str(out, "general_settings")), "sharing_policy"));
  // An absent list must come out as an empty list, not as null.
  EXPECT_EQ(Str(sharing, "allowed_email_domains"), "[]") << r.out;
}

TEST_F(AccountCommands, AnalyticsRowsArePrintedAsGoValues) {
  // One row with a text, a whole number, a boolean, a large number and a fraction, so each way of
  // printing is seen.
  platform_->LogSearch().Route(
      "GET", "/analytics",
      fake::Reply::Json(200, R"({"date_updated":0,"analytics_data":{"r":[["text",5,true,1000000,0.5]]}})"));
  auto r = Run({"get-analytics-data"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto out = Obj(r.out);
  // A zero date is printed and not dropped as if it were missing.
  EXPECT_EQ(Str(out, "date_updated"), "0") << r.out;
  // Each cell becomes a string. 1000000 turns into "1e+06", the way Go prints a floating-point
  // number of that size, while 5 stays "5".
  EXPECT_EQ(Str(out, "analytics_data"), R"({"r":[["text","5","true","1e+06","0.5"]]})") << r.out;

  platform_->LogSearch().Route("GET", "/analytics", fake::Reply::Json(200, R"({"date_updated":3})"));
  auto empty = Run({"get-analytics-data"});
  ASSERT_EQ(empty.exitCode, 0) << empty.err;
  // Without data in the reply the field is left out altogether, while date_updated stays.
  EXPECT_EQ(Str(Obj(empty.out), "analytics_data"), "<absent>");
  EXPECT_EQ(Str(Obj(empty.out), "date_updated"), "3");
}

TEST_F(AccountCommands, AnAlreadyDeactivatedAcmeAccountIsStillDeleted) {
  // The refusal says that the account is already in the wanted state, so the command can go on to
  // delete it.
  Account().Route("PUT", "/acme/account",
                  fake::Reply::Json(400, R"({"error":"BadRequest","message":"acme account acc1 deactivated already"})"));
  Account().Route("DELETE", "/acme/account", fake::Reply::Json(200, ""));
  auto r = Run({"deactivate-acme-account", "-c", "/pki", "-a", "acc1", "--delete-account"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Acme account acc1 was successfully deleted\n");
  auto deletes = Sent("DELETE", "/acme/account");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(Q(deletes[0], "acme_account_id"), "acc1");
  // The command line gives the issuer's name; the request must carry a display id as well.
  EXPECT_NE(Q(deletes[0], "display_id"), "<absent>");
  // The deactivation was tried first, though the platform refused it.
  auto update = Obj(Sent("PUT", "/acme/account")[0].body);
  EXPECT_EQ(Str(update, "new_account_status"), "deactivated");
  EXPECT_EQ(Str(update, "acme_account_id"), "acc1");

  // Any other refusal stops before the deletion.
  Account().Route("PUT", "/acme/account", fake::Reply::Json(500, R"({"error":"Internal","message":"boom"})"));
  auto failed = Run({"deactivate-acme-account", "-c", "/pki", "-a", "acc1", "--delete-account"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find("failed to deactivate acme account: "), std::string::npos) << failed.err;
  // Requests were not cleared, so this one is the deletion from the first run and the failed run
  // added none.
  EXPECT_EQ(Sent("DELETE", "/acme/account").size(), 1u);
}

TEST_F(AccountCommands, GenerateAcmeEabPrintsTheBinding) {
  Account().Route("POST", "/acme/external-account-binding",
                  fake::Reply::Json(201, R"({"external_account_binding":{"kid":"k1","key":"bWFj",
                    "expires_at":"2030-01-02T03:04:05Z"}})"));
  auto r = Run({"generate-acme-eab", "-c", "/pki"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The reply's "key" is printed as "mac_key". The exact text also fixes the order of the fields.
  EXPECT_EQ(r.out, "{\n  \"kid\": \"k1\",\n  \"mac_key\": \"bWFj\",\n  \"expires_at\": \"2030-01-02T03:04:05Z\"\n}\n");
  // No issuer of this name is in the seed, so the command fails while looking it up.
  auto missing = Run({"generate-acme-eab", "-c", "/nope"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("failed to get certificate issuer: "), std::string::npos) << missing.err;
}

// A binding whose key id or MAC key is no value of its own (blank, a word
// that stands for none) hands over nothing: the command fails with the
// hand-over check's words and prints the record whole.
TEST_F(AccountCommands, GenerateAcmeEabWithoutAValueFails) {
  struct Case {
    std::string kid, key, noun;
  };
  for (const Case& c : std::vector<Case>{{" ", "bWFj", "key id"},
                                         {"null", "bWFj", "key id"},
                                         {"k1", "\u00a0", "MAC key"},
                                         {"k1", "<nil>", "MAC key"},
                                         {"k1", "", "MAC key"}}) {
    SCOPED_TRACE(c.kid + " " + c.key);
    // Routing again replaces the reply of the round before. The values are pasted into the JSON as
    // they are, so a new case must not need escaping.
    Account().Route("POST", "/acme/external-account-binding",
                    fake::Reply::Json(201, R"({"external_account_binding":{"kid":")" + c.kid + R"(","key":")" + c.key +
                                               R"(","expires_at":"2030-01-02T03:04:05Z"}})"));
    auto r = Run({"generate-acme-eab", "-c", "/pki"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(r.err, "the reply holds no " + c.noun + "\n");
    // The record goes to the output even though the command fails, and the error text stays apart
    // from it.
    EXPECT_TRUE(r.out.starts_with("{\n  \"kid\": ")) << r.out;
  }
}

TEST_F(AccountCommands, GenCustomerFragmentChecksPrintsAndStoresNothing) {
  struct Case {
    std::vector<std::string> more;
    std::string message;
  };
  // Provider names are matched by case, so "PKCS11" is refused. The wrap algorithm is refused for
  // another type and also when no type is given. The last case passes the flag checks and fails
  // while the fragment is being made; what follows the colon is left open.
  for (const Case& c : std::vector<Case>{
           {{"-t", "weird"}, "weird is not a valid customer fragment type"},
           {{"-t", "hsm_wrapped"}, "must provide --hsm-key-label when using hsm type customer fragments"},
           {{"-t", "hsm_secured", "--hsm-wrap-alg", "aes-gcm", "-k", "l"},
            "--hsm-wrap-alg is only supported for hsm_wrap_encrypt"},
           {{"--hsm-wrap-alg", "aes-gcm"}, "--hsm-wrap-alg is only supported for hsm_wrap_encrypt"},
           {{"-t", "hsm_wrap_encrypt", "-k", "l", "--hsm-wrap-alg", "des"}, "unsupported hsm wrap algorithm \"des\""},
           {{"--hsm-provider", "PKCS11"}, "unsupported hsm provider \"PKCS11\", only \"pkcs11\" is supported"},
           {{"-t", "hsm_wrap_encrypt", "-k", "l"}, "failed to generate new customer fragment: "},
       }) {
    std::vector<std::string> args{"gen-customer-fragment"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\ngot: " << r.err;
  }

  // Cleared here so that the empty list at the end speaks for the two successful runs.
  Account().ClearRequests();
  auto r = Run({"gen-customer-fragment", "-n", "cf", "--description", "mine"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The command names this file as the place to save the fragment but must not write it itself,
  // which the exists checks confirm.
  const std::string path = home_.path() + "/.morvelin/customer_fragments.json";
  EXPECT_TRUE(r.out.starts_with("WARNING: It is the client's responsibility to back up the customer fragment.\n"))
      << r.out;
  EXPECT_NE(r.out.find("it must be saved in " + path + "\n"), std::string::npos) << r.out;
  // The search text includes the line breaks and the indent, so it fixes the layout of the
  // document's first lines too.
  auto doc = r.out.find("The following json contains the newly generated customer fragment:\n{\n    \"customer_fragments\": [");
  ASSERT_NE(doc, std::string::npos) << r.out;
  // Parses from the document's first brace to the end of the output. This variable doesn't hide
  // the json namespace used on the next line, because a name before :: is looked up among
  // namespaces and types alone.
  auto json = Obj(r.out.substr(r.out.find('{', doc)));
  auto list = json::ParseAny(Str(json, "customer_fragments"));
  // Exactly one entry has to be there before front() is used.
  ASSERT_TRUE(list && list->As<AnyList>() && list->As<AnyList>()->size() == 1) << r.out;
  const auto* cf = list->As<AnyList>()->front().As<AnyMap>();
  ASSERT_NE(cf, nullptr);
  EXPECT_EQ(Str(*cf, "name"), "cf");
  EXPECT_EQ(Str(*cf, "description"), "mine");
  // The value is newly generated, so all that can be checked is that there is one.
  EXPECT_FALSE(Str(*cf, "value").empty());
  EXPECT_FALSE(std::filesystem::exists(path));

  // "hsm_wrapped" is checked as "hsm_wrap_hmac" and kept as typed.
  auto wrapped = Run({"gen-customer-fragment", "-t", "hsm_wrapped", "-k", "label"});
  ASSERT_EQ(wrapped.exitCode, 0) << wrapped.err;
  EXPECT_NE(wrapped.out.find("\"fragment_type\": \"hsm_wrapped\""), std::string::npos) << wrapped.out;
  EXPECT_NE(wrapped.out.find("\"key_label\": \"label\""), std::string::npos) << wrapped.out;
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(Account().Requests().empty());
}

TEST_F(AccountCommands, DescribePermissionsMapsTheSixTypes) {
  Account().Route("GET", "/describe-permissions",
                  fake::Reply::Json(200, R"({"client_permissions":["read","list"]})"));
  // The short names are not passed on as typed: "am" has to arrive as "auth-method-rule", and the
  // rest follow the same pattern.
  for (const auto& [type, rule] : std::vector<std::pair<std::string, std::string>>{{"item", "item-rule"},
                                                                                    {"am", "auth-method-rule"},
                                                                                    {"role", "role-rule"},
                                                                                    {"target", "target-rule"},
                                                                                    {"tvx", "tvx-rule"},
                                                                                    {"kvt", "kvt-rule"}}) {
    auto r = Run({"describe-permissions", "-p", "/x", "-t", type});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "{\n  \"client_permissions\": [\n    \"read\",\n    \"list\"\n  ]\n}\n");
    // Earlier rounds are still recorded, so the last request is the one from this round.
    auto sent = Sent("GET", "/describe-permissions").back();
    EXPECT_EQ(Q(sent, "rule_type"), rule);
    EXPECT_EQ(Q(sent, "path"), "/x");
  }
  const size_t before = Sent("GET", "/describe-permissions").size();
  // Type names are matched by case: "item" was accepted above, "Item" is not.
  auto refused = Run({"describe-permissions", "-p", "/x", "-t", "Item"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("unsupported object type 'Item'"), std::string::npos) << refused.err;
  // The same count as before shows that the refusal came without asking the platform.
  EXPECT_EQ(Sent("GET", "/describe-permissions").size(), before);
}

TEST_F(AccountCommands, SubClaimsAndClientEvents) {
  auto claims = Run({"describe-sub-claims"});
  ASSERT_EQ(claims.exitCode, 0) << claims.err;
  // The claims themselves are not compared, just that the output is valid JSON.
  EXPECT_TRUE(json::ParseAny(claims.out)) << claims.out;

  // The event type is valid here but its certificate is missing; the next run fails on the type
  // itself.
  auto event = Run({"client-event", "--event-type", "injector-cert"});
  EXPECT_EQ(event.exitCode, 1);
  EXPECT_NE(event.err.find("injector_certificate is required"), std::string::npos) << event.err;
  auto kind = Run({"client-event", "--event-type", "other"});
  EXPECT_EQ(kind.exitCode, 1);
  EXPECT_NE(kind.err.find("event_type must be one of: injector-cert"), std::string::npos) << kind.err;
  // Both runs were refused before anything was sent.
  EXPECT_TRUE(Sent("POST", "/client-event").empty());
}

}  // namespace
}  // namespace morvelin::e2e
