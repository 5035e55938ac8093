// connect's roads through a customer gateway (the item, the user events of
// the posture gate, the credentials behind a temporary token) and the user
// name of the certificate taken from the issuer when the target names none:
// the real binary against the bastion of bastion_road.h.
#include <gtest/gtest.h>

#include "bastion_road.h"
#include "fake/auth/fake_auth.h"

namespace morvelin::e2e {
namespace {

class ConnectGatewayE2E : public BastionRoad {
 protected:
  remote::ssh::testing::SshdOptions BastionSshdOptions() const override {
    return {.forceCommand = "#!/bin/sh\necho \"user=$(id -un)\"\n"};
  }

  // Fresh platform credentials with `authCreds` in place of their
  // "auth_creds", behind a temporary token of the platform.
  std::string TokenWithAuthCreds(const std::string& authCreds) {
    auto creds = Obj(platform_->Auth().IssueSystemCredentials(platform_->Access().accessId).body);
    creds["auth_creds"] = Any::Of(authCreds);
    return platform_->Auth().IssueTempToken(json::Marshal(Any::Of(creds)).value_or(""));
  }

  // The run's options with the gateway as the way in.
  ProcessOptions ThroughGateway(const fake::FakeGateway& gw) const {
    auto o = Options();
    std::erase(o.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
    o.env["MORVELIN_GATEWAY_URL"] = gw.BaseUrl();
    return o;
  }

  static AnyMap Obj(const std::string& text) {
    auto any = json::ParseAny(text);
    return any && any->As<AnyMap>() ? *any->As<AnyMap>() : AnyMap{};
  }
};

// A token whose subject parameters carry the SAML attribute unix_user.
std::string SamlJwt(const std::string& unixUser) {
  const std::string sub =
      R"({"client_unique_id":"u","saml_rp":{"attributes":[{"name":"unix_user","values":[")" + unixUser +
      R"("]}]}})";
  return fake::MakeUnsignedJwt(R"({"access_rules_type":"saml2","sub_params":)" + json::QuoteString(sub) +
                               "}");
}

