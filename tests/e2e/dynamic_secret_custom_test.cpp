// The custom webhook dynamic secret through the real binary against the
// fake platform and a fake gateway (plain and over TLS): its own requests
// with the webhook time-out, the replies it refuses, the payload prompt and
// the rotation flags.
#include <chrono>
#include <map>

#include "dynamic_secret_road.h"

namespace morvelin::e2e {
namespace {

constexpr const char* kWarning = "[Warning] Using credentials on the command line interface can be insecure\n";

class CustomKind : public DynamicSecretRoad {
 protected:
  std::vector<std::string> Create(const std::string& name, const std::vector<std::string>& more) {
    return Cmd({"dynamic-secret", "create", "custom", "--name", name, "-c", "https://hook/create", "-r",
                "https://hook/revoke"},
               more);
  }
  AnyMap LastBody() { return Body(gw_->Requests("POST", "/config/ds_producer").back()); }
};

TEST_F(CustomKind, SendsItsDefinitionWithTheWebhookSettings) {
  // A time-out below 1 is sent as 60; the payload flag warns; the name goes
  // out as given, spaces and all.
  auto r = Run(Create("/c/ my hook ", {"--timeout-sec", "0", "--payload", "p-flag", "--rotate-sync-url",
                                       "https://hook/rotate", "--admin-rotation-interval-days", "7",
                                       "--admin_rotation_interval_days", "3", "--enable_admin_rotation"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(std::string(kWarning) + "Dynamic secret /c/ my hook  successfully created\n"))
      << r.out;
  EXPECT_EQ(NonZero(LastBody()),
            R"({"admin_rotation_interval_days":7,"create_sync_url":"https://hook/create",)"
            R"("dynamic_secret_name":"/c/ my hook ","dynamic_secret_type":"custom","enable_admin_rotation":true,)"
            R"("payload":"p-flag","revoke_sync_url":"https://hook/revoke","rotate_sync_url":"https://hook/rotate",)"
            R"("timeout_seconds":60,"user_ttl":"60m"})");

  // The older switch alone does nothing: the newer one holds its default.
  auto bc = Run(Create("/c/bc", {"--payload", "p", "--enable_admin_rotation-bc", "--admin_rotation_interval_days",
                                 "3"}));
  ASSERT_EQ(bc.exitCode, 0) << bc.err;
  EXPECT_EQ(Text(LastBody(), "enable_admin_rotation"), "<absent>");
  EXPECT_EQ(Text(LastBody(), "admin_rotation_interval_days"), "3");

  auto nine = Run(Create("/c/nine", {"--payload", "p", "--timeout-sec", "9"}));
  ASSERT_EQ(nine.exitCode, 0) << nine.err;
  EXPECT_EQ(Text(LastBody(), "timeout_seconds"), "9");

  // One trailing "/" of the gateway URL goes; the flat create answers under
  // "producer_details".
  auto flat = Run({"gateway-create-producer-custom", "--name", "/c/flat", "-c", "h1", "-r", "h2", "--payload", "p",
                   "-u", gw_->BaseUrl() + "/", "--json"});
  ASSERT_EQ(flat.exitCode, 0) << flat.err;
  EXPECT_NE(flat.out.find("\"producer_details\""), std::string::npos) << flat.out;
  EXPECT_EQ(gw_->Requests("POST", "/config/ds_producer").size(), 4u);
}

TEST_F(CustomKind, BadInputFailsBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases{
      {Create("/c/x", {"--payload", "p", "--user-ttl", "1d"}), "invalid user ttl [1d]. error: "},
      {Cmd({"dynamic-secret", "create", "custom", "--name", "/c/x", "-c", "", "-r", "r"}, {}),
       "create-sync-url is required"},
      {Cmd({"dynamic-secret", "create", "custom", "--name", "/c/x", "-c", "c", "-r", ""}, {}),
       "revoke-sync-url is required"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(Sent(), 0u);
}

TEST_F(CustomKind, RepliesItRefuses) {
  // A create answered 200 instead of 201.
  gw_->Server().Route("POST", "/config/ds_producer", fake::Reply::Json(200, R"({"note":"not created"})"));
  auto ok200 = Run(Create("/c/x", {"--payload", "p"}));
  EXPECT_EQ(ok200.exitCode, 1);
  EXPECT_NE(ok200.err.find(
                R"(failed to create custom dynamic secret: config ds producer failed (200): {"note":"not created"})"),
            std::string::npos)
      << ok200.err;

  // A gateway slower than the webhook time-out: the command gives up at the
  // time-out, without waiting for the reply.
  fake::Reply slow = fake::Reply::Json(201, R"({"dynamic_secret_id":5})");
  slow.delay = std::chrono::seconds(60);  // its wait ends when the command gives up
  gw_->Server().Route("POST", "/config/ds_producer", slow);
  const auto start = std::chrono::steady_clock::now();
  auto late = Run({"gateway-create-producer-custom", "--name", "/c/y", "-c", "h1", "-r", "h2", "--payload", "p",
                   "--timeout-sec", "5", "-u", gw_->BaseUrl()});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(late.exitCode, 1);
  EXPECT_NE(late.err.find("failed to create custom producer: config ds producer failed: "), std::string::npos)
      << late.err;
  EXPECT_GE(took, std::chrono::seconds(4));
  EXPECT_LT(took, std::chrono::seconds(30));

  // An update of a name the platform does not know.
  auto missing = Run(Cmd({"dynamic-secret", "update", "custom", "--name", "/c/none", "-c", "h1", "-r", "h2",
                          "--payload", "p"},
                         {}));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("failed to update custom dynamic secret: failed to get dynamic secret: "),
            std::string::npos)
      << missing.err;
  EXPECT_EQ(gw_->Requests("PUT").size(), 0u);
}

TEST_F(CustomKind, UpdatesTheDescribedItemAndChecksItsCustomFields) {
  auto u = Run(Cmd({"gateway-update-producer-custom", "--name", "/db/ds", "-c", "h1", "-r", "h2", "--payload", "p"},
                   {}));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  auto puts = gw_->Requests("PUT");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_TRUE(puts[0].path.starts_with("/config/ds_producer/")) << puts[0].path;
  EXPECT_EQ(Text(Body(puts[0]), "item_custom_fields_details"), "<absent>");
  // Given custom fields are checked against the account's definitions (this
  // account has none) instead of being dropped.
  auto fields = Run(Cmd({"dynamic-secret", "update", "custom", "--name", "/db/ds", "-c", "h1", "-r", "h2",
                         "--payload", "p", "--item-custom-fields", "owner=team-a"},
                        {}));
  EXPECT_EQ(fields.exitCode, 1) << fields.out;
  EXPECT_EQ(gw_->Requests("PUT").size(), 1u);
}

// The account defines two custom fields of dynamic secrets, one required;
// /db/ds has none yet and /db/ds-fields has both.
class CustomKindFields : public CustomKind {
 protected:
  CustomKindFields() {
    seed_ = R"([{"kind":"item","name":"/db/ds","item_type":"DYNAMIC_SECRET"},
                {"kind":"item","name":"/db/ds-fields","item_type":"DYNAMIC_SECRET",
                 "item_custom_fields_details":[
                   {"id":1,"field_id":7,"name":"owner","value":"team-a","required":true},
                   {"id":2,"field_id":8,"name":"note","value":"old note","required":false}]}])";
  }
  void SetUp() override {
    CustomKind::SetUp();
    platform_->Account().Server().Route(
        "GET", "/account/custom-fields",
        fake::Reply::Json(
            200, R"([{"id":7,"name":"owner","object":"ITEM","object_type":"DYNAMIC_SECRET","required":true},)"
                 R"({"id":8,"name":"note","object":"ITEM","object_type":"DYNAMIC_SECRET"}])"));
  }
  std::vector<std::string> Update(const std::string& name, const std::vector<std::string>& fields) {
    std::vector<std::string> more{"--payload", "p"};
    for (const auto& f : fields) more.insert(more.end(), {"--item-custom-fields", f});
    return Cmd({"dynamic-secret", "update", "custom", "--name", name, "-c", "h1", "-r", "h2"}, more);
  }
  // The custom fields of the last update, by name, as JSON text.
  std::map<std::string, std::string> SentFields() {
    std::map<std::string, std::string> out;
    auto puts = gw_->Requests("PUT");
    if (puts.empty()) return out;
    auto body = Body(puts.back());
    auto it = body.find("item_custom_fields_details");
    if (it == body.end() || it->second.As<AnyList>() == nullptr) return out;
    for (const auto& f : *it->second.As<AnyList>()) {
      const auto* m = f.As<AnyMap>();
      if (m == nullptr || !m->contains("name") || m->at("name").As<std::string>() == nullptr) continue;
      out[*m->at("name").As<std::string>()] = json::Marshal(f).value_or("?");
    }
    return out;
  }
  std::vector<fake::RecordedRequest> DefinitionReads() {
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : platform_->Account().Server().Requests())
      if (r.method == "GET" && r.path == "/account/custom-fields") out.push_back(r);
    return out;
  }
};

TEST_F(CustomKindFields, AnUpdateSendsTheGivenFieldsWithTheirDefinitions) {
  // The item has none: the account's definitions of dynamic secrets name
  // the fields; an empty value of a field that is not required is sent.
  auto u = Run(Update("/db/ds", {"owner=team-b", "note="}));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(SentFields(), (std::map<std::string, std::string>{
                              {"owner", R"({"field_id":7,"name":"owner","required":true,"value":"team-b"})"},
                              {"note", R"({"field_id":8,"name":"note","required":false})"}}));
  auto reads = DefinitionReads();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].query["object"], std::vector<std::string>{"ITEM"});
  EXPECT_EQ(reads[0].query["object_type"], std::vector<std::string>{"DYNAMIC_SECRET"});
  // The description asked for the item's custom fields.
  bool asked = false;
  for (const auto& r : platform_->Account().Server().Requests()) {
    if (r.path == "/item" && r.query.contains("item_name") &&
        r.query.at("item_name") == std::vector<std::string>{"/db/ds"})
      asked = asked || (r.query.contains("with_custom_fields_details") &&
                        r.query.at("with_custom_fields_details") == std::vector<std::string>{"true"});
  }
  EXPECT_TRUE(asked) << "the item was described without its custom fields";

