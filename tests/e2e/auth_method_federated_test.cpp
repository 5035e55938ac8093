// The OIDC, SAML and OAuth2/JWT auth methods and SCIM provisioning through
// the real binary: the rules sent, the gateway binding by exact cluster URL,
// the metadata and key-set files, the SCIM settings and their checks.
#include <algorithm>
#include <fstream>

#include "auth_method_road.h"
#include "core/urlx.h"

namespace morvelin::e2e {
namespace {

// The only cluster URL the fake account service lists. Tests pass it unchanged to get a binding
// and with one extra slash to get a refusal, so its exact spelling, scheme and port included,
// matters.
constexpr const char* kClusterUrl = "https://gw.example:8000";

// Tests here run the binary, then look at the result from two sides: SentRules gives what the last
// write carried, Stored gives what the platform kept. Comparing the kept record is what shows
// whether an update merged or overwrote.
class FederatedAuthMethods : public AuthMethodRoad {
 protected:
  // The base set-up goes first because the next line already uses platform_.
  void SetUp() override {
    AuthMethodRoad::SetUp();
    // The listing holds a single gateway, cl-7, and its address is spliced in from kClusterUrl, so
    // the tests' flag and the listing cannot drift apart. A name other than cl-7 in a result would
    // not come from this reply.
    platform_->Account().SetReply(
        "ListGateways",
        fake::Reply::Json(
            200, std::string(R"({"gw_cluster_list":[{"id":7,"cluster_name":"cl-7","cluster_url":")") +
                     kClusterUrl + R"("}]})"));
  }
  // The rules of the last access-rules write, under the kind's member.
  AnyMap SentRules(const std::string& member) {
    // An empty map for "nothing was sent" turns a missing write into a failed comparison in the
    // caller. Calling back() on an empty list would be undefined behaviour instead.
    auto sent = AccessCredsRequests();
    if (sent.empty()) return {};
    return Member(Member(sent.back(), "rules"), member);
  }
  // Reads the record back through Get, so after an update it shows old and new values together.
  // The member is the rules object of one kind, such as oidc_access_rules, beneath access_info.
  AnyMap Stored(const std::string& name, const std::string& member) {
    return Member(Member(Get(name), "access_info"), member);
  }
  std::string File(const std::string& name, const std::string& content) {
    const std::string path = home_.path() + "/" + name;
    // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
    // the file. The binary started next therefore finds the full content.
    std::ofstream(path) << content;
    return path;
  }
  // SCIM accepts just the access id of an API Key auth method as its bearer, so this creates one
  // and returns its id from the JSON output. The check is EXPECT because gtest's ASSERT macros
  // return void and would not compile in a function that returns a string.
  std::string Bearer() {
    auto b =
        Run({"auth-method", "create", "api-key", "-n", "/bearer-" + std::to_string(++bearers_), "--json"});
    EXPECT_EQ(b.exitCode, 0) << b.err;
    return JsonTexts(b.out)["access_id"];
  }
  // Issuer, client id and client secret are all present since the command refuses to go on without
  // them, and an update needs them as well as a create. Tests add optional flags through With.
  std::vector<std::string> Oidc(const std::string& verb, const std::string& name) {
    return {"auth-method",     verb,  "oidc", "-n",   name, "--issuer", "https://idp", "--client-id", "cid",
            "--client-secret", "sec", "-u",   "email"};
  }
  // The first list is taken by value, so the append works on a copy and the caller's list can be
  // used again. Repeatable flags such as -d simply pile up at the end.
  static std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // Incremented before use, so the first name is /bearer-1. gtest builds a new fixture object for
  // each test, so the count starts again at zero every time.
  int bearers_ = 0;
};