TEST_F(ConnectGatewayE2E, ItemEventsAndCredentialsComeFromTheGateway) {
  if (!Ready(true)) return;
  auto gw = StartSigningGateway();
  ASSERT_TRUE(gw);
  const std::string jwt = SamlJwt("ignored");
  const std::string creds =
      R"({"auth_creds":)" + json::QuoteString(jwt) +
      R"(,"duz_creds":"duz-1","kfm_creds":"kfm-1","expiry":4102444800,"token":"t-relay"})";
  gw->SetTempCreds("t-relay", creds);
  auto item = [&](const std::string& caps) {
    gw->SetGatewayItem("/db", R"({"item_name":"/db","item_type":"STATIC_SECRET","client_permissions":)" +
                                  caps +
                                  R"(,"item_general_info":{"trellant_details":{"enable":true,)"
                                  R"("bastion_issuer":"issuer"}}})");
  };
  auto o = ThroughGateway(*gw);
  const std::string key = UserKey();
  auto withToken = [&](const std::string& token) {
    return ViaBastion({"connect", "-t", "127.0.0.1:22", "-n", "/db", "-i", key, "--token", token});
  };
  const auto args = withToken("t-relay");

  // No earlier request (404): one is raised, and no session starts.
  item(R"(["tvx_request_for_access"])");
  auto asked = RunMorvelin(args, o);
  EXPECT_EQ(asked.exitCode, 1);
  EXPECT_EQ(
      asked.err,
      "access to \"/db\" requires approval. A request for 60 minutes has been sent. No session was started. "
      "Run this command again once it is approved\n");
  auto described = gw->Requests("POST", "/v2/describe-item");
  ASSERT_EQ(described.size(), 1u);
  auto d = Obj(described[0].body);
  EXPECT_EQ(json::Marshal(Any::Of(d)).value_or(""),
            json::Marshal(Any::Of(Obj(R"({"token":"t-relay","uid-token":"","json":false,"name":"/db",)"
                                      R"("gateway-details":true,"bastion-details":true,"display-id":"",)"
                                      R"("item-id":0,"show-versions":false,"services-details":false,)"
                                      R"("der-certificate-format":false,"item-custom-fields-details":false,)"
                                      R"("accessibility":""})")))
                .value_or("?"));
  auto looked = gw->Requests("POST", "/v2/get-user-event-last-status");
  ASSERT_EQ(looked.size(), 1u);
  EXPECT_EQ(json::Marshal(Any::Of(Obj(looked[0].body))).value_or(""),
            json::Marshal(Any::Of(Obj(R"({"token":"t-relay","uid-token":"","json":false,"item-name":"/db",)"
                                      R"("item-type":"STATIC_SECRET","event-type":"request-access",)"
                                      R"("event-source":"tvx","time-back":""})")))
                .value_or("?"));
  auto raised = gw->Requests("POST", "/v2/create-user-event");
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(json::Marshal(Any::Of(Obj(raised[0].body))).value_or(""),
            json::Marshal(Any::Of(Obj(R"({"token":"t-relay","uid-token":"","json":false,"item-name":"/db",)"
                                      R"("item-type":"STATIC_SECRET","event-type":"request-access",)"
                                      R"("event-source":"tvx","capabilities":["tvx_transparently_connect"],)"
                                      R"("request-access-ttl":60,"description":"","comment":""})")))
                .value_or("?"));

  // The gateway now names a pending request: none is raised again.
  auto pending = RunMorvelin(args, o);
  EXPECT_EQ(pending.exitCode, 1);
  EXPECT_TRUE(pending.err.starts_with("an access request for \"/db\" is already pending, raised on "))
      << pending.err;
  EXPECT_EQ(gw->Requests("POST", "/v2/create-user-event").size(), 1u);
  EXPECT_TRUE(bastion_->Requests().empty());
  EXPECT_TRUE(platform_->Account().Server().Requests().empty()) << "nothing goes to the platform itself";

  // Allowed: the bastion gets the credentials the gateway keeps for the token.
  item(R"(["tvx_transparently_connect"])");
  auto r = RunMorvelin(args, o);
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("user=session_t1\n"), std::string::npos) << r.out;
  auto temp = gw->Requests("POST", "/v2/get-temp-creds");
  ASSERT_EQ(temp.size(), 1u);
  EXPECT_EQ(JsonField(temp[0].body, "token"), "t-relay");
  auto sent = bastion_->Requests();
  ASSERT_EQ(sent.size(), 1u);
  const std::string forwarded = sent[0].query["morvelin-jwt"].at(0);
  EXPECT_EQ(JsonField(forwarded, "auth_creds"), jwt);
  EXPECT_EQ(JsonField(forwarded, "duz_creds"), "duz-1");
  EXPECT_EQ(JsonField(gw->Requests("POST", "/v2/get-ssh-certificate").at(0).body, "token"), "t-relay");

  // A token the gateway does not know.
  auto unknown = RunMorvelin(withToken("t-other"), o);
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_TRUE(unknown.err.starts_with("unauthorized via gateway: ")) << unknown.err;
}

// The issuer item the platform describes (its name is "issuer").
std::string Issuer(const std::string& sshDetails, const std::string& sshUser = "") {
  std::string item = R"({"item_name":"issuer","item_type":"SSH_CERT_ISSUER","certificate_issue_details":)"
                     R"({"ssh_cert_issuer_details":)" +
                     sshDetails + "}";
  if (!sshUser.empty())
    item += R"(,"item_general_info":{"trellant_details":{"ssh_user":")" + sshUser + R"("}})";
  return item + "}";
}