  // The item's own fields: a field not named keeps its value and goes out
  // again, with its field id; no definitions are read.
  auto kept = Run(Update("/db/ds-fields", {"note=new note"}));
  ASSERT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_EQ(SentFields(),
            (std::map<std::string, std::string>{
                {"owner", R"({"field_id":7,"name":"owner","required":true,"value":"team-a"})"},
                {"note", R"({"field_id":8,"name":"note","required":false,"value":"new note"})"}}));
  EXPECT_EQ(DefinitionReads().size(), 1u);
}

TEST_F(CustomKindFields, FieldsTheDefinitionsRefuseStopTheUpdate) {
  struct Case {
    std::string name;
    std::vector<std::string> fields;
    std::string err;
  };
  const Case cases[] = {
      {"/db/ds", {"note=x"}, "missing required custom field(s): owner"},
      {"/db/ds", {"owner="}, "required custom field 'owner' value cannot be empty"},
      {"/db/ds", {"Owner=x"}, "custom field with name 'Owner' is not available for this item type"},
      {"/db/ds-fields",
       {"colour=red"},
       "custom field with name 'colour' is not available for this item type"},
      {"/db/ds-fields", {"owner="}, "required custom field 'owner' value cannot be empty"},
  };
  for (const auto& c : cases) {
    auto r = Run(Update(c.name, c.fields));
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, "failed to update custom dynamic secret: " + c.err + "\n");
  }
  EXPECT_EQ(gw_->Requests("PUT").size(), 0u);
}