TEST_F(FederatedAuthMethods, OidcCreateSendsTheDefaultRedirectsAndChecksItsFlagsFirst) {
  // No --allowed-redirect-uri is given, which is why the expected rules list four default
  // redirects. The whole JSON text is compared, so an extra, missing or renamed member fails too.
  auto c = Run(Oidc("create", "/o"));
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_EQ(
      json::Marshal(SentRules("oidc_access_rules")).value_or(""),
      R"({"allowed_redirect_URIs":["https://console.morvelin.io/login-oidc","https://zero-trust.morvelin.io",)"
      R"("http://127.0.0.1:*","http://localhost:*"],"client_id":"cid","client_secret":"sec",)"
      R"("issuer":"https://idp","unique_identifier":"email"})");

  // Each row leaves out or spoils something the command needs, and err is the complete standard
  // error with its newline. In the last row "not base64!" fails at byte 3: n, o and t at offsets 0
  // to 2 belong to the base64 alphabet, the space at offset 3 does not. The row with --gateway-url
  // has a key set, but a gateway binding insists on a key-set URI.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"auth-method", "create", "oidc", "-n", "/x", "--client-id", "c", "--client-secret", "s", "-u", "e"},
       "failed to create OIDC Auth Method: issuer url is required\n"},
      {{"auth-method", "create", "oidc", "-n", "/x", "--issuer", "i", "--client-id", "c", "-u", "e"},
       "failed to create OIDC Auth Method: client secret is required\n"},
      {{"update-auth-method-oidc", "-n", "/o", "--issuer", "i", "--client-secret", "s", "-u", "e"},
       "failed to update OIDC Auth Method: client id is required\n"},
      {{"auth-method", "create", "saml", "-n", "/x", "-u", "e"},
       "failed to create SAML Auth Method: idp-metadata-xml-file-path, idp-metadata-xml-data or "
       "idp-metadata-url is "
       "required\n"},
      {{"auth-method", "update", "saml", "-n", "/x", "-u", "e", "--use-dedicated-saml-urls"},
       "failed to update SAML Auth Method: idp-metadata-xml-file-path, idp-metadata-xml-data or "
       "idp-metadata-url is "
       "required\n"},
      {{"auth-method", "create", "oauth2", "-n", "/x", "-u", "e"},
       "failed to create oAuth2 Auth Method: jwks-uri, jwks-json-data or jwks-json-file is required\n"},
      {{"auth-method", "update", "oauth2", "-n", "/x", "-u", "e", "--issuer", "i"},
       "failed to create oAuth2 Auth Method: jwks-uri, jwks-json-data or jwks-json-file is required\n"},
      {{"auth-method", "create", "oauth2", "-n", "/x", "-u", "e", "--jwks-json-data", "e30=", "--gateway-url",
        kClusterUrl},
       "jwks-uri must be set when using gateway-url\n"},
      {{"auth-method", "create", "oauth2", "-n", "/x", "-u", "e", "--jwks-uri", "https://k",
        "--cert-file-data", "not base64!"},
       "failed to base64-decode certificate: illegal base64 data at input byte 3\n"},
  };
  // The successful create above has left its write in the log. Without this clearing the final
  // check for no writes would fail.
  platform_->Auth().Server().ClearRequests();
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  // One check after the loop covers all the rows: had a refused command written its rules before
  // checking its flags, the request would still be in the log.
  EXPECT_TRUE(AccessCredsRequests().empty());
}

