// The Kerberos auth method through the real binary: the whole definition
// sent to a fake gateway's REST API, the stored values kept on update, the
// files read here and never named to a gateway, the pre-run checks.
#include <fstream>

#include "auth_method_road.h"
#include "core/urlx.h"
#include "fake/gateway/fake_gateway.h"

namespace morvelin::e2e {
namespace {

// Multi-line text with brackets, which are outside the base64 alphabet. Requests carry it as plain
// text, so the tests compare it through Marshal, which escapes the line breaks.
constexpr const char* kKrb5 = "[libdefaults]\n  default_realm = EXAMPLE.COM\n";
constexpr const char* kCaPem = "-----BEGIN CERTIFICATE-----\nMIIBtest\n-----END CERTIFICATE-----\n";
// The length is given because the third byte is zero: without it the string would stop after two
// bytes. The 20 covers the 19 bytes written here and the literal's closing zero, and a larger
// number would read past the array.
const std::string kKeytab("\x05\x02\x00\x00\x00\x3a keytab bytes", 20);

// Two servers stand behind these tests: the platform, which knows the seeded record, and a fake
// gateway, whose request log shows the full definitions. The platform is started here with its own
// options instead of through the base SetUp.
class KerberosAuthMethod : public AuthMethodRoad {
 protected:
  void SetUp() override {
    // The platform already keeps /kb as the gateway created it.
    const std::string seed = seedDir_.path() + "/seed.json";
    // The file is complete and closed at the end of this statement, before Start is given its
    // path. The expiry, address ranges, token lifetime and audit claims written here reappear in
    // the PUT body the update test expects, so the two must be changed together.
    std::ofstream(seed)
        << R"([{"kind":"auth_method","name":"/kb","description":"kept","delete_protection":true,)"
        << R"("access_info":{"access_expires":1900000000,"cidr_whitelist":"10.0.0.0/8",)"
        << R"("gw_cidr_whitelist":"","jwt_ttl":30,"force_sub_claims":true,"rules_type":"kerberos",)"
        << R"("audit_logs_claims":["email"],"kerberos_access_rules":{"unique_identifier":"upn",)"
        << R"("sign_public_key":""}}}])";
    Start({.kfmCount = 2, .seedFile = seed});
    gw_ = fake::FakeGateway::Start();
    // A fatal failure here ends SetUp and skips the test body, but gtest still calls TearDown,
    // which is why that method checks gw_ for null.
    ASSERT_NE(gw_, nullptr);
    keytab_ = File("svc.keytab", kKeytab);
    krb5_ = File("krb5.conf", kKrb5);
    ca_ = File("ca.pem", kCaPem);
  }
  void TearDown() override {
    if (gw_) gw_->Server().Stop();
    AuthMethodRoad::TearDown();
  }
  std::string File(const std::string& name, const std::string& content) {
    const std::string path = home_.path() + "/" + name;
    // Binary mode keeps the keytab bytes as they are on systems that translate line ends, and
    // writing a std::string goes by its length, so zero bytes do not cut it short.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // A complete create except for the bind: callers add --bind-dn or --anonymous-search, because a
  // search that is not anonymous is refused without a bind DN. Note that -u is the gateway's URL
  // in this command, while the unique identifier has to be spelled out.
  std::vector<std::string> Create(const std::string& name, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"auth-method",
                                  "create",
                                  "kerberos",
                                  "-n",
                                  name,
                                  "-u",
                                  gw_->BaseUrl(),
                                  "--keytab-file-path",
                                  keytab_,
                                  "--krb5conf-file-path",
                                  krb5_,
                                  "--ldap-url",
                                  "ldaps://dc.example.com:636"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  AnyMap Body(const fake::RecordedRequest& r) {
    // Text that does not parse, or is not an object, becomes an empty map, so the caller sees a
    // failed comparison and not a null dereference.
    auto any = json::ParseAny(r.body);
    return any && any->As<AnyMap>() ? *any->As<AnyMap>() : AnyMap{};
  }
  TempDir seedDir_;
  std::unique_ptr<fake::FakeGateway> gw_;
  std::string keytab_, krb5_, ca_;
};

TEST_F(KerberosAuthMethod, CreateSendsTheWholeDefinitionToTheGateway) {
  auto c = Run(Create("/k", {"--bind-dn", "cn=svc,dc=example", "--bind-dn-password", "bind-secret-Qw3Jn7Vh5Y",
                             "--ldap-ca-cert-file-name", ca_, "--unique-identifier", "upn", "-d", "#",
                             "--delete-protection", "true", "--bound-ips", "10.1.0.0/16"}));
  ASSERT_EQ(c.exitCode, 0) << c.err;
  // The fake gateway counts its access ids from one. The second create below expects number two,
  // so another create placed between them would shift it.
  EXPECT_EQ(c.out, "Auth method /k successfully created\n- Access ID: p-000000000001\n");
  auto posts = gw_->Requests("POST", "/api/auth-method/kerberos");
  ASSERT_EQ(posts.size(), 1u);
  // The body is compared as text, so the order of members counts as well. The keytab goes out as
  // base64, while the Kerberos configuration and the CA certificate go as plain text. The user
  // attribute falls back to sAMAccountName because no flag sets it.
  EXPECT_EQ(posts[0].body,
            R"({"name":"/k","description":"","expires":0,"force_sub_claims":false,"delete_protection":true,)"
            R"("rules":{"cidr_whitelist":"10.1.0.0/16","gw_cidr_whitelist":"","jwt_ttl":0,)"
            R"("sub_claims_delimiters":["#"],"product_types":null,"kerberos_access_rules":{)"
            R"("kerberos_krb5_conf":"[libdefaults]\n  default_realm = EXAMPLE.COM\n","kerberos_keytab":")" +
                urlx::Base64StdEncode(kKeytab) +
                R"(","ldap_url_address":"ldaps://dc.example.com:636","ldap_bind_dn":"cn=svc,dc=example",)"
                R"("ldap_bind_password":"bind-secret-Qw3Jn7Vh5Y","ldap_user_dn":"","ldap_user_attr":"sAMAccountName",)"
                R"("ldap_group_dn":"","ldap_group_attr":"","ldap_group_filter":"","ldap_certificate":)" +
                json::Marshal(Any::Of(std::string(kCaPem))).value_or("") +
                R"(,"ldap_anonymous_search":false}},"sign_public_key":"","unique_identifier":"upn"})");
  // Only the scheme is checked, not the token after it.
  EXPECT_TRUE(posts[0].Header("Authorization").starts_with("Bearer ")) << posts[0].Header("Authorization");

