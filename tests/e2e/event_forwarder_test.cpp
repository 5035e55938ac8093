// The event-forwarder commands as a user runs them: the real binary against
// the fake platform (gateway clusters, stored forwarders) and a fake gateway
// that takes the create requests. Request bodies are compared with small
// fixtures.
#include <gtest/gtest.h>

#include <fstream>

#include "core/urlx.h"
#include "gateway_road.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::e2e {
namespace {

// Runs the event-forwarder commands and the older flat ones, then checks what they print and what
// they send. Creates are posted to the fake gateway and are read through Creates and LastCreate;
// updates, reads, deletes and gateway listings go to the platform's account service and are read
// through AccountRequests. Both records grow for the length of a test, so refusals are proved by
// an empty list or by a count that has not moved. JSON is passed through Canon on both sides, so
// the layout of the expected text doesn't matter. The tests rely on the seeded gateway cluster and
// on the stored forwarders /wh and /mail.
constexpr const char* kGw1 = "https://gw1.test:8000";

class EventForwarderE2E : public GatewayConfig {
 protected:
  // The seed is set in the constructor because GoogleTest constructs the fixture before it calls
  // SetUp. The cluster_url has to stay equal to kGw1, as that is how a gateway source given by URL
  // becomes gateway:acc-1/p-1/gw1. /wh is stored disabled and with two event types, which the
  // update and get tests depend on.
  EventForwarderE2E() {
    seed_ = R"([{"kind":"gw_cluster","name":"acc-1/p-1/gw1","cluster_url":"https://gw1.test:8000"},)"
            R"({"kind":"noti_forwarder","name":"/wh","noti_forwarder_type":"webhook","is_enabled":false,)"
            R"("event_types":["usage-unused","gateway-inactive"],"paths":["item:/abc"]},)"
            R"({"kind":"noti_forwarder","name":"/mail","noti_forwarder_type":"email","is_enabled":true}])";
  }

  // The create bodies the gateway received.
  std::vector<std::string> Creates() {
    std::vector<std::string> out;
    for (const auto& r : gw_->Requests("POST", "/config/noti_forwarder")) out.push_back(r.body);
    return out;
  }
  std::string LastCreate() {
    auto all = Creates();
    // The placeholder avoids back() on an empty list and turns a create that never arrived into a
    // readable mismatch.
    return all.empty() ? "<none>" : Canon(all.back());
  }
  // The account-service requests of one method and path prefix.
  std::vector<fake::RecordedRequest> AccountRequests(const std::string& method, const std::string& prefix) {
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : platform_->Account().Server().Requests()) {
      // The path is matched by prefix, so "/noti-forwarder" also takes in longer paths such as
      // "/noti-forwarder-secret-access-creds". Use the longer path when counting just those
      // requests. The record's order is kept, and the update tests index into it.
      if (r.method == method && r.path.starts_with(prefix)) out.push_back(r);
    }
    return out;
  }
  std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = home_.path() + "/" + name;
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before a command is given the path.
    std::ofstream(path) << text;
    return path;
  }
  // A create of the kind with the common flags of these tests.
  ProcessResult Create(const std::string& kind, std::vector<std::string> extra) {
    // Extra flags are appended after the common ones. A test that needs a terminal or piped input
    // can't use this helper and spells out the full command line instead.
    std::vector<std::string> args{"event-forwarder", "create", kind, "--name", "/f", "-u", gw_->BaseUrl()};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }
};

std::string B64(const std::string& s) { return urlx::Base64StdEncode(s); }

TEST_F(EventForwarderE2E, WebhookCreateSendsItsRequestAndPrintsTheLine) {
  // Several values are rewritten on the way to the gateway: abc becomes item:/abc, usage becomes
  // usage-unused, bearer-token becomes barer-token, and the base64 token is decoded before it is
  // placed in the details.
  const std::vector<std::string> flags{"--items-event-source-locations", "abc", "--event-types", "usage",
                                       "--runner-type", "immediate", "--url", "https://h/x", "--auth-type",
                                       "bearer-token", "--auth-token", B64("the-token-Jr6Qx2Lb9D")};
  auto r = Create("webhook", flags);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "A new webhook Event Forwarder named /f was successfully created\n");
  const std::string want = Canon(R"({"noti_forwarder_name":"/f","noti_forwarder_type":"webhook",
    "event_types":["usage-unused"],"paths":["item:/abc"],"runner_type":"immediate","timespan_in_seconds":0,
    "noti_forwarder_public_details":{"webhook_noti_forwarder_public_details":{"auth_type":"barer-token",
      "endpoint_url":"https://h/x"}},
    "noti_forwarder_details":{"webhook_noti_forwarder_details":{"token":"the-token-Jr6Qx2Lb9D"}}})");
  EXPECT_EQ(LastCreate(), want);
  // Just the presence of the header is checked, since its value is of no interest to this test.
  EXPECT_FALSE(gw_->Requests("POST", "/config/noti_forwarder").back().Header("Authorization").empty());

  // --json names the forwarder and the id the gateway gave.
  auto j = Create("webhook", [&] {
    // The shared flags are const, so a copy takes the additional --json. The body is compared
    // again below because the output format must not alter what is sent.
    auto f = flags;
    f.push_back("--json");
    return f;
  }());
  ASSERT_EQ(j.exitCode, 0) << j.err;
  EXPECT_EQ(Canon(j.out), Canon(R"({"event_forwarder_name":"/f","event_forwarder_id":1002})"));
  EXPECT_EQ(LastCreate(), want);
  EXPECT_EQ(j.out.find("the-token-Jr6Qx2Lb9D"), std::string::npos);
}