TEST_F(ConnectGatewayE2E, CertificateUserFromTheIssuer) {
  if (!Ready(true)) return;
  std::string issuer;
  platform_->Account().SetHandler(
      "GetItem", [&issuer](const fake::RecordedRequest&) { return fake::Reply::Json(200, issuer); });
  const std::string key = UserKey();
  const std::string token = TokenWithAuthCreds(SamlJwt(kSessionUser));
  const std::string direct = "127.0.0.1:" + sshd_->port();
  auto run = [&](const std::string& target, std::vector<std::string> extra = {}) {
    std::vector<std::string> a{"connect",       "-t",     target,    "-c",  "issuer", "-i", key,
                               "--ssh-command", wrapper_, "--token", token, "--debug"};
    a.insert(a.end(), extra.begin(), extra.end());
    return Run(a);
  };
  const std::string u = kSessionUser;

  struct Case {
    std::string what, issuer, target;
    std::string debugLine;  // a line of the successful run, or the whole error
    bool ok;
  };
  const std::string providedKey =
      R"({"is_externally_provided_user":true,"externally_provided_user_sub_claim_key":)";
  for (const Case& c : std::vector<Case>{
           {"a claim of the token", Issuer(providedKey + R"("unix_user","allowed_users":["nobody"]})"),
            direct, "Extracted username from sub-claim \"unix_user\": " + u + " (Extract From mode)\n", true},
           {"the remote-access user", Issuer(R"({"allowed_users":["nobody"]})", u), direct,
            "Using default username from cert issuer TVX ssh_user: " + u + "\n", true},
           {"the first allowed user", Issuer(R"({"allowed_users":[")" + u + R"(","nobody"]})"), direct,
            "Using default username from cert issuer AllowedUsers: " + u + "\n", true},
           {"a user in the target", Issuer(providedKey + R"("unix_user"})"), u + "@" + direct,
            "Using inline username from target input: " + u + "\n", true},
           {"no claim key", Issuer(R"({"is_externally_provided_user":true})"), direct,
            "username resolution failed: cert issuer configured for Extract From but no sub-claim key "
            "specified\n",
            false},
           {"a claim the token lacks", Issuer(providedKey + R"("shell_user"})"), direct,
            "username resolution failed: failed to extract username from sub-claims: sub-claim "
            "\"shell_user\" not "
            "found in token\n",
            false},
           {"no user anywhere", Issuer(R"({"ttl":60})"), direct,
            "username resolution failed: cert issuer configured for Provide Explicitly but no username "
            "available "
            "from target input, TVX ssh_user, or AllowedUsers\n",
            false},
       }) {
    issuer = c.issuer;
    const int signedBefore = signer_->Signed();
    auto r = run(c.target);
    if (c.ok) {
      ASSERT_EQ(r.exitCode, 0) << c.what << "\n" << r.err << r.out;
      EXPECT_NE(r.out.find(c.debugLine), std::string::npos) << c.what << "\n" << r.out;
      EXPECT_NE(r.out.find("user=" + u + "\n"), std::string::npos) << c.what << "\n" << r.out;
      EXPECT_EQ(signer_->LastUsers(), u) << c.what;
    } else {
      EXPECT_EQ(r.exitCode, 1) << c.what;
      EXPECT_TRUE(r.err.ends_with(c.debugLine)) << c.what << "\n" << r.err;
      EXPECT_EQ(signer_->Signed(), signedBefore) << c.what << ": no certificate";
    }
  }

  // Through the bastion in Extract From mode the bastion reads the claim
  // itself: no user travels, unless the target typed one.
  issuer = Issuer(providedKey + R"("unix_user"})");
  auto viaBastion = Run(
      ViaBastion({"connect", "-t", "127.0.0.1:22", "-c", "issuer", "-i", key, "--token", token, "--debug"}));
  ASSERT_EQ(viaBastion.exitCode, 0) << viaBastion.err << viaBastion.out;
  EXPECT_NE(
      viaBastion.out.find("Extract From mode + indirect flow: not sending username to bastion (bastion will "
                          "extract from JWT)\n"),
      std::string::npos)
      << viaBastion.out;
  auto typed =
      Run(ViaBastion({"connect", "-t", "alice@127.0.0.1:22", "-c", "issuer", "-i", key, "--token", token}));
  ASSERT_EQ(typed.exitCode, 0) << typed.err << typed.out;
  auto sent = bastion_->Requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].query["access-id"], std::vector<std::string>{""});
  EXPECT_EQ(sent[1].query["access-id"], std::vector<std::string>{"alice"});

  // Credentials whose auth_creds is no JWT of three parts.
  const std::string fourParts = TokenWithAuthCreds("a.b.c.d");
  auto bad = Run(
      {"connect", "-t", direct, "-c", "issuer", "-i", key, "--ssh-command", wrapper_, "--token", fourParts});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_TRUE(
      bad.err.ends_with("username resolution failed: failed to extract username from sub-claims: extracted "
                        "token is not a valid JWT format (expected 3 segments, got 4)\n"))
      << bad.err;

  // The issuer cannot be described.
  platform_->Account().SetHandler("GetItem", [](const fake::RecordedRequest&) {
    return fake::Reply::Json(404, R"({"error":"item not found"})");
  });
  auto missing = run(direct);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("username resolution failed: failed to retrieve cert issuer: "),
            std::string::npos)
      << missing.err;
}