  // Create already passes the configuration as a file, so adding the data flag here puts the two
  // in competition.
  auto j = Run(Create(
      "/k2", {"--anonymous-search", "--krb5conf-file-data", urlx::Base64StdEncode("b64 conf"), "--json"}));
  ASSERT_EQ(j.exitCode, 0) << j.err;
  EXPECT_EQ(j.out, "{\n  \"AccessID\": \"p-000000000002\",\n  \"APIKey\": \"\"\n}\n");
  // A file beats the data flag; without a file, base64 data is decoded and
  // plain text is sent as given.
  auto rules = Member(Member(Body(gw_->Requests("POST").back()), "rules"), "kerberos_access_rules");
  EXPECT_EQ(Text(rules, "kerberos_krb5_conf"), json::Marshal(Any::Of(std::string(kKrb5))).value_or(""));
  // Built by hand because Create passes file paths, which would win over the data flags under
  // test. The LDAP address has no scheme, but host and port together pass the URL check; a bare
  // host is refused in the pre-run test.
  std::vector<std::string> plain{"auth-method",
                                 "create",
                                 "kerberos",
                                 "-n",
                                 "/k3",
                                 "-u",
                                 gw_->BaseUrl(),
                                 "--keytab-file-data",
                                 urlx::Base64StdEncode("kt"),
                                 "--ldap-url",
                                 "dc.example.com:389",
                                 "--anonymous-search"};
  // Each pair is the flag's value and the text expected in the request. "[realms]" cannot be
  // base64 because of its brackets, so it goes out untouched, while the encoded word arrives as
  // "decoded".
  for (const auto& [data, sent] : std::vector<std::pair<std::string, std::string>>{
           {"[realms]\nplain", "[realms]\nplain"}, {urlx::Base64StdEncode("decoded"), "decoded"}}) {
    auto args = plain;
    args.insert(args.end(), {"--krb5conf-file-data", data});
    auto r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    rules = Member(Member(Body(gw_->Requests("POST").back()), "rules"), "kerberos_access_rules");
    EXPECT_EQ(Text(rules, "kerberos_krb5_conf"), json::Marshal(Any::Of(sent)).value_or(""));
    // Keytab data given as base64 is still base64 in the request, unlike the configuration beside
    // it.
    EXPECT_EQ(Text(rules, "kerberos_keytab"), "\"" + urlx::Base64StdEncode("kt") + "\"");
  }
  // No secret reaches the console.
  for (const auto& out : {c.out + c.err, j.out + j.err}) {
    EXPECT_EQ(out.find("bind-secret-Qw3Jn7Vh5Y"), std::string::npos);
    // The keytab is searched for in its base64 form, the form in which the requests carry it.
    EXPECT_EQ(out.find(urlx::Base64StdEncode(kKeytab)), std::string::npos);
  }
}

// A gateway's reply that succeeds without the new access id fails the
// create, with no success line; the whole reply passes (above).
TEST_F(KerberosAuthMethod, AReplyWithoutTheAccessIdFails) {
  // All four replies have status 201, so the status alone must not count as success. They cover
  // the id being missing, empty, null, and replaced by a different member.
  for (const std::string body : {"{}", R"({"AccessID":""})", R"({"AccessID":null})", R"({"APIKey":"k"})"}) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(body + (json ? " --json" : ""));
      // Takes the place of the fake's normal answer for this path, which would hold an access id.
      gw_->Server().Route("POST", "/api/auth-method/kerberos", fake::Reply::Json(201, body));
      auto args = Create("/k", {"--anonymous-search"});
      if (json) args.push_back("--json");
      auto r = Run(args);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, "the reply holds no access id\n");
      EXPECT_EQ(r.out.find("successfully created"), std::string::npos) << r.out;
      // The reply's JSON is still printed, with or without --json, so the user can see what the
      // gateway sent.
      EXPECT_TRUE(r.out.starts_with("{")) << r.out;
    }
  }
}