TEST_F(FederatedAuthMethods, TheGatewayIsMatchedByItsExactClusterUrl) {
  // The expected cluster is JSON text, so a real name carries its quotes, as in "cl-7". The empty
  // string can thus mark a refusal without clashing with a value. The rows show that one trailing
  // slash is refused, a URL of three spaces counts as not given, and localhost on port 8000 binds
  // nothing while port 8001 is an unknown gateway.
  struct Case {
    std::vector<std::string> args;
    std::string member;
    std::string cluster;  // the bound cluster name, "<absent>" for none, "" when refused
  } cases[] = {
      {With(Oidc("create", "/o1"), {"--gateway-url", kClusterUrl}), "oidc_access_rules", R"("cl-7")"},
      {With(Oidc("create", "/o2"), {"--gateway-url", std::string(kClusterUrl) + "/"}), "", ""},
      {With(Oidc("create", "/o3"), {"--gateway-url", "   "}), "oidc_access_rules", "<absent>"},
      {{"auth-method", "create", "saml", "-n", "/s1", "-u", "e", "--idp-metadata-url", "https://m",
        "--gateway-url", kClusterUrl},
       "saml_access_rules",
       R"("cl-7")"},
      {{"auth-method", "create", "oauth2", "-n", "/j1", "-u", "e", "--jwks-uri", "https://k", "--gateway-url",
        kClusterUrl},
       "oauth2_access_rules",
       R"("cl-7")"},
      // The local gateway's default address binds to no cluster.
      {{"create-auth-method-oauth2", "-n", "/j2", "-u", "e", "--jwks-uri", "https://k", "--gateway-url",
        "http://localhost:8000"},
       "oauth2_access_rules",
       "<absent>"},
      {{"auth-method", "create", "oauth2", "-n", "/j3", "-u", "e", "--jwks-uri", "https://k", "--gateway-url",
        "http://localhost:8001"},
       "",
       ""},
  };
  for (const auto& c : cases) {
    // Cleared for each row because both outcomes read the log: a refused row must find it empty,
    // and SentRules takes the last entry, which could otherwise belong to the row before.
    platform_->Auth().Server().ClearRequests();
    auto r = Run(c.args);
    if (c.cluster.empty()) {
      EXPECT_EQ(r.exitCode, 1) << c.args[4];
      EXPECT_EQ(r.err, "failed to create auth method: invalid gateway url\n") << c.args[4];
      // The gateway is looked up before the rules are written, so an unknown URL leaves no
      // half-made auth method behind.
      EXPECT_TRUE(AccessCredsRequests().empty()) << c.args[4];
      continue;
    }
    // ASSERT stops the test here, since the rules of a failed create would say nothing useful
    // about the binding.
    ASSERT_EQ(r.exitCode, 0) << c.args[4] << ": " << r.err;
    EXPECT_EQ(Text(SentRules(c.member), "authorized_gw_cluster_name"), c.cluster) << c.args[4];
  }
}