TEST_F(CustomKind, ThePayloadPromptShowsNothingTyped) {
  constexpr const char* kTyped = "Typ3d-Payload-secret";
  auto [out, code] = RunOnTerminal(Create("/c/p", {}), Options(), {{"Secret payload:", std::string(kTyped) + "\n"}});
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out.find(kTyped), std::string::npos) << out;
  EXPECT_EQ(out.find("[Warning]"), std::string::npos) << out;
  EXPECT_EQ(Text(LastBody(), "payload"), "\"" + std::string(kTyped) + "\"");
  // An empty answer stands: the definition goes out without a payload.
  auto [empty, emptyCode] = RunOnTerminal(Create("/c/e", {}), Options(), {{"Secret payload:", "\n"}});
  ASSERT_EQ(emptyCode, 0) << empty;
  EXPECT_EQ(Text(LastBody(), "payload"), "<absent>");
}

// Nobody at a console: the payload is a plain line of the pipe (the question
// on standard error); an input that ends first, or non-interactive mode,
// names the flag.
TEST_F(CustomKind, ThePayloadFromAPipeOrTheFlagItNeeds) {
  auto piped = RunMorvelin(Create("/c/piped", {}), Piped("piped-payload\n"));
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.err, "Secret payload: \n");
  EXPECT_EQ(piped.out.find("piped-payload"), std::string::npos) << piped.out;
  EXPECT_EQ(Text(LastBody(), "payload"), "\"piped-payload\"");

  const size_t sent = gw_->Requests("POST", "/config/ds_producer").size();
  auto closed = RunMorvelin(Create("/c/closed", {}), Piped(""));
  EXPECT_EQ(closed.exitCode, 1);
  EXPECT_EQ(closed.err, "Secret payload: \nmissing value for --payload flag\n");
  auto quiet = Run(Create("/c/quiet", {}));
  EXPECT_EQ(quiet.exitCode, 1);
  EXPECT_EQ(quiet.err, "missing value for --payload flag\n");
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(gw_->Requests("POST", "/config/ds_producer").size(), sent);
}

