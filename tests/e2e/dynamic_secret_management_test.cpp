// The commands that work with a dynamic secret once its gateway holds it,
// through the real binary against the fake platform and a fake gateway:
// listing, reading, deleting, starting and stopping producers, and reading,
// extending and revoking the temporary credentials a producer issued.
#include "core/gotime.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "dynamic_secret_road.h"

namespace morvelin::e2e {
namespace {

class DynamicSecretManagement : public DynamicSecretRoad {
 protected:
  // The platform's item id of /db/ds, as the commands send it.
  std::string ItemId() {
    auto d = Run({"describe-item", "--name", "/db/ds", "--json"});
    auto any = json::ParseAny(d.out);
    const auto* m = any ? any->As<AnyMap>() : nullptr;
    if (m == nullptr || !m->contains("item_id")) return "<no id: " + d.out + d.err + ">";
    return json::Marshal(m->at("item_id")).value_or("?");
  }
  ProcessResult Hidden(const std::vector<std::string>& args) {
    auto opts = Options();
    opts.env["SHOW_HIDDEN_CLI_COMMANDS"] = "1";
    return RunMorvelin(args, opts);
  }
};

TEST_F(DynamicSecretManagement, EachCommandSendsItsRequestAndPrintsItsLine) {
  const std::string id = ItemId();
  struct Case {
    std::vector<std::string> words;
    std::string method, path, out;
  };
  const std::vector<Case> cases{
      {{"dynamic-secret", "list"}, "GET", "/config/ds_producer", ""},
      {{"gateway-list-producers"}, "GET", "/config/ds_producer", ""},
      {{"dynamic-secret", "get", "-n", "/db/ds"}, "GET", "/config/ds_producer/" + id, ""},
      {{"gateway-get-producer", "-n", "/db/ds"}, "GET", "/config/ds_producer/" + id, ""},
      {{"dynamic-secret", "delete", "-n", "/db/ds"}, "DELETE", "/config/ds_producer/" + id,
       "Dynamic secret /db/ds was successfully deleted\n"},
      {{"gateway-delete-producer", "-n", "/db/ds"}, "DELETE", "/config/ds_producer/" + id,
       "Producer /db/ds was successfully deleted\n"},
      {{"gateway-start-producer", "-n", "/db/ds", "--input-rule", "name=r1,rule=ignored"}, "GET",
       "/config/ds_producer/start/" + id, "Producer /db/ds was successfully started\n"},
      {{"gateway-stop-producer", "-n", "/db/ds"}, "GET", "/config/ds_producer/stop/" + id,
       "Producer /db/ds was successfully stopped\n"},
  };
  for (const auto& c : cases) {
    gw_->Server().ClearRequests();
    auto r = Run(Cmd(c.words, {}));
    ASSERT_EQ(r.exitCode, 0) << c.words[0] << ": " << r.err;
    if (!c.out.empty()) { EXPECT_EQ(r.out, c.out); }
    auto sent = gw_->Requests();
    ASSERT_EQ(sent.size(), 1u) << c.words[0];
    EXPECT_EQ(sent[0].method, c.method) << c.words[0];
    EXPECT_EQ(sent[0].path, c.path) << c.words[0];
    EXPECT_TRUE(sent[0].body.empty()) << c.words[0];
    EXPECT_TRUE(sent[0].Header("Authorization").starts_with("Bearer ")) << c.words[0];
  }
  // The listing and the definition print as two-space JSON.
  gw_->Server().Route("GET", "/config/ds_producer",
                      fake::Reply::Json(200, R"({"producers":[{"id":3,"name":"/db/ds","active":true}],)"
                                             R"("producers_errors":{"4":"down"}})"));
  auto list = Run(Cmd({"dynamic-secret", "list"}, {}));
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.out,
            "{\n  \"producers\": [\n    {\n      \"id\": 3,\n      \"name\": \"/db/ds\",\n      \"active\": true\n"
            "    }\n  ],\n  \"producers_errors\": {\n    \"4\": \"down\"\n  }\n}\n");
  // The JSON form of a delete names what was deleted.
  auto j = Run(Cmd({"dynamic-secret", "delete", "-n", "/db/ds"}, {"--json"}));
  ASSERT_EQ(j.exitCode, 0) << j.err;
  EXPECT_EQ(JsonTexts(j.out)["dynamic_secret_name"], "/db/ds") << j.out;
}

TEST_F(DynamicSecretManagement, FailuresNameTheirStep) {
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  const std::vector<Case> missing{
      {{"dynamic-secret", "get", "-n", "/db/nosuch"}, "failed to find dynamic secret: failed to get producer description: "},
      {{"dynamic-secret", "delete", "-n", "/db/nosuch"}, "failed to find dynamic secret: failed to get producer description: "},
      {{"gateway-get-producer", "-n", "/db/nosuch"}, "failed to find producer: failed to get producer description: "},
      {{"gateway-start-producer", "-n", "/db/nosuch"}, "failed to find producer: failed to get producer description: "},
  };
  for (const auto& c : missing) {
    auto r = Run(Cmd(c.words, {}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  EXPECT_EQ(gw_->Requests().size(), 0u);

  // Every answer but the expected status fails the command.
  gw_->Server().Route("DELETE", "/config/ds_producer/*", fake::Reply::Json(200, "{}"));
  gw_->Server().Route("GET", "/config/ds_producer/stop/*", fake::Reply::Json(200, "{}"));
  gw_->Server().Route("GET", "/config/ds_producer", fake::Reply::Json(200, "not json"));
  const std::vector<Case> refused{
      {{"dynamic-secret", "delete", "-n", "/db/ds"},
       "failed to delete dynamic secret: Desc: Failed to delete specific dynamic secret. Status 200 OK"},
      {{"gateway-delete-producer", "-n", "/db/ds"}, "failed to delete producer: Desc: Failed to delete specific producer. Status 200 OK"},
      {{"gateway-stop-producer", "-n", "/db/ds"}, "failed to stop producer: Desc: Failed to stop specific producer. Status 200 OK"},
      {{"dynamic-secret", "list"}, "failed to unmarshal producers list reponse: "},
  };
  for (const auto& c : refused) {
    auto r = Run(Cmd(c.words, {}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("successfully"), std::string::npos) << r.out;
  }
}

TEST_F(DynamicSecretManagement, AReadDefinitionShowsItsKeysSafely) {
  gw_->Server().Route(
      "GET", "/config/ds_producer/*",
      fake::Reply::Json(200, R"({"dynamic_secret_name":"/db/ds","dynamic_secret_type":"gcp",)"
                             R"("dynamic_secret_key":"acc-1__account-def-secrets-key__","db_private_key":"PEM text",)"
                             R"("gcp_service_account_key":"eyJrIjoidiJ9","active_sessions":["s1"]})"));
  auto r = Run(Cmd({"dynamic-secret", "get", "-n", "/db/ds"}, {}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto any = json::ParseAny(r.out);
  ASSERT_TRUE(any && any->As<AnyMap>()) << r.out;
  const AnyMap& m = *any->As<AnyMap>();
  EXPECT_EQ(Text(m, "dynamic_secret_key"), "\"\"");
  EXPECT_EQ(Text(m, "db_private_key"), "\"UEVNIHRleHQ=\"");
  EXPECT_EQ(Text(m, "gcp_service_account_key"), R"("{\"k\":\"v\"}")");
  EXPECT_EQ(Text(m, "gcp_service_account_key_base64"), "\"eyJrIjoidiJ9\"");
  EXPECT_EQ(Text(m, "active_sessions"), "<absent>");
  EXPECT_TRUE(r.out.starts_with("{\n  \"")) << r.out;
}

TEST_F(DynamicSecretManagement, FlatCommandsAreHidden) {
  auto help = Run({"--help"});
  auto shown = Hidden({"--help"});
  for (const char* word : {"gateway-list-producers", "gateway-get-producer", "gateway-delete-producer",
                           "gateway-start-producer", "gateway-stop-producer", "gateway-get-producer-tmp-creds",
                           "gateway-update-producer-tmp-creds", "gateway-revoke-producer-tmp-creds"}) {
    EXPECT_EQ(help.out.find(std::string(word) + " "), std::string::npos) << word;
    EXPECT_NE(shown.out.find(word), std::string::npos) << word;
  }
}

// ---- temporary credentials ------------------------------------------------------------

class DynamicSecretTmpCreds : public DynamicSecretManagement {
 protected:
  void SetUp() override {
    DynamicSecretManagement::SetUp();
    created_ = Time::Now().Add(Duration(-10 * kMinute.ns));
    gw_->Server().Route("GET", "/config/ds_producer/tmp_users/*",
                        fake::Reply::Json(200, R"([{"creation_date":")" + created_.FormatRFC3339() +
                                                   R"(","id":"tmp-1","access_id":"p-1","custom_ttl":3600000,)"
                                                   R"("dynamic_secret_type":"mysql","encrypted_secret":""}])"));
  }
  Time created_;
};

TEST_F(DynamicSecretTmpCreds, TheListingShowsTheSecondsLeft) {
  for (const auto& words : std::vector<std::vector<std::string>>{{"dynamic-secret", "tmp-creds", "get"},
                                                                 {"gateway-get-producer-tmp-creds"}}) {
    std::vector<std::string> args = words;
    args.insert(args.end(), {"-n", "/db/ds"});
    auto r = Run(Cmd(args, {}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto any = json::ParseAny(r.out);
    const auto* list = any ? any->As<AnyList>() : nullptr;
    ASSERT_TRUE(list && list->size() == 1) << r.out;
    const AnyMap& e = *(*list)[0].As<AnyMap>();
    auto left = strconv::ParseInt(Text(e, "custom_ttl"), 10, 64);
    ASSERT_TRUE(left) << r.out;
    EXPECT_LE(*left, 3000);
    EXPECT_GE(*left, 2990);
    EXPECT_EQ(gw_->Requests().back().path, "/config/ds_producer/tmp_users/" + ItemId());
  }
}

TEST_F(DynamicSecretTmpCreds, ExtendingAListedIdCountsFromItsCreation) {
  const Time before = Time::Now();
  auto r = Run(Cmd({"dynamic-secret", "tmp-creds", "update", "-n", "/db/ds", "-i", "tmp-1", "-t", "30"},
                   {"--host", "h1"}));
  const Time after = Time::Now();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{}\n");
  auto puts = gw_->Requests("PUT");
  ASSERT_EQ(puts.size(), 1u);
  auto body = Body(puts[0]);
  EXPECT_EQ(Text(body, "name"), "\"tmp-1\"");
  EXPECT_EQ(Text(body, "host"), "\"h1\"");
  auto ttl = strconv::ParseInt(Text(body, "ttl"), 10, 64);
  ASSERT_TRUE(ttl) << puts[0].body;
  // now + 30 minutes - creation, in milliseconds (the creation date is
  // carried to the second).
  const int64_t created = created_.UnixSeconds() * 1000;
  EXPECT_GE(*ttl, before.UnixMilliseconds() + 30 * 60000 - created - 1000);
  EXPECT_LE(*ttl, after.UnixMilliseconds() + 30 * 60000 - created + 1000);
}

TEST_F(DynamicSecretTmpCreds, BadExtensionsAndRevocationsSendNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases{
      {{"dynamic-secret", "tmp-creds", "update", "-n", "/db/ds", "-i", "tmp-1", "-t", "0"}, "Invalid new ttl 0"},
      {{"gateway-update-producer-tmp-creds", "-n", "/db/ds", "-i", "tmp-1", "--new-ttl-min=-3"}, "Invalid new ttl -3"},
      {{"dynamic-secret", "tmp-creds", "update", "-n", "/db/ds", "-i", "tmp-9", "-t", "5"},
       "no temporary credentials with id tmp-9 were issued by dynamic secret /db/ds"},
      {{"dynamic-secret", "tmp-creds", "delete", "-n", "/db/ds"},
       "missing param, please select revoke-all or specify tmp-creds-id"},
      {{"gateway-revoke-producer-tmp-creds", "-n", "/db/ds"},
       "missing param, please select revoke-all or specify tmp-creds-id"},
      {{"dynamic-secret", "tmp-creds", "delete", "-n", "/db/ds", "-i", "tmp-1", "--revoke-all"},
       "invalid choice, please select one of the following options: revoke-all or tmp-creds-id"},
  };
  for (const auto& c : cases) {
    auto r = Run(Cmd(c.args, {}));
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_EQ(gw_->Requests("PUT").size(), 0u);
  EXPECT_EQ(gw_->Requests("DELETE").size(), 0u);

  // A name that is no item fails before the gateway URL is looked at: with
  // no URL and no local gateway the platform's answer still comes first.
  auto r = RunMorvelin({"dynamic-secret", "tmp-creds", "get", "-n", "/db/nosuch"}, Options());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.starts_with("failed to get producer description: ")) << r.err;
}

TEST_F(DynamicSecretTmpCreds, RevocationsCarryTheirSwitches) {
  auto one = Run(Cmd({"dynamic-secret", "tmp-creds", "delete", "-n", "/db/ds", "-i", "tmp-1"}, {"--soft-delete"}));
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(one.out, "{}\n");
  auto all = Run(Cmd({"gateway-revoke-producer-tmp-creds", "-n", "/db/ds", "--revoke-all"}, {"--host", "h"}));
  ASSERT_EQ(all.exitCode, 0) << all.err;
  auto dels = gw_->Requests("DELETE");
  ASSERT_EQ(dels.size(), 2u);
  EXPECT_EQ(dels[0].path, "/config/ds_producer/tmp_users/" + ItemId());
  EXPECT_EQ(dels[0].body, R"({"name":"tmp-1","host":"","force":true,"revoke-all":false})");
  EXPECT_EQ(dels[1].body, R"({"name":"","host":"h","force":false,"revoke-all":true})");
}

}  // namespace
}  // namespace morvelin::e2e

namespace morvelin::e2e {
namespace {

// The hidden item-only create: hidden from help, runs when named, and the
// description wins over the older --metadata.
TEST_F(DynamicSecretManagement, CreateDynamicSecretMakesTheItemAlone) {
  EXPECT_EQ(Run({"--help"}).out.find("create-dynamic-secret"), std::string::npos);
  auto r = Run({"create-dynamic-secret", "-n", "/ds/new", "-m", "old words", "--description", "new words", "-t", "a"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "A new dynamic secret was successfully created\n"
            "You need to create a dynamic-secret-producer: "
            "https://docs.morvelin.io/docs/dynamic-secrets-through-the-gateway\n");
  auto d = Run({"describe-item", "--name", "/ds/new", "--json"});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  auto fields = JsonTexts(d.out);
  EXPECT_EQ(fields["item_type"], "DYNAMIC_SECRET") << d.out;
  EXPECT_EQ(fields["item_metadata"], "new words") << d.out;

  auto meta = Run({"create-dynamic-secret", "-n", "/ds/meta", "-m", "only metadata"});
  ASSERT_EQ(meta.exitCode, 0) << meta.err;
  EXPECT_EQ(JsonTexts(Run({"describe-item", "--name", "/ds/meta", "--json"}).out)["item_metadata"], "only metadata");

  auto bad = Run({"create-dynamic-secret", "-n", "/ds/bad", "--delete-protection", "maybe"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("invalid delete-protection. Valid options [true, false]"), std::string::npos) << bad.err;
  EXPECT_NE(Run({"describe-item", "--name", "/ds/bad"}).exitCode, 0) << "a refused create made the item";
}

// A failing filter of a producer's settings names the record read by its
// size: the keys it holds reach no message, in either command.
TEST_F(DynamicSecretManagement, AFailingFilterOfAProducersSettingsNeverQuotesThem) {
  const std::string marker = "SECRET-MARKER-b27e5c18";
  gw_->Server().Route("GET", "/config/ds_producer/*",
                      fake::Reply::Json(200, R"({"dynamic_secret_name":"/db/ds","dynamic_secret_type":"mysql",)"
                                             R"("db_pwd":")" + marker + R"(","db_private_key":")" + marker +
                                             R"(","gcp_service_account_key":")" + marker + R"("})"));
  const std::string encoded = urlx::Base64StdEncode(marker);
  for (const std::vector<std::string>& get :
       {std::vector<std::string>{"dynamic-secret", "get", "-n", "/db/ds"},
        std::vector<std::string>{"gateway-get-producer", "-n", "/db/ds"}}) {
    SCOPED_TRACE(get[0]);
    auto shown = Run(Cmd(get, {}));
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    ASSERT_TRUE(shown.out.find(marker) != std::string::npos || shown.out.find(encoded) != std::string::npos)
        << "the settings hold no key: " << shown.out;
    auto r = Run(Cmd(get, {"--jq-expression", "keys | tostring | tonumber"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find(marker), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(encoded), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.starts_with("error parse data value for jq format, data: the record read (")) << r.err;
  }
}

}  // namespace
}  // namespace morvelin::e2e