TEST_F(FederatedAuthMethods, DelimitersAreCheckedOnCreateAndSentOnUpdateOnlyWhenGiven) {
  // Five delimiters are one more than the maximum of four, the smallest count that must be
  // refused.
  const std::vector<std::string> five = {"-d", "#", "-d", "^", "-d", "$", "-d", "%", "-d", "&"};
  // The SAML command also names an unknown gateway, which alone would give "invalid gateway url".
  // Getting the delimiter message instead shows that the count is checked before the gateway
  // lookup.
  for (auto args : {With(Oidc("create", "/x"), five), std::vector<std::string>{"auth-method",
                                                                               "create",
                                                                               "saml",
                                                                               "-n",
                                                                               "/x",
                                                                               "-u",
                                                                               "e",
                                                                               "--idp-metadata-url",
                                                                               "https://m",
                                                                               "-d",
                                                                               "a",
                                                                               "-d",
                                                                               "b",
                                                                               "-d",
                                                                               "c",
                                                                               "-d",
                                                                               "d",
                                                                               "-d",
                                                                               "e",
                                                                               "--gateway-url",
                                                                               "https://unknown"}}) {
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "failed to create auth method: invalid amount of delimiters. Max supported amount of "
              "delimiters is: 4\n");
  }
  ASSERT_EQ(Run(With(Oidc("create", "/o"), {"-d", "#"})).exitCode, 0);
  // The log has not been cleared in this test, so a single POST means two things: the refused
  // creates above posted nothing, and a create sends its delimiters in the same request instead of
  // a second one.
  auto post = AccountRequests("POST");
  ASSERT_EQ(post.size(), 1u);
  // Delimiters sit directly under access_info, not inside the rules of the kind, so Stored would
  // not find them.
  EXPECT_EQ(Text(Member(Get("/o"), "access_info"), "sub_claims_delimiters"), R"(["#"])");

  // An update without -d keeps them; with -d it replaces them.
  ASSERT_EQ(Run(Oidc("update", "/o")).exitCode, 0);
  EXPECT_EQ(Text(Member(Get("/o"), "access_info"), "sub_claims_delimiters"), R"(["#"])");
  ASSERT_EQ(Run(With(Oidc("update", "/o"), {"-d", "^"})).exitCode, 0);
  // Replacing means the old list goes: the result is ["^"], not ["#","^"].
  EXPECT_EQ(Text(Member(Get("/o"), "access_info"), "sub_claims_delimiters"), R"(["^"])");
}

TEST_F(FederatedAuthMethods, UpdatesKeepTheRulesWhoseFlagsWereNotGiven) {
  // Fills four optional rules, so that the update below has something it could lose.
  ASSERT_EQ(
      Run(With(Oidc("create", "/o"), {"--required-scopes", "s1", "--audience", "aud",
                                      "--allowed-redirect-uri", "https://r", "--gateway-url", kClusterUrl}))
          .exitCode,
      0);
  // Apart from the flags an update requires, just the scope prefix is new.
  ASSERT_EQ(Run(With(Oidc("update", "/o"), {"--required-scopes-prefix", "api://x"})).exitCode, 0);
  EXPECT_EQ(json::Marshal(Stored("/o", "oidc_access_rules")).value_or(""),
            R"({"allowed_redirect_URIs":["https://r"],"audience":"aud","authorized_gw_cluster_name":"cl-7",)"
            R"("client_id":"cid","client_secret":"sec","issuer":"https://idp","required_scopes":["s1"],)"
            R"("required_scopes_prefix":"api://x","unique_identifier":"email"})");

  const std::string xml = File("meta.xml", "<EntityDescriptor/>");
  // Both metadata sources are given on purpose, with different content, so the stored text tells
  // which one was used.
  ASSERT_EQ(Run({"auth-method", "create", "saml", "-n", "/s", "-u", "e", "--idp-metadata-xml-file-path", xml,
                 "--idp-metadata-xml-data", "PGlnbm9yZWQvPg==", "--use-dedicated-saml-urls"})
                .exitCode,
            0);
  auto saml = Stored("/s", "saml_access_rules");
  // The file beats the data flag.
  EXPECT_EQ(Text(saml, "idp_metadata_xml"), R"("\u003cEntityDescriptor/\u003e")");
  // Moves to a metadata URL without mentioning the XML or the dedicated URLs. The update needs
  // some metadata source, or it is refused before anything is merged.
  ASSERT_EQ(
      Run({"update-auth-method-saml", "-n", "/s", "-u", "e2", "--idp-metadata-url", "https://m"}).exitCode,
      0);
  saml = Stored("/s", "saml_access_rules");
  EXPECT_EQ(Text(saml, "idp_metadata_xml"), R"("\u003cEntityDescriptor/\u003e")");
  EXPECT_EQ(Text(saml, "idp_metadata_url"), R"("https://m")");
  EXPECT_EQ(Text(saml, "use_dedicated_saml_urls"), "true");
  EXPECT_EQ(Text(saml, "unique_identifier"), R"("e2")");

  ASSERT_EQ(Run({"auth-method", "create", "oauth2", "-n", "/j", "-u", "e", "--jwks-uri", "https://k",
                 "--issuer", "https://iss", "--bound-clients-ids", "c1", "--audience", "aud"})
                .exitCode,
            0);
  // A key source is required on update too, so jwks-uri is passed again with a new value. Issuer,
  // client ids and audience are left out and must come from the stored record.
  ASSERT_EQ(
      Run({"auth-method", "update", "oauth2", "-n", "/j", "-u", "e", "--jwks-uri", "https://k2"}).exitCode,
      0);
  auto oauth = Stored("/j", "oauth2_access_rules");
  EXPECT_EQ(Text(oauth, "jwks_uri"), R"("https://k2")");
  EXPECT_EQ(Text(oauth, "issuer"), R"("https://iss")");
  EXPECT_EQ(Text(oauth, "bound_clients_id"), R"(["c1"])");
  EXPECT_EQ(Text(oauth, "audience"), R"("aud")");
}

TEST_F(FederatedAuthMethods, OAuth2LoadsTheCertificateInEveryCaseAndRelaysItsContent) {
  const std::string cert = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  const std::string certPath = File("c.pem", cert);
  const std::string jwks = File("jwks.json", R"({"keys":[]})");
  // The certificate is given as a file and as data. The data is valid base64, so it is passed over
  // because the file wins and not because it failed to decode.
  auto c = Run({"auth-method", "create", "oauth2", "-n", "/j", "-u", "e", "--jwks-json-file", jwks, "--cert",
                certPath, "--cert-file-data", urlx::Base64StdEncode("ignored")});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  auto rules = SentRules("oauth2_access_rules");
  // The two files travel differently in the rules: the key set as base64, the certificate as its
  // PEM text. Plain quotes are enough around base64, which has no character that JSON escapes,
  // while the PEM text needs Marshal for its line breaks.
  EXPECT_EQ(Text(rules, "jwks_json_data"), "\"" + urlx::Base64StdEncode(R"({"keys":[]})") + "\"");
  EXPECT_EQ(Text(rules, "certificate"), json::Marshal(Any::Of(cert)).value_or(""));

  // The same files again, but now the command is handed on instead of being carried out here.
  // Whoever receives it cannot open a path on this machine, so the content has to travel in the
  // data flags.
  auto [r, relayed] = RunRelayed(
      {"auth-method", "create", "oauth2", "-n", "/r", "-u", "e", "--jwks-json-file", jwks, "-c", certPath});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // In the relayed form the certificate is base64, unlike in the rules above, because it now
  // stands as the value of a data flag that is decoded on arrival.
  EXPECT_EQ(Text(relayed, "cert-file-data"), "\"" + urlx::Base64StdEncode(cert) + "\"");
  EXPECT_EQ(Text(relayed, "jwks-json-data"), "\"" + urlx::Base64StdEncode(R"({"keys":[]})") + "\"");
  const std::string body = json::Marshal(relayed).value_or("");
  // The whole body is searched, so a path fails the test under whatever key it appears.
  EXPECT_EQ(body.find(certPath), std::string::npos) << body;
  EXPECT_EQ(body.find(jwks), std::string::npos) << body;
}

TEST_F(FederatedAuthMethods, ScimOnGroupCreateAndUpdate) {
  const std::string bearer = Bearer();
  auto c = Run(With(Oidc("create", "/o"), {"--scim-enabled", "true", "--scim-bearer-access-id", bearer}));
  ASSERT_EQ(c.exitCode, 0) << c.err;
  // Only the end of the output is compared, as the lines before it belong to the create itself.
  // The URL ends in the bearer's access id and a slash, not in the id of /o.
  EXPECT_TRUE(c.out.ends_with("\n- SCIM Base URL: https://scim.morvelin.io/scim/v2/" + bearer + "/\n"))
      << c.out;

  auto s = Run({"get-scim-status", "-n", "/o"});
  ASSERT_EQ(s.exitCode, 0) << s.err;
  // The status reports a public endpoint although no endpoint flag was given. The stored settings
  // compared at the end of this test have no endpoint member, so the default appears when the
  // status is read.
  EXPECT_EQ(s.out,
            "{\n  \"enabled\": true,\n  \"bearer_access_id\": \"" + bearer +
                "\",\n  \"endpoint\": \"public\",\n  \"base_url\": \"https://scim.morvelin.io/scim/v2/" +
                bearer +
                "/\",\n  \"active_identities\": 0,\n  \"inactive_identities\": 0,\n  \"groups\": 0,\n"
                "  \"connected\": false\n}\n");

  // Without SCIM flags: no SCIM write, no base-URL line or key.
  auto plain = Run(
      {"auth-method", "create", "saml", "-n", "/s", "-u", "e", "--idp-metadata-url", "https://m", "--json"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  // Searching the entire output for "scim" catches a stray key as well as a stray line.
  EXPECT_EQ(plain.out.find("scim"), std::string::npos) << plain.out;
  auto u = Run(Oidc("update", "/o"));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  // SCIM is still enabled on /o at this point, yet an update without SCIM flags prints just its
  // success line.
  EXPECT_EQ(u.out, "Auth method /o successfully updated\n");

  // Only --scim-enabled false: the rest of the stored settings stays.
  ASSERT_EQ(Run(With(Oidc("update", "/o"), {"--scim-enabled", "false"})).exitCode, 0);
  // Turning SCIM off flips enabled and leaves the bearer in place. The identity type "human" was
  // never passed as a flag: it was filled in when the settings were saved.
  EXPECT_EQ(json::Marshal(Member(Member(Get("/o"), "access_info"), "scim")).value_or(""),
            R"({"bearer_access_id":")" + bearer + R"(","default_identity_type":"human","enabled":false})");
}

TEST_F(FederatedAuthMethods, ScimSettingsMergeAndChecks) {
  const std::string bearer = Bearer();
  // An access id that exists but belongs to an OIDC method, so the refusal below is about the kind
  // of method and not about an unknown id.
  const std::string notApiKey = JsonTexts(Run(With(Oidc("create", "/other"), {"--json"})).out)["access_id"];
  // Saved rows show the clean-up: a gateway URL alone implies the private endpoint, and its two
  // trailing slashes are cut. A public endpoint drops the URL, and an upper-case HTTPS scheme is
  // accepted and kept as typed. Values are strict elsewhere: "1" enables SCIM but "yes" is
  // refused, and "Private" with a capital is not an endpoint.
  struct Case {
    std::vector<std::string> flags;
    std::string err;    // "" when saved
    std::string saved;  // the stored settings, as JSON
  } cases[] = {
      {{"--scim-gateway-url", "https://gw.example:8000//"},
       "",
       R"({"enabled":false,"endpoint":"private","gateway_url":"https://gw.example:8000"})"},
      {{"--scim-endpoint", "public", "--scim-gateway-url", "https://gw.example:8000"},
       "",
       R"({"enabled":false,"endpoint":"public"})"},
      {{"--scim-enabled", "1", "--scim-bearer-access-id", bearer, "--scim-gateway-url", "HTTPS://gw.example"},
       "",
       R"({"bearer_access_id":")" + bearer +
           R"(","default_identity_type":"human","enabled":true,"endpoint":"private","gateway_url":"HTTPS://gw.example"})"},
      {{"--scim-endpoint", "Private"}, "scim endpoint \"Private\" is not supported", ""},
      {{"--scim-gateway-url", "ftp://gw.example"},
       "scim gateway url must be an absolute http or https URL",
       ""},
      {{"--scim-gateway-url", "https://u@gw.example"},
       "scim gateway url must be an absolute http or https URL",
       ""},
      {{"--scim-gateway-url", "https://gw.example/?a=1"},
       "scim gateway url must be an absolute http or https URL",
       ""},
      {{"--scim-enabled", "yes"}, "invalid value for scim-enabled: yes", ""},
      {{"--scim-bearer-access-id", notApiKey},
       "invalid scim-bearer-access-id " + notApiKey + ": must be an API Key auth method",
       ""},
      // The whole-record checks come before anything is created.
      {{"--scim-enabled", "true"}, "scim bearer access id is required when SCIM is enabled", ""},
      {{"--scim-enabled", "true", "--scim-bearer-access-id", bearer, "--scim-endpoint", "private"},
       "scim gateway url is required for the private endpoint",
       ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The name comes from the row's position. The update after the loop relies on /scim0 being the
    // private gateway row, so that row has to stay first.
    const std::string name = "/scim" + std::to_string(n++);
    // Earlier rows and the set-up creates have already posted to the account service, so the check
    // for no POST needs an empty log.
    platform_->Account().Server().ClearRequests();
    auto r =
        Run(With({"auth-method", "create", "saml", "-n", name, "-u", "e", "--idp-metadata-url", "https://m"},
                 c.flags));
    if (!c.err.empty()) {
      EXPECT_EQ(r.exitCode, 1) << name;
      EXPECT_EQ(r.err, c.err + "\n") << name;
      EXPECT_TRUE(AccountRequests("POST").empty()) << name;
      // The same check on update runs before the auth method changes.
      ASSERT_EQ(
          Run({"auth-method", "create", "saml", "-n", name, "-u", "e", "--idp-metadata-url", "https://m"})
              .exitCode,
          0);
      platform_->Account().Server().ClearRequests();
      // The changed description gives the update something real to write besides SCIM. Finding no
      // PUT then proves that the whole update was held back, not just its SCIM part.
      auto u = Run(With({"auth-method", "update", "saml", "-n", name, "-u", "e", "--idp-metadata-url",
                         "https://m", "--description", "changed"},
                        c.flags));
      EXPECT_EQ(u.exitCode, 1) << name;
      // The same error text gets a prefix on update and none on create.
      EXPECT_EQ(u.err, "failed to update auth method SCIM settings: " + c.err + "\n") << name;
      EXPECT_TRUE(AccountRequests("PUT").empty()) << name;
      continue;
    }
    ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
    EXPECT_EQ(json::Marshal(Member(Member(Get(name), "access_info"), "scim")).value_or(""), c.saved) << name;
  }

  // On update the merge starts from the stored settings: public clears a
  // stored gateway URL.
  ASSERT_EQ(Run({"auth-method", "update", "saml", "-n", "/scim0", "-u", "e", "--idp-metadata-url",
                 "https://m", "--scim-endpoint", "public"})
                .exitCode,
            0);
  // /scim0 was saved as private with a gateway URL; the switch to public removes that URL and
  // keeps enabled as it was.
  EXPECT_EQ(json::Marshal(Member(Member(Get("/scim0"), "access_info"), "scim")).value_or(""),
            R"({"enabled":false,"endpoint":"public"})");
}

// A failing filter of an OIDC auth method's record names the record by its
// size: the client secret it holds reaches no message.
TEST_F(FederatedAuthMethods, AFailingFilterNeverQuotesTheClientSecret) {
  // A string that appears nowhere else in the output, so finding it can only mean that the secret
  // was printed.
  const std::string marker = "SECRET-MARKER-0c4e9b71";
  // The next line swaps the value inside the list, which avoids passing --client-secret twice. It
  // relies on Oidc holding an element that is exactly "sec": std::find would otherwise return
  // end(), which must not be dereferenced.
  std::vector<std::string> create = Oidc("create", "/o");
  *std::find(create.begin(), create.end(), "sec") = marker;
  ASSERT_EQ(Run(create).exitCode, 0);
  // Both spellings of the command are run, so neither can have an error path of its own that
  // quotes the record.
  for (const std::vector<std::string>& get : {std::vector<std::string>{"get-auth-method", "-n", "/o"},
                                             std::vector<std::string>{"auth-method", "get", "-n", "/o"}}) {
    SCOPED_TRACE(get[0]);
    auto shown = Run(get);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // The control for the checks below: an unfiltered read does show the secret, so its absence
    // from the error is not down to an empty record.
    ASSERT_NE(shown.out.find(marker), std::string::npos) << "the record holds no client secret: " << shown.out;
    std::vector<std::string> filtered = get;
    // tostring turns the whole access_info into text and tonumber then fails on it. jq's own
    // message for that failure can quote the text, secret included, which makes this filter a hard
    // case.
    filtered.insert(filtered.end(), {"--jq-expression", ".access_info | tostring | tonumber"});
    auto r = Run(filtered);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find(marker), std::string::npos) << r.err;
    // The comparison ends at the opening parenthesis because the size that follows depends on the
    // record.
    EXPECT_TRUE(r.err.starts_with("error parse data value for jq format, data: the record read (")) << r.err;
  }
  // The listings of auth methods hold the same rules: named too.
  for (const std::vector<std::string>& list : {std::vector<std::string>{"list-auth-methods"},
                                               std::vector<std::string>{"auth-method", "list"}}) {
    SCOPED_TRACE(list[0]);
    std::vector<std::string> filtered = list;
    // error("x") fails whatever the input looks like, so the filter needs no knowledge of the
    // listing's shape.
    filtered.insert(filtered.end(), {"--jq-expression", "error(\"x\")"});
    auto r = Run(filtered);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.find(marker), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.starts_with("error parse data value for jq format, data: the record read (")) << r.err;
  }
}

}  // namespace
}  // namespace morvelin::e2e
