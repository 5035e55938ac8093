// The OIDC application commands and create-passkey through the real binary.
#include <regex>

#include "roles_road.h"

namespace morvelin::e2e {
namespace {

// Checks the OIDC application commands at three points: what the binary prints, what value the
// item holds afterwards, and which client record the fake authentication service was asked to
// sign. SetUp starts a platform for each test, so the list from SignedClients begins with that
// test's first create or update and follows the order of its commands. SecretOf reads the item
// back through the binary itself, which ties the secret printed once to the one stored. The
// passkey test looks at the requests of the account service instead.
class OidcApps : public RolesRoad {
 protected:
  void SetUp() override { Start({.kfmCount = 2}); }
  // The client records the authentication service was asked to sign.
  std::vector<AnyMap> SignedClients() {
    // Kept in the order the requests arrived, so a test that creates and then updates finds the
    // create at index 0 and the update at index 1.
    std::vector<AnyMap> out;
    for (const auto& r : platform_->Auth().Server().Requests()) {
      if (r.path == "/oidc/provider/clients/sign-set-request") out.push_back(Member(Object(r.body), "client"));
    }
    return out;
  }
  // Returns the raw output, final newline included, so callers compare it with the secret plus
  // "\n". The exit code is checked with EXPECT because ASSERT macros need a function returning
  // void.
  std::string SecretOf(const std::string& name) {
    auto r = Run({"get-secret-value", "-n", name});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
  // Strips the outer quotes only: "c-1" in quotes becomes c-1, while null or a lone quote comes
  // back unchanged. Escapes inside are not decoded, so a line break in a JSON string stays a
  // backslash and an n.
  static std::string Unquote(const std::string& json) {
    return json.size() > 1 && json.front() == '"' ? json.substr(1, json.size() - 2) : json;
  }
};

TEST_F(OidcApps, AnAppCarriesTheFixedGrantsAndPrintsItsSecretOnce) {
  auto c = Run({"create-oidc-app", "-n", "/app", "-p", R"([{"assignment_type": "group", "group_id": "g-1"}])"});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  const AnyMap out = Object(c.out);
  EXPECT_EQ(Text(out, "name"), R"("/app")");
  EXPECT_TRUE(Unquote(Text(out, "client_id")).starts_with("c-")) << c.out;
  const std::string secret = Unquote(Text(out, "client_secret"));
  // 64 lowercase hex digits, the text form of 32 bytes.
  EXPECT_TRUE(std::regex_match(secret, std::regex("[0-9a-f]{64}"))) << c.out;
  // The item keeps the secret as its value; the signed record only its hash.
  EXPECT_EQ(SecretOf("/app"), secret + "\n");

  auto signed_ = SignedClients();
  ASSERT_EQ(signed_.size(), 1u);
  const AnyMap& client = signed_[0];
  EXPECT_EQ(Text(client, "grant_types"),
            R"(["authorization_code","implicit","client_credentials","refresh_token",)"
            R"("urn:ietf:params:oauth:grant-type:token-exchange"])");
  EXPECT_EQ(Text(client, "response_types"),
            R"(["code","code id_token","id_token","token id_token","token","token id_token code"])");
  EXPECT_EQ(Text(client, "scopes"), R"(["openid"])");
  // Without -r the list holds one empty string rather than being empty, while the logout addresses
  // left out are null.
  EXPECT_EQ(Text(client, "redirect_uris"), R"([""])");
  EXPECT_EQ(Text(client, "logout_uris"), "null");
  // The type was given as "group" and is signed in upper case.
  EXPECT_EQ(Text(client, "access_permission_assignment"), R"([{"assignment_type":"GROUP","group_id":"g-1"}])");
  EXPECT_EQ(c.err.find(secret), std::string::npos);
}

TEST_F(OidcApps, UpdateKeepsTheSecretAndRotateReplacesIt) {
  const std::string file =
      WriteFile("perm.json", R"([{"assignment_type": "AUTH_METHOD", "access_id": "p-1", "sub_claims": {"g": ["a"]}}])");
  auto c = Run({"create-oidc-app", "-n", "/app", "-f", file, "-s", "openid,email", "-a", "aud1,aud2"});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  const std::string secret = Unquote(Text(Object(c.out), "client_secret"));

  auto u = Run({"update-oidc-app", "-n", "/app", "-f", file, "-r", "https://a/cb,https://b/cb", "--public"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "{}\n");
  EXPECT_EQ(SecretOf("/app"), secret + "\n");
  auto signed_ = SignedClients();
  // One record from the create and one from the update; the indexes below rely on it.
  ASSERT_EQ(signed_.size(), 2u);
  EXPECT_EQ(Text(signed_[1], "redirect_uris"), R"(["https://a/cb","https://b/cb"])");
  // The create asked for openid,email and the update gave no -s: the update signs the default
  // scope and does not carry over the earlier ones.
  EXPECT_EQ(Text(signed_[1], "scopes"), R"(["openid"])");
  EXPECT_EQ(Text(signed_[1], "public"), "true");
  EXPECT_EQ(Text(signed_[0], "audience"), R"(["aud1","aud2"])");

  auto r = Run({"rotate-oidc-client-secret", "-n", "/app"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The rotation prints its secret under new_secret, not under client_secret as the create does.
  const std::string rotated = Unquote(Text(Object(r.out), "new_secret"));
  EXPECT_TRUE(std::regex_match(rotated, std::regex("[0-9a-f]{64}"))) << r.out;
  EXPECT_NE(rotated, secret);
  EXPECT_EQ(SecretOf("/app"), rotated + "\n");
}

TEST_F(OidcApps, BadPermissionAssignmentsAreRefusedBeforeAnyRequest) {
  // With an empty err, only the exit code is checked. The first case gives neither -p nor -f, so
  // empty text reaches the JSON parser; the third mixes a group with sub_claims.
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{}, "cannot parse permission-assignment: unexpected end of JSON input"},
      {{"-p", "[]"}, "at least one permission-assignment is required"},
      {{"-p", R"([{"assignment_type": "group", "group_id": "g", "sub_claims": {"a": ["b"]}}])"}, ""},
      {{"-f", "/no/such"}, "failed to read permission assignment file: open /no/such: no such file or directory"},
  };
  // Drops what was recorded before the refusals, so the final count covers these runs alone.
  platform_->ClearRequests();
  for (const std::string cmd : {"create-oidc-app", "update-oidc-app"}) {
    for (const auto& c : cases) {
      std::vector<std::string> args{cmd, "-n", "/app"};
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      auto r = Run(args);
      EXPECT_EQ(r.exitCode, 1) << r.err;
      if (!c.err.empty()) { EXPECT_EQ(r.err, c.err + "\n"); }
    }
  }
  EXPECT_EQ(SignedClients().size(), 0u);
}

TEST_F(OidcApps, APasskeyIsAnEllipticCurveKeyWithItsPublicKeyInPem) {
  auto p = Run({"create-passkey", "-n", "/pk", "-u", "bob", "--origin-url", "https://a.example"});
  ASSERT_EQ(p.exitCode, 0) << p.err;
  const AnyMap out = Object(p.out);
  EXPECT_EQ(Text(out, "classic_key_name"), R"("/pk")");
  EXPECT_EQ(Text(out, "classic_key_type"), R"("EC256")");
  EXPECT_NE(Text(out, "classic_key_id"), R"("")");
  const std::string pem = Unquote(Text(out, "public_key"));
  // The DER prefix of a P-256 public key (id-ecPublicKey, prime256v1).
  EXPECT_TRUE(pem.starts_with("-----BEGIN PUBLIC KEY-----\\nMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE")) << pem;
  EXPECT_TRUE(pem.ends_with("-----END PUBLIC KEY-----\\n")) << pem;

  // Without this flag the loop would pass even if no request carried a credential_id.
  bool sent = false;
  for (const auto& r : platform_->Account().Server().Requests()) {
    if (r.body.find("credential_id") == std::string::npos) continue;
    sent = true;
    // The shape of a random (version 4) UUID: the third group starts with 4 and the fourth with 8,
    // 9, a or b.
    EXPECT_TRUE(std::regex_search(
        r.body, std::regex(R"("credential_id":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")")))
        << r.body;
    EXPECT_NE(r.body.find(R"("username":"bob")"), std::string::npos) << r.body;
  }
  EXPECT_TRUE(sent);
  auto d = Run({"describe-item", "-n", "/pk", "--json"});
  EXPECT_NE(d.out.find(R"("item_sub_type": "password")"), std::string::npos) << d.out;

  auto bad = Run({"create-passkey", "-n", "/pk2", "-a", "EC224"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "invalid algorithm EC224; valid options are: [EC256 EC384 EC521]\n");
  // The command runs, yet the general help does not list it.
  auto hidden = Run({"-h"});
  EXPECT_EQ(hidden.out.find("create-passkey"), std::string::npos);
}

}  // namespace
}  // namespace morvelin::e2e