TEST_F(ConnectGatewayE2E, AProfileLogsInThroughTheGateway) {
  if (!Ready(true)) return;
  auto gw = StartSigningGateway();
  ASSERT_TRUE(gw);
  gw->AnswerRelayLogins("t-login");
  gw->SetGatewayItem(
      "/db", R"({"item_name":"/db","item_type":"STATIC_SECRET",)"
             R"("client_permissions":["tvx_transparently_connect"],)"
             R"("item_general_info":{"trellant_details":{"enable":true,"bastion_issuer":"issuer"}}})");
  // The profile "default" of the set-up, no token on the command line.
  auto r = RunMorvelin(ViaBastion({"connect", "-t", "127.0.0.1:22", "-n", "/db", "-i", UserKey()}),
                       ThroughGateway(*gw));
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("user=session_t1\n"), std::string::npos) << r.out;
  EXPECT_GE(gw->RelayLogins(), 1);
  EXPECT_TRUE(gw->Requests("POST", "/v2/get-temp-creds").empty()) << "a profile is no temporary token";
  auto sent = bastion_->Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(JsonField(sent[0].query["morvelin-jwt"].at(0), "token"), "t-login");
  EXPECT_EQ(JsonField(gw->Requests("POST", "/v2/describe-item").at(0).body, "token"), "t-login");
  EXPECT_TRUE(platform_->Account().Server().Requests().empty()) << "nothing goes to the platform itself";
}

TEST_F(ConnectGatewayE2E, CertificateUserFromTheIssuerThroughTheGateway) {
  if (!Ready(true)) return;
  auto gw = StartSigningGateway();
  ASSERT_TRUE(gw);
  const std::string jwt = SamlJwt(kSessionUser);
  gw->SetTempCreds("t-relay", R"({"auth_creds":)" + json::QuoteString(jwt) +
                                  R"(,"duz_creds":"","kfm_creds":"","expiry":4102444800,"token":"t-relay"})");
  const std::string key = UserKey();
  const std::string direct = "127.0.0.1:" + sshd_->port();
  // The run has no platform client: the gateway describes the issuer.
  auto run = [&] {
    return RunMorvelin({"connect", "-t", direct, "-c", "issuer", "-i", key, "--ssh-command", wrapper_,
                        "--token", "t-relay", "--debug"},
                       ThroughGateway(*gw));
  };
  gw->SetGatewayItem("issuer", Issuer(R"({"is_externally_provided_user":true,)"
                                      R"("externally_provided_user_sub_claim_key":"unix_user"})"));
  auto r = run();
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("Extracted username from sub-claim \"unix_user\": " + std::string(kSessionUser) +
                       " (Extract From mode)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("user=" + std::string(kSessionUser) + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(JsonField(gw->Requests("POST", "/v2/get-ssh-certificate").at(0).body, "cert-username"),
            kSessionUser);
  auto described = gw->Requests("POST", "/v2/describe-item");
  ASSERT_EQ(described.size(), 1u);
  EXPECT_EQ(JsonField(described[0].body, "name"), "issuer");
  EXPECT_EQ(JsonField(described[0].body, "token"), "t-relay");
  EXPECT_TRUE(platform_->Account().Server().Requests().empty()) << "nothing goes to the platform itself";

  gw->SetGatewayItem("issuer", Issuer(R"({"allowed_users":[]})"));
  r = run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(
      r.err.ends_with("username resolution failed: cert issuer configured for Provide Explicitly but no "
                      "username available from target input, TVX ssh_user, or AllowedUsers\n"))
      << r.err;

  // An issuer the gateway does not know.
  r = RunMorvelin(
      {"connect", "-t", direct, "-c", "other", "-i", key, "--ssh-command", wrapper_, "--token", "t-relay"},
      ThroughGateway(*gw));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("username resolution failed: failed to retrieve cert issuer: "), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace morvelin::e2e