TEST_F(KerberosAuthMethod, PreRunChecksInTheirOrderSendNothing) {
  const std::string gw = gw_->BaseUrl();
  // Valid keytab data, so that rows aimed at later checks get past the keytab check.
  const std::string kt = urlx::Base64StdEncode("kt");
  // Rows hold the flags that differ, and the loop puts the common ones in front. Where a row has
  // two faults, the expected message shows which check runs first. "bad!" fails at byte 3, because
  // b, a and d at offsets 0 to 2 are base64 characters and the exclamation mark is not.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--ldap-url", "ldap://x", "--krb5conf-file-data", "c"},
       "must provide --keytab-path or --keytab-data"},
      {{"--ldap-url", "ldap://x", "--keytab-file-data", kt},
       "must provide --krb5conf-path or --krb5conf-data"},
      {{"--ldap-url", "ldap://x", "--keytab-file-data", "not base64!", "--krb5conf-file-data", "c"},
       "failed to read keytab base64 data illegal base64 data at input byte 3"},
      {{"--ldap-url", "ldap://x", "--keytab-file-path", home_.path() + "/none", "--krb5conf-file-data", "c"},
       "failed to open keytab file: open " + home_.path() + "/none: no such file or directory"},
      {{"--ldap-url", "ldap.example.com", "--keytab-file-data", kt, "--krb5conf-file-data", "c"},
       R"(invalid ldap url parse "ldap.example.com": invalid URI for request)"},
      // The bind check comes before the CA certificate checks.
      {{"--ldap-url", "ldap://x", "--keytab-file-data", kt, "--krb5conf-file-data", "c", "--ldap-ca-cert",
        "bad!"},
       "bind dn required for non-anonymous search"},
      {{"--ldap-url", "ldap://x", "--keytab-file-data", kt, "--krb5conf-file-data", "c", "--anonymous-search",
        "--ldap-ca-cert", "bad!"},
       "failed to LDAP CA certificate base64 data illegal base64 data at input byte 3"},
      {{"--ldap-url", "ldap://x", "--keytab-file-data", kt, "--krb5conf-file-data", "c", "--anonymous-search",
        "--ldap-ca-cert-file-name", home_.path() + "/none"},
       "failed to open LDAP cert file: open " + home_.path() + "/none: no such file or directory"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"auth-method", "create", "kerberos", "-n", "/x", "-u", gw};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.err, c.err + "\n");
  }
  // /kb is in the seed, so the refusal comes from the five delimiters and not from an unknown
  // name.
  auto u = Run({"auth-method", "update", "kerberos", "-n", "/kb", "-u", gw, "-d", "1", "-d", "2", "-d", "3",
                "-d", "4", "-d", "5"});
  EXPECT_EQ(u.exitCode, 1);
  EXPECT_EQ(u.err, "invalid amount of delimiters. Max supported amount of delimiters is: 4\n");
  // Nothing in this test is meant to succeed and the gateway is new for each test, so its log
  // needs no clearing before this check.
  EXPECT_TRUE(gw_->Requests("POST").empty());
  EXPECT_TRUE(gw_->Requests("PUT").empty());
}