TEST_F(EventForwarderE2E, SourcesOfEachKindComeOutInOrderWithTheirPrefixes) {
  auto r = Create("slack", {"--url", "https://hooks.test/s", "--items-event-source-locations", "abc",
                            "--items-event-source-locations", "/x/*", "--targets-event-source-locations", "t",
                            "--auth-methods-event-source-locations", "/am", "--gateways-event-source-locations",
                            kGw1, "--event-types", "rotation-usage", "--event-types",
                            "certificate-scanning-success", "--event-types", "usage-unused"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto listed = AccountRequests("GET", "/gw-list");
  // One listing serves the whole command, and it asks for the gateways with the action
  // notify_status_change.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].query["gw_action"], std::vector<std::string>{"notify_status_change"});
  // Event types keep the order of their flags, and rotation-usage is sent as usage-unrotated. The
  // Slack URL is placed in the secret details, which leaves the public member an empty object.
  EXPECT_EQ(LastCreate(),
            Canon(R"({"noti_forwarder_name":"/f","noti_forwarder_type":"slack",
    "event_types":["usage-unrotated","certificate-scanning-success","usage-unused"],
    "paths":["item:/abc","item:/x/*","target:/t","auth_method:/am","gateway:acc-1/p-1/gw1"],
    "runner_type":"immediate","timespan_in_seconds":0,
    "noti_forwarder_public_details":{"slack_noti_forwarder_public_details":{}},
    "noti_forwarder_details":{"slack_noti_forwarder_details":{"endpoint_url":"https://hooks.test/s"}}})"));
}

TEST_F(EventForwarderE2E, BadSourcesAndEventTypesFailBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> flags;
    // Gateway URLs are compared exactly, so one more slash at the end of kGw1 finds no cluster.
    // --every counts hours, which makes 0.0001 equal to 0.36 seconds and so less than the one
    // second required. --every=-2 is written as one word so that the minus sign can't be read as
    // the start of another flag.
    std::string err;
  } cases[] = {
      {{"--gateways-event-source-locations", std::string(kGw1) + "/", "--event-types", "usage"},
       "can't set soruce https://gw1.test:8000/. please check cluster existenace, permissions or configuration"},
      {{"--event-types", "usage", "--event-types", "Bogus-Type", "--event-types", "gateway-inactive"},
       "Bogus-Type is not a valid event type"},
      {{"--items-event-source-locations", "abc"}, "forwarder events not specified"},
      {{"--event-types", "usage", "--runner-type", "immediate", "--every", "2"},
       "--every only avaliable to periodic runner types"},
      {{"--event-types", "usage", "--runner-type", "periodic", "--every", "30m"}, "30m is not a valid duration"},
      {{"--event-types", "usage", "--runner-type", "periodic", "--every=-2"},
       "invalid --every -2: a periodic runner needs a period of at least one second"},
      {{"--event-types", "usage", "--runner-type", "periodic", "--every", "0"},
       "invalid --every 0: a periodic runner needs a period of at least one second"},
      {{"--event-types", "usage", "--runner-type", "periodic", "--every", "0.0001"},
       "invalid --every 0.0001: a periodic runner needs a period of at least one second"},
  };
  for (const auto& c : cases) {
    auto flags = c.flags;
    // A valid URL is added to every row, so that the run fails for the row's own reason and not
    // for a missing URL.
    flags.insert(flags.end(), {"--url", "https://hooks.test/s"});
    auto r = Create("slack", flags);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_TRUE(Creates().empty());
}

TEST_F(EventForwarderE2E, TheGatewaysAreListedEvenWithoutAGatewaySource) {
  // The command names no gateway source, so this failing reply can matter only if the listing is
  // made regardless. A create of this form therefore depends on the listing even when it has no
  // use for the result.
  platform_->Account().SetHandler("ListGateways", [](const fake::RecordedRequest&) {
    return fake::Reply::Json(500, R"({"error":"InternalError","message":"listing is down"})");
  });
  auto r = Create("teams", {"--url", "https://teams.test/w", "--event-types", "usage"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("failed to list gws: "), std::string::npos) << r.err;
  EXPECT_TRUE(Creates().empty());
}

TEST_F(EventForwarderE2E, PeriodicRunnerSendsWholeSeconds) {
  // 1.5 hours times 3600 gives the 5400 seconds expected below. With no sources given, the body
  // has no paths member at all, not an empty list.
  auto r = Create("teams", {"--url", "https://teams.test/w", "--event-types", "usage", "--runner-type", "periodic",
                            "--every", "1.5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LastCreate(), Canon(R"({"noti_forwarder_name":"/f","noti_forwarder_type":"teams",
    "event_types":["usage-unused"],"runner_type":"periodic","timespan_in_seconds":5400,
    "noti_forwarder_public_details":{"teams_noti_forwarder_public_details":{}},
    "noti_forwarder_details":{"teams_noti_forwarder_details":{"webhook_url":"https://teams.test/w"}}})"));
}

TEST_F(EventForwarderE2E, APeriodicRunnerWithoutEveryIsAskedAtTheConsole) {
  auto [out, code] = RunOnTerminal({"event-forwarder", "create", "teams", "--name", "/f", "-u", gw_->BaseUrl(),
                                    "--url", "https://teams.test/w", "--event-types", "usage", "--runner-type",
                                    "periodic"},
                                   Options(), {{"Every:", "2\n"}});
  // The answer 2 is read as hours, just like the flag, and gives 7200 seconds.
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(LastCreate().find(R"("timespan_in_seconds":7200)"), std::string::npos) << LastCreate();
}

TEST_F(EventForwarderE2E, WebhookAuthenticationKinds) {
  // The key and its certificate are made at run time, so no fixture can expire. The PEM texts are
  // kept because the expected secret members have to contain them unchanged.
  auto key = pki_testing::NewRsaKey(2048);
  const std::string keyPem = key.PrivatePem();
  const std::string certPem = pki_testing::MakeCert(key, {}).Pem();
  const std::string keyFile = WriteFile("client.key", keyPem);
  const std::string certFile = WriteFile("server.pem", certPem);
  const std::string notPem = WriteFile("plain.txt", "no block here\n");
  // In the row where the key file wins, the key data is deliberately not a key: had it been used,
  // the run would have failed. The row for a key that is not RSA passes the certificate as the
  // key, so its base64 is valid and the refusal comes from the key check.
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::string pub;     // the webhook public member, "" when the run fails
    std::string secret;  // the webhook secret member
    std::string err;
  } cases[] = {
      {"user-pass",
       {"--username", "u1", "--password", "p1-Tz5Mk9Wd3H"},
       R"({"auth_type":"user-pass","endpoint_url":"https://h/x","username":"u1"})",
       R"({"password":"p1-Tz5Mk9Wd3H"})",
       ""},
      {"barer-token as stored",
       {"--auth-type", "barer-token", "--auth-token", B64("t2")},
       R"({"auth_type":"barer-token","endpoint_url":"https://h/x"})",
       R"({"token":"t2"})",
       ""},
      {"certificate, the key file wins over the data",
       {"--auth-type", "certificate", "--client-cert-data", B64(certPem), "--private-key-file-name", keyFile,
        "--private-key-data", B64("not a key")},
       R"({"auth_type":"certificate","endpoint_url":"https://h/x"})",
       "{\"certificate\":" + json::Marshal(Any::Of(certPem)).value() +
           ",\"private_key\":" + json::Marshal(Any::Of(keyPem)).value() + "}",
       ""},
      {"server certificate file",
       {"--server-certificates-file-name", certFile, "--username", "u1", "--password", "p1-Tz5Mk9Wd3H"},
       R"({"auth_type":"user-pass","endpoint_url":"https://h/x","username":"u1"})",
       "{\"server_certificate\":" + json::Marshal(Any::Of(certPem)).value() + ",\"password\":\"p1-Tz5Mk9Wd3H\"}",
       ""},
      {"server certificate file without a PEM block",
       {"--server-certificates-file-name", notPem, "--username", "u1", "--password", "p1-Tz5Mk9Wd3H"},
       "",
       "",
       "PEM"},
      {"certificate without one", {"--auth-type", "certificate"}, "", "",
       "no certificate file name provided or certificate Data"},
      {"certificate without a key",
       {"--auth-type", "certificate", "--client-cert-data", B64(certPem)},
       "",
       "",
       "either private-key-file-name or private-key-data must be provided"},
      {"a key that is not RSA",
       {"--auth-type", "certificate", "--client-cert-data", B64(certPem), "--private-key-data", B64(certPem)},
       "",
       "",
       "invalid private key: "},
      {"a token that is not base64",
       {"--auth-type", "bearer-token", "--auth-token", "%%%"},
       "",
       "",
       "failed to decode base64 auth-token, error: "},
      {"an unknown type", {"--auth-type", "oauth"}, "", "", "invalid authentication type for Webhook: oauth"},
  };
  for (const auto& c : cases) {
    // Rows that succeed add a create, so a refused row is compared with the count just before it.
    const size_t before = Creates().size();
    auto flags = c.flags;
    flags.insert(flags.end(), {"--url", "https://h/x", "--event-types", "usage"});
    auto r = Create("webhook", flags);
    // An empty public member marks a row that must fail; such a row has no body to inspect, so the
    // loop moves on.
    if (c.pub.empty()) {
      EXPECT_EQ(r.exitCode, 1) << c.name;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
      EXPECT_EQ(Creates().size(), before) << c.name;
      continue;
    }
    ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    auto body = Obj(Creates().back());
    // Str gives a nested object back as JSON text, so each level has to go through Obj again
    // before its members can be read.
    auto pub = Obj(Str(Obj(Str(body, "noti_forwarder_public_details")), "webhook_noti_forwarder_public_details"));
    auto sec = Obj(Str(Obj(Str(body, "noti_forwarder_details")), "webhook_noti_forwarder_details"));
    // The public and the secret member are each compared whole, so a password or token that
    // strayed into the public part would fail the test.
    EXPECT_EQ(Canon(json::Marshal(Any::Of(pub)).value()), Canon(c.pub)) << c.name;
    EXPECT_EQ(Canon(json::Marshal(Any::Of(sec)).value()), Canon(c.secret)) << c.name;
    // Some of these rows pass --password on the command line, yet the webhook kind prints no
    // warning, unlike servicenow with --admin-pwd.
    EXPECT_EQ(r.out.find("[Warning]"), std::string::npos) << c.name;
  }
}

TEST_F(EventForwarderE2E, WebhookAsksForTheMissingPassword) {
  // The username is given and the password is not, so a single question is expected. The
  // transcript must not contain the typed reply, while the create body must.
  auto [out, code] = RunOnTerminal({"event-forwarder", "create", "webhook", "--name", "/f", "-u", gw_->BaseUrl(),
                                    "--url", "https://h/x", "--event-types", "usage", "--username", "u1"},
                                   Options(), {{"Password:", "typed-pw-Rc7Hm2Xq5L\n"}});
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(LastCreate().find(R"("password":"typed-pw-Rc7Hm2Xq5L")"), std::string::npos);
  EXPECT_EQ(out.find("typed-pw-Rc7Hm2Xq5L"), std::string::npos);
}

// Nobody at a console: "Username:" and "Password:" are read as plain lines
// (the questions on standard error); an input that ends first, or
// non-interactive mode, names the flag.
TEST_F(EventForwarderE2E, WebhookUserFromAPipeOrTheFlagItNeeds) {
  const std::vector<std::string> args{"event-forwarder", "create", "webhook", "--name", "/f",  "-u",
                                      gw_->BaseUrl(),    "--url",  "https://h/x", "--event-types", "usage"};
  auto piped = RunMorvelin(args, Piped("piped-user-Kc4Rw9Hn2X\npiped-pw-Dz7Tm3Vq6L\n"));
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  // The whole of standard error is compared: the two questions, each ending its line, and nothing
  // else. Neither answer may turn up on standard output.
  EXPECT_EQ(piped.err, "Username: \nPassword: \n");
  EXPECT_EQ(piped.out.find("piped-user-Kc4Rw9Hn2X"), std::string::npos) << piped.out;
  EXPECT_EQ(piped.out.find("piped-pw-Dz7Tm3Vq6L"), std::string::npos) << piped.out;
  EXPECT_NE(LastCreate().find(R"("username":"piped-user-Kc4Rw9Hn2X")"), std::string::npos) << LastCreate();
  EXPECT_NE(LastCreate().find(R"("password":"piped-pw-Dz7Tm3Vq6L")"), std::string::npos) << LastCreate();

  const size_t sent = Creates().size();
  struct Case {
    std::string input, err;
    // The first input ends before the username and the second one after it, so each names a
    // different flag. In the third row a line is available but no question is printed, because
    // non-interactive mode refuses before asking.
    bool nonInteractive;
  } cases[] = {
      {"", "Username: \nmissing value for --username flag\n", false},
      {"only-user\n", "Username: \nPassword: \nmissing value for --password flag\n", false},
      {"never-read\n", "missing value for --username flag\n", true},
  };
  for (const auto& c : cases) {
    auto o = Piped(c.input);
    if (c.nonInteractive) o.env["MORVELIN_CLI_NON_INTERACTIVE"] = "true";
    auto r = RunMorvelin(args, o);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << c.err;
  }
  EXPECT_EQ(Creates().size(), sent);
}

// A Slack or Teams webhook URL is a secret: a refused one is not shown.
TEST_F(EventForwarderE2E, SlackAndTeamsUrls) {
  // The IPv6 bracket is never closed, so the URL can't be parsed, while its path still holds a
  // recognisable secret. An error that quoted the URL would be caught by the search for that part.
  const std::string secretUrl = "http://[::1/services/T0SECRET-Vk3Hw8Pz5J";
  for (const std::string kind : {"slack", "teams"}) {
    auto bad = Create(kind, {"--url", secretUrl, "--event-types", "usage"});
    EXPECT_EQ(bad.exitCode, 1) << kind;
    EXPECT_NE(bad.err.find("invalid URL provided: "), std::string::npos) << bad.err;
    EXPECT_EQ(bad.err.find("T0SECRET-Vk3Hw8Pz5J"), std::string::npos) << bad.err;
  }
  EXPECT_TRUE(Creates().empty());
}

TEST_F(EventForwarderE2E, EmailRecipientsAndItsChecks) {
  // The recipients are split at the comma alone, so the space after it stays part of the second
  // address in the body. The flag text true arrives as a JSON boolean, and an e-mail forwarder has
  // no secret details member.
  auto r = Create("email", {"--email-to", "a@x.test, b@y.test", "--override-url", "https://gw.test/ui",
                            "--include-error", "true", "--event-types", "gateway-inactive"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LastCreate(), Canon(R"({"noti_forwarder_name":"/f","noti_forwarder_type":"email",
    "event_types":["gateway-inactive"],"runner_type":"immediate","timespan_in_seconds":0,
    "noti_forwarder_public_details":{"email_noti_forwarder_public_details":{
      "to_emails":[{"to_email":"a@x.test","to_name":""},{"to_email":" b@y.test","to_name":""}],
      "override_url":"https://gw.test/ui","include_error":true}}})"));

  // The create above was accepted, so the refusals are measured from here: yes is not taken as a
  // boolean, and gw.test is refused as an override URL because it has no scheme.
  const size_t sent = Creates().size();
  auto yes = Create("email", {"--email-to", "a@x.test", "--include-error", "yes", "--event-types", "usage"});
  EXPECT_EQ(yes.exitCode, 1);
  EXPECT_NE(yes.err.find("yes"), std::string::npos) << yes.err;
  auto uri = Create("email", {"--email-to", "a@x.test", "--override-url", "gw.test", "--event-types", "usage"});
  EXPECT_EQ(uri.exitCode, 1);
  EXPECT_NE(uri.err.find("invalid override URL: "), std::string::npos) << uri.err;
  EXPECT_EQ(Creates().size(), sent);
}

TEST_F(EventForwarderE2E, ServiceNowUserPassAndJwt) {
  // No --auth-type is given, and the body shows user-pass as the default. The admin name goes into
  // the public details and the password into the secret ones. The warning appears because the
  // password came from a flag, and it must not repeat the value.
  auto pw = Create("servicenow", {"--host", "sn.test", "--admin-name", "admin", "--admin-pwd", "s3cret-Yn2Fq8Vb5G",
                                  "--client-id", "cid", "--event-types", "usage"});
  ASSERT_EQ(pw.exitCode, 0) << pw.err;
  EXPECT_NE(pw.out.find("[Warning] Using credentials on the command line interface can be insecure"),
            std::string::npos)
      << pw.out;
  EXPECT_NE(pw.out.find("A new servicenow Event Forwarder named /f was successfully created"), std::string::npos);
  EXPECT_EQ(pw.out.find("s3cret-Yn2Fq8Vb5G"), std::string::npos);
  EXPECT_EQ(LastCreate(), Canon(R"({"noti_forwarder_name":"/f","noti_forwarder_type":"servicenow",
    "event_types":["usage-unused"],"runner_type":"immediate","timespan_in_seconds":0,
    "noti_forwarder_public_details":{"service_now_noti_forwarder_public_details":{"endpoint":"sn.test",
      "auth_type":"user-pass","username":"admin","client_id":"cid"}},
    "noti_forwarder_details":{"service_now_noti_forwarder_details":{"password":"s3cret-Yn2Fq8Vb5G"}}})"));

  // jwt values are never asked for.
  auto noId = Create("servicenow", {"--host", "sn.test", "--auth-type", "jwt", "--event-types", "usage"});
  EXPECT_EQ(noId.exitCode, 1);
  EXPECT_NE(noId.err.find("missing required parameter - client-id"), std::string::npos) << noId.err;

  // The file holds plain PEM, and the command encodes it: the body carries the base64 of the
  // complete file text. The client secret is passed by flag here, yet no warning is expected.
  const std::string keyPem = pki_testing::NewRsaKey(2048).PrivatePem();
  const std::string keyFile = WriteFile("app.key", keyPem);
  auto jwt = Create("servicenow", {"--host", "sn.test", "--auth-type", "jwt", "--client-id", "cid", "--user-email",
                                   "u@sn.test", "--client-secret", "cs", "--app-private-key-file-path", keyFile,
                                   "--event-types", "usage"});
  ASSERT_EQ(jwt.exitCode, 0) << jwt.err;
  EXPECT_EQ(jwt.out.find("[Warning]"), std::string::npos);
  auto body = Obj(Creates().back());
  auto sec = Obj(Str(Obj(Str(body, "noti_forwarder_details")), "service_now_noti_forwarder_details"));
  EXPECT_EQ(Str(sec, "app_private_key_pem_base64"), B64(keyPem));
  EXPECT_EQ(Str(sec, "client_secret"), "cs");

  // The base64 itself is valid, so decoding succeeds and the refusal comes from the check of the
  // decoded key.
  auto badKey = Create("servicenow", {"--host", "sn.test", "--auth-type", "jwt", "--client-id", "cid",
                                      "--user-email", "u@sn.test", "--client-secret", "cs",
                                      "--app-private-key-base64", B64("nope"), "--event-types", "usage"});
  EXPECT_EQ(badKey.exitCode, 1);
  EXPECT_NE(badKey.err.find("invalid app private key: "), std::string::npos) << badKey.err;
}

TEST_F(EventForwarderE2E, ServiceNowPasswordTypedAtThePromptGivesNoWarning) {
  auto [out, code] = RunOnTerminal({"event-forwarder", "create", "servicenow", "--name", "/f", "-u",
                                    gw_->BaseUrl(), "--host", "sn.test", "--admin-name", "admin", "--event-types",
                                    "usage"},
                                   Options(), {{"Admin Password:", "typed\n"}});
  // The same password setting given with --admin-pwd does print the warning, so it depends on
  // where the value came from and not on the authentication type.
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("[Warning]"), std::string::npos) << out;
  EXPECT_NE(LastCreate().find(R"("password":"typed")"), std::string::npos);
}

// ---- update, get, delete -------------------------------------------------------------

TEST_F(EventForwarderE2E, AnUpdateOfAnotherKindChangesNothing) {
  // /wh is stored as a webhook. The absence of any PUT shows that the stored type is compared
  // before the first change is made.
  auto r = Run({"event-forwarder", "update", "slack", "--name", "/wh", "--url", "https://hooks.test/s",
                "--event-types", "usage", "-u", gw_->BaseUrl()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("the requested forwarder type is not slack type"), std::string::npos) << r.err;
  EXPECT_TRUE(AccountRequests("PUT", "/noti-forwarder").empty());
}

TEST_F(EventForwarderE2E, AnUpdateKeepsTheEnabledStateUnlessGiven) {
  struct Case {
    std::vector<std::string> flags;
    std::string sentEnable;  // "is_enabled" of the first update, "<absent>" when not sent
    std::string err;
  } cases[] = {
      {{}, "<absent>", ""},
      {{"--enable", "false"}, "false", ""},
      {{"--enable", "true"}, "true", ""},
      {{"--enable", "maybe"}, "", "invalid boolean value for enable param. please select one of the following: true/false"},
      {{"--keep-prev-version", "maybe"}, "", "invalid keep-prev-version. Valid options [true, false]"},
      {{"--auth-type", "oauth"}, "", "invalid authentication type for Webhook: oauth"},
  };
  for (const auto& c : cases) {
    const size_t before = AccountRequests("PUT", "/noti-forwarder").size();
    std::vector<std::string> args{"event-forwarder", "update", "webhook", "--name", "/wh", "--url", "https://h/x",
                                  "--username", "u1", "--password", "p1-Tz5Mk9Wd3H", "--event-types", "usage",
                                  "-u", gw_->BaseUrl()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    auto puts = AccountRequests("PUT", "/noti-forwarder");
    if (!c.err.empty()) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      EXPECT_EQ(puts.size(), before);
      continue;
    }
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Event Forwarder /wh was successfully updated\n");
    // A successful update is two PUTs. The first carries the settings, with is_enabled among them,
    // and the second the secret details, so puts[before] is the first request of this row.
    ASSERT_EQ(puts.size(), before + 2);
    EXPECT_EQ(Str(Obj(puts[before].body), "is_enabled"), c.sentEnable);
    EXPECT_EQ(puts[before].body.find("p1-Tz5Mk9Wd3H"), std::string::npos) << "the password goes only with the details";
  }
}

TEST_F(EventForwarderE2E, ARenameStoresTheSecretSettingsUnderTheNewName) {
  auto r = Run({"event-forwarder", "update", "webhook", "--name", "/wh", "--new-name", "/renamed", "--url",
                "https://h/x", "--username", "u1", "--password", "p1-Tz5Mk9Wd3H", "--event-types", "usage", "-u",
                gw_->BaseUrl()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Event Forwarder /wh was successfully updated\n");
  auto puts = AccountRequests("PUT", "/noti-forwarder");
  ASSERT_EQ(puts.size(), 2u);
  // The order matters in a rename. The first PUT is addressed to /wh and carries the new name;
  // once it has been applied, the details have to be addressed to /renamed. The printed line still
  // uses the old name.
  EXPECT_EQ(puts[0].query["noti_forwarder_name"], std::vector<std::string>{"/wh"});
  EXPECT_EQ(Str(Obj(puts[0].body), "new_noti_forwarder_name"), "/renamed");
  EXPECT_EQ(puts[1].query["noti_forwarder_name"], std::vector<std::string>{"/renamed"});

  // The new name reads back with its secret settings decrypted.
  auto got = Run({"event-forwarder", "get", "--name", "/renamed"});
  ASSERT_EQ(got.exitCode, 0) << got.err;
  auto shown = Obj(got.out);
  EXPECT_EQ(Canon(Str(shown, "event_forwarder_details")),
            Canon(R"({"webhook_noti_forwarder_details":{"password":"p1-Tz5Mk9Wd3H"}})"));
}

TEST_F(EventForwarderE2E, EmailUpdateHasNoGatewayUrlAndSendsNoSecretSettings) {
  // The same command is run with and without -u, so the flag alone accounts for the refusal.
  auto withUrl = Run({"event-forwarder", "update", "email", "--name", "/mail", "--email-to", "a@x.test",
                      "--event-types", "usage", "-u", gw_->BaseUrl()});
  EXPECT_EQ(withUrl.exitCode, 1);
  auto r = Run({"event-forwarder", "update", "email", "--name", "/mail", "--email-to", "a@x.test",
                "--event-types", "usage"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto puts = AccountRequests("PUT", "/noti-forwarder");
  ASSERT_EQ(puts.size(), 2u);
  // Options that were not given are left out: the body has neither override_url nor include_error,
  // and the empty to_name is still sent.
  EXPECT_EQ(Canon(Str(Obj(puts[0].body), "public_details")),
            Canon(R"({"email_noti_forwarder_public_details":{"to_emails":[{"to_email":"a@x.test","to_name":""}]}})"));
}

TEST_F(EventForwarderE2E, AFailedDetailsUpdateLeavesTheFirstApplied) {
  // The upload credentials are needed for the second half of the update, after the settings have
  // been sent. Their failure therefore ends the run with one PUT made, and exit code 1 does not
  // mean that nothing was changed.
  platform_->Account().SetHandler("GetUploadNotiForwarderCredentials", [](const fake::RecordedRequest&) {
    return fake::Reply::Json(500, R"({"error":"InternalError","message":"no creds today"})");
  });
  auto r = Run({"event-forwarder", "update", "webhook", "--name", "/wh", "--url", "https://h/x", "--username",
                "u1", "--password", "p1-Tz5Mk9Wd3H", "--event-types", "gateway-inactive", "-u", gw_->BaseUrl()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("failed to update event forwarder details: "), std::string::npos) << r.err;
  EXPECT_EQ(AccountRequests("PUT", "/noti-forwarder").size(), 1u);
  auto got = Run({"event-forwarder", "get", "--name", "/wh"});
  ASSERT_EQ(got.exitCode, 0) << got.err;
  EXPECT_NE(got.out.find("gateway-inactive"), std::string::npos) << got.out;
}

TEST_F(EventForwarderE2E, GetShowsCommandLineNamesAndSurvivesAnUnreadableSecret) {
  // Failing to read the secret settings is not fatal to get: the command still exits with 0 and
  // leaves event_forwarder_details out of its output.
  platform_->Account().SetHandler("GetNotiForwarderSecretAccessCredentials", [](const fake::RecordedRequest&) {
    return fake::Reply::Json(500, R"({"error":"InternalError","message":"cannot read"})");
  });
  auto r = Run({"event-forwarder", "get", "--name", "/wh"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto shown = Obj(r.out);
  auto fw = Obj(Str(shown, "event_forwarder"));
  // The stored names are turned back into the ones the flags accept: usage-unused is shown as
  // usage, while gateway-inactive is the same in both forms.
  EXPECT_EQ(Str(fw, "event_types"), R"(["usage","gateway-inactive"])");
  EXPECT_EQ(Str(shown, "event_forwarder_details"), "<absent>");
  // Exactly one request means the failed read is not retried. The count is still one after the
  // e-mail forwarder below, so that kind makes no such request.
  EXPECT_EQ(AccountRequests("GET", "/noti-forwarder-secret-access-creds").size(), 1u);

  // An e-mail forwarder is not asked for secret settings.
  auto mail = Run({"event-forwarder", "get", "--name", "/mail"});
  ASSERT_EQ(mail.exitCode, 0) << mail.err;
  EXPECT_EQ(AccountRequests("GET", "/noti-forwarder-secret-access-creds").size(), 1u);
}

TEST_F(EventForwarderE2E, DeleteAndItsRefusal) {
  auto r = Run({"event-forwarder", "delete", "--name", "/wh"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Event Forwarder /wh was successfully deleted\n");
  // The refusal is installed only after the first delete, which needs the platform's normal
  // handler to succeed.
  platform_->Account().SetHandler("DeleteNotiForwarder", [](const fake::RecordedRequest&) {
    return fake::Reply::Json(403, R"({"error":"Forbidden","message":"not yours"})");
  });
  auto refused = Run({"event-forwarder", "delete", "--name", "/mail"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("failed to delete event forwarder: "), std::string::npos) << refused.err;
}

// ---- the older flat commands ---------------------------------------------------------

TEST_F(EventForwarderE2E, OlderCreateKindsAndSourceTypes) {
  auto bad = Run({"create-event-forwarder", "--name", "/o", "--forwarder-type", "pager", "-s", "abc", "-u",
                  gw_->BaseUrl()});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("Event Forwarder pager not supported"), std::string::npos) << bad.err;

  // Both item and folder lead to the item: prefix, and the slash is added as in the newer
  // commands. A gateway is again given by URL and sent by its cluster name.
  struct Case {
    std::string sourceType;
    std::string source;
    std::string path;
  } cases[] = {{"target", "abc", "target:/abc"},
               {"auth_method", "/am", "auth_method:/am"},
               {"item", "abc", "item:/abc"},
               {"folder", "abc", "item:/abc"},
               {"gateway", kGw1, "gateway:acc-1/p-1/gw1"}};
  for (const auto& c : cases) {
    // Counted per row, because here the gateways are listed only for a source of type gateway. The
    // newer create commands list them in any case.
    const size_t lists = AccountRequests("GET", "/gw-list").size();
    auto r = Run({"create-event-forwarder", "--name", "/o", "--forwarder-type", "slack", "-s", c.source,
                  "--event-source-type", c.sourceType, "--event-types", "usage", "--comment", "old words",
                  "-u", gw_->BaseUrl()});
    ASSERT_EQ(r.exitCode, 0) << c.sourceType << ": " << r.err;
    EXPECT_EQ(r.out, "A new Event Forwarder named /o was successfully created\n");
    EXPECT_EQ(LastCreate(), Canon(R"({"noti_forwarder_name":"/o","comment":"old words",
      "noti_forwarder_type":"slack","event_types":["usage-unused"],"paths":[")" + c.path + R"("],
      "runner_type":"immediate","timespan_in_seconds":0})"))
        << c.sourceType;
    EXPECT_EQ(AccountRequests("GET", "/gw-list").size(), lists + (c.sourceType == "gateway" ? 1 : 0)) << c.sourceType;
  }

  // Both --comment and --description are given, and the description is the one that is sent. The
  // recipients are separated by a comma without a space, so both addresses arrive as typed.
  auto email = Run({"create-event-forwarder", "--name", "/o", "--forwarder-type", "email", "-s", "abc",
                    "--email-to", "a@x.test,b@y.test", "--event-types", "usage", "--comment", "old",
                    "--description", "new", "-u", gw_->BaseUrl()});
  ASSERT_EQ(email.exitCode, 0) << email.err;
  auto body = Obj(Creates().back());
  EXPECT_EQ(Str(body, "comment"), "new");
  EXPECT_EQ(Canon(Str(body, "noti_forwarder_public_details")),
            Canon(R"({"email_noti_forwarder_public_details":{"to_emails":[{"to_email":"a@x.test","to_name":""},
              {"to_email":"b@y.test","to_name":""}]}})"));
  EXPECT_EQ(Str(body, "noti_forwarder_details"), "<absent>");
}

TEST_F(EventForwarderE2E, OlderCreateChecksTheGatewayUrlAfterTheSources) {
  // This command has two mistakes, an unknown gateway source and an unusable URL, and the error
  // names the source. The second command keeps the URL but has a source that resolves, so the URL
  // error comes through.
  auto r = Run({"create-event-forwarder", "--name", "/o", "--forwarder-type", "slack", "-s", "/abc",
                "--event-source-type", "gateway", "--event-types", "usage", "-u", "http://[::1"});
  EXPECT_EQ(r.exitCode, 1);
  // The sources were resolved first: the listed gateways do not hold /abc.
  EXPECT_NE(r.err.find("can't set soruce /abc."), std::string::npos) << r.err;
  auto url = Run({"create-event-forwarder", "--name", "/o", "--forwarder-type", "slack", "-s", "abc",
                  "--event-types", "usage", "-u", "http://[::1"});
  EXPECT_EQ(url.exitCode, 1);
  EXPECT_NE(url.err.find("failed to create event forwarder: "), std::string::npos) << url.err;
  EXPECT_TRUE(Creates().empty());
}

TEST_F(EventForwarderE2E, OlderDeleteAndTheHiddenListing) {
  // With --json a delete prints an empty object in place of the sentence that the plain form
  // prints.
  auto r = Run({"delete-event-forwarder", "--name", "/wh", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Canon(r.out), "{}");
  auto plain = Run({"delete-event-forwarder", "--name", "/mail"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.out, "Event Forwarder /mail was successfully deleted\n");

  auto listing = Run({"-h"});
  EXPECT_EQ(listing.out.find("create-event-forwarder"), std::string::npos);
  EXPECT_NE(listing.out.find("event-forwarder"), std::string::npos);
  auto o = Options();
  // The variable is set to true here and to 1 in the SQL tests; either value makes the hidden
  // commands appear in the help.
  o.env["SHOW_HIDDEN_CLI_COMMANDS"] = "true";
  auto shown = RunMorvelin({"-h"}, o);
  EXPECT_NE(shown.out.find("create-event-forwarder"), std::string::npos);
  EXPECT_NE(shown.out.find("delete-event-forwarder"), std::string::npos);
}

}  // namespace
}  // namespace morvelin::e2e