TEST_F(CustomKind, ReachesAGatewayOverTlsWithTheTrustedCertificate) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki) << pki.error().Message();
  auto tls = fake::FakeGateway::Start({.tls = true, .pki = &*pki});
  ASSERT_NE(tls, nullptr);
  auto o = Options();
  o.env["MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE"] = pki->caCertPath;
  auto r = RunMorvelin({"dynamic-secret", "create", "custom", "--name", "/c/t", "-c", "h1", "-r", "h2", "--payload",
                        "p", "-u", tls->BaseUrl()},
                       o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto sent = tls->Requests("POST", "/config/ds_producer");
  ASSERT_EQ(sent.size(), 1u);
  // Only the authorization entry of the credentials travels.
  EXPECT_TRUE(sent[0].Header("Authorization").starts_with("Bearer ")) << sent[0].Header("Authorization");
  // Without the trusted certificate the gateway's certificate is refused.
  auto untrusted = RunMorvelin({"dynamic-secret", "create", "custom", "--name", "/c/u", "-c", "h1", "-r", "h2",
                                "--payload", "p", "-u", tls->BaseUrl()},
                               Options());
  EXPECT_EQ(untrusted.exitCode, 1);
  EXPECT_NE(untrusted.err.find("config ds producer failed: "), std::string::npos) << untrusted.err;
  EXPECT_EQ(tls->Requests("POST", "/config/ds_producer").size(), 1u);
  tls->Server().Stop();
}

}  // namespace
}  // namespace morvelin::e2e