TEST_F(KerberosAuthMethod, UpdateKeepsWhatItsFlagsDoNotName) {
  // The seeded record holds just the unique identifier and an empty signing key in its Kerberos
  // rules. This create supplies the keytab, configuration and LDAP values that the update has to
  // carry over.
  ASSERT_EQ(Run(Create("/kb", {"--bind-dn", "cn=svc", "--bind-dn-password", "pw", "--user-attribute", "uid",
                               "--group-dn", "ou=g"}))
                .exitCode,
            0);
  // One rule is named, --user-dn, so anything else in the request below has to come from stored
  // values.
  auto u =
      Run({"auth-method", "update", "kerberos", "-n", "/kb", "-u", gw_->BaseUrl(), "--user-dn", "ou=people"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "Auth method /kb successfully updated\n");
  auto puts = gw_->Requests("PUT", "/api/auth-method/kerberos");
  ASSERT_EQ(puts.size(), 1u);
  // An update sends the full definition again, so a value it failed to fill in would go out blank.
  // General settings such as the expiry of 1900000000 and the 30 for jwt_ttl come from the seed,
  // the LDAP values from the create, and ou=people from the flag. Without --new-name, newName
  // repeats the current name.
  EXPECT_EQ(
      puts[0].body,
      R"({"name":"/kb","newName":"/kb","description":"kept","expires":1900000000,"force_sub_claims":true,)"
      R"("delete_protection":true,"update_modes":["update_exp","update_force_sub_claims","update_cidr",)"
      R"("update_gw_cidr","update_jwt_ttl","audit_logs_claims"],"rules":{"cidr_whitelist":"10.0.0.0/8",)"
      R"("gw_cidr_whitelist":"","jwt_ttl":30,"product_types":null,"audit_logs_claims":["email"],)"
      R"("kerberos_access_rules":{"kerberos_krb5_conf":"[libdefaults]\n  default_realm = EXAMPLE.COM\n",)"
      R"("kerberos_keytab":")" +
          urlx::Base64StdEncode(kKeytab) +
          R"(","ldap_url_address":"ldaps://dc.example.com:636","ldap_bind_dn":"cn=svc",)"
          R"("ldap_bind_password":"pw","ldap_user_dn":"ou=people","ldap_user_attr":"uid","ldap_group_dn":"ou=g",)"
          R"("ldap_group_attr":"","ldap_group_filter":"","ldap_certificate":"","ldap_anonymous_search":false}},)"
          R"("sign_public_key":"","unique_identifier":"upn"})");

  // Given flags replace; --json prints the new name.
  auto j = Run({"auth-method", "update", "kerberos", "-n", "/kb", "-u", gw_->BaseUrl(), "--delete-protection",
                "false", "--bind-dn", "", "--anonymous-search", "--new-name", "/kb2", "--json"});
  ASSERT_EQ(j.exitCode, 0) << j.err;
  EXPECT_EQ(j.out, "{\n  \"name\": \"/kb2\"\n}\n");
  auto body = Body(gw_->Requests("PUT").back());
  // The seed has delete protection on, so false here can only come from the flag.
  EXPECT_EQ(Text(body, "delete_protection"), "false");
  auto rules = Member(Member(body, "rules"), "kerberos_access_rules");
  // An empty value counts as given: it clears the stored cn=svc, where leaving the flag out would
  // keep it. The command passes without a bind DN because --anonymous-search is set in the same
  // run.
  EXPECT_EQ(Text(rules, "ldap_bind_dn"), R"("")");
  EXPECT_EQ(Text(rules, "ldap_anonymous_search"), "true");
}

TEST_F(KerberosAuthMethod, ARelayedCommandCarriesFileContentNeverAPath) {
  // All three inputs are given as files, so each one has a path that could leak into the relayed
  // command.
  auto [r, relayed] = RunRelayed(Create("/r", {"--anonymous-search", "--ldap-ca-cert-file-name", ca_}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Text(relayed, "keytab-file-data"), "\"" + urlx::Base64StdEncode(kKeytab) + "\"");
  // The configuration is relayed as plain text, which its data flag accepts, while the keytab and
  // the CA certificate are relayed as base64.
  EXPECT_EQ(Text(relayed, "krb5conf-file-data"), json::Marshal(Any::Of(std::string(kKrb5))).value_or(""));
  EXPECT_EQ(Text(relayed, "ldap-ca-cert"), "\"" + urlx::Base64StdEncode(kCaPem) + "\"");
  const std::string body = json::Marshal(relayed).value_or("");
  for (const auto& path : {keytab_, krb5_, ca_}) EXPECT_EQ(body.find(path), std::string::npos) << path;
  // The path flags must be gone altogether. The search above looks for the path values, so a flag
  // left behind with an empty value would pass it and be caught here.
  for (const char* key : {"keytab-file-path", "krb5conf-file-path", "ldap-ca-cert-file-name"}) {
    EXPECT_FALSE(relayed.contains(key)) << key;
  }
}

}  // namespace
}  // namespace morvelin::e2e
