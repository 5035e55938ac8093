// The certificate user of connect when the target names none: read from a
// claim of the caller's token ("Extract From"), or from the issuer's
// remote-access user or its first allowed user ("Provide Explicitly").
#include <gtest/gtest.h>

#include <sstream>

#include "client/commands/connect/connect.h"
#include "core/json.h"
#include "fake/auth/fake_auth.h"
#include "sdk/testing/client_stub.h"

namespace morvelin::commands {
namespace {

// A token whose subject parameters carry the SAML attribute `name` with
// `values` (a JSON list).
std::string samlJwt(const std::string& name, const std::string& values) {
  const std::string sub = R"({"client_unique_id":"u","saml_rp":{"attributes":[{"name":")" + name +
                          R"(","values":)" + values + "}]}}";
  return fake::MakeUnsignedJwt(R"({"access_rules_type":"saml2","sub_params":)" + json::QuoteString(sub) +
                               "}");
}

std::string credentials(const std::string& authCreds, const std::string& duzCreds) {
  return R"({"auth_creds":)" + json::QuoteString(authCreds) + R"(,"duz_creds":)" +
         json::QuoteString(duzCreds) + R"(,"kfm_creds":"k","expiry":4102444800,"token":"t-1"})";
}

// Describes the one issuer it holds (as the platform's JSON), or fails.
class IssuerClient : public sdk::testing::ClientStub {
 public:
  std::string issuerJson;
  std::vector<sdk::DescribeItemInput> described;
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput& in) override {
    described.push_back(in);
    if (issuerJson.empty()) return Fail("item not found");
    types::Item item;
    MORVELIN_TRY_VOID(json::Unmarshal(issuerJson, item));
    types::DescribeItemOutput out;
    out.Item = item;
    return out;
  }
};

TEST(ConnectCertUser, ClaimOfTheTokenOrCredentials) {
  const std::string alice = samlJwt("unix_user", R"(["alice","other"])");
  const std::string bob = samlJwt("unix_user", R"(["bob"])");
  struct Case {
    std::string what, input, key;
    std::string want;  // the user, or the error (a prefix where it ends in a cause of another layer)
    bool ok = true, prefix = false;
    std::string debug;  // a line the debug output holds
  } cases[] = {
      {"a bare JWT", alice, "unix_user", "alice", true, false, "Input is a proper JWT format\n"},
      {"its auth_creds", credentials(alice, bob), "unix_user", "alice", true, false,
       "Input is not a JWT format, trying to parse as credentials JSON\n"
       "Extracted JWT from credentials auth_creds field, length=" +
           std::to_string(alice.size()) + "\n"},
      {"its duz_creds when auth_creds is empty (the record's only two dots)", credentials("", bob),
       "unix_user", "bob", true, false,
       "Extracted JWT from credentials duz_creds field, length=" + std::to_string(bob.size()) + "\n"},
      {"neither", credentials("", ""), "unix_user",
       "credentials JSON does not contain auth_creds or duz_creds JWT", false},
      {"neither JWT nor JSON", "a.b", "unix_user",
       "failed to parse credentials: input is neither a valid JWT nor valid credentials JSON: ", false, true},
      {"four segments", credentials("a.b.c.d", ""), "unix_user",
       "extracted token is not a valid JWT format (expected 3 segments, got 4)", false},
      {"one segment", credentials("abc", ""), "unix_user",
       "extracted token is not a valid JWT format (expected 3 segments, got 1)", false},
      {"a JWT that does not decode", "@@.@@.@@", "unix_user", "failed to parse JWT: ", false, true},
      {"subject parameters that do not decode",
       fake::MakeUnsignedJwt(R"({"access_rules_type":"saml2","sub_params":"not json"})"), "unix_user",
       "failed to extract sub-claims: ", false, true},
      {"a claim the token lacks", alice, "shell_user", "sub-claim \"shell_user\" not found in token", false},
      {"a claim without values", samlJwt("unix_user", "[]"), "unix_user",
       "sub-claim \"unix_user\" not found in token", false},
  };
  for (const auto& c : cases) {
    Connect cmd;
    cmd.Debug = true;
    std::ostringstream w;
    cmd.out = &w;
    auto r = cmd.extractUsernameFromJWTSubClaims(c.input, c.key);
    if (!c.ok) {
      ASSERT_FALSE(r) << c.what << ": " << *r;
      if (c.prefix) {
        EXPECT_TRUE(r.error().Message().starts_with(c.want)) << c.what << ": " << r.error().Message();
        EXPECT_GT(r.error().Message().size(), c.want.size()) << c.what << ": the cause follows";
      } else {
        EXPECT_EQ(r.error().Message(), c.want) << c.what;
      }
      continue;
    }
    ASSERT_TRUE(r) << c.what << ": " << r.error().Message();
    EXPECT_EQ(*r, c.want) << c.what;
    EXPECT_NE(w.str().find(c.debug), std::string::npos) << c.what << "\n" << w.str();
    EXPECT_NE(w.str().find("DEBUG: Extracted username from sub-claim \"unix_user\": " + c.want + "\n"),
              std::string::npos)
        << c.what << "\n"
        << w.str();
    EXPECT_NE(w.str().find(std::to_string(c.input.size())), std::string::npos)
        << c.what << ": the input's length";
    EXPECT_EQ(w.str().find(c.input), std::string::npos) << c.what << ": the input itself is never shown";
  }

  // Without --debug nothing is printed.
  Connect quiet;
  std::ostringstream w;
  quiet.out = &w;
  ASSERT_TRUE(quiet.extractUsernameFromJWTSubClaims(credentials(alice, ""), "unix_user"));
  EXPECT_EQ(w.str(), "");
}

// The issuer item as the platform describes it.
std::string issuer(const std::string& sshDetails, const std::string& trellant = "") {
  std::string item = R"({"item_name":"iss","item_type":"SSH_CERT_ISSUER")";
  if (!sshDetails.empty())
    item += R"(,"certificate_issue_details":{"ssh_cert_issuer_details":)" + sshDetails + "}";
  if (!trellant.empty()) item += R"(,"item_general_info":{"trellant_details":)" + trellant + "}";
  return item + "}";
}

TEST(ConnectCertUser, FromTheIssuer) {
  const std::string jwt = credentials(samlJwt("unix_user", R"(["alice"])"), "");
  const std::string extract =
      R"({"is_externally_provided_user":true,"externally_provided_user_sub_claim_key":)";
  const std::string provideMessage =
      "cert issuer configured for Provide Explicitly but no username available from target input, TVX "
      "ssh_user, or "
      "AllowedUsers";
  struct Case {
    std::string what, issuerJson;
    std::string want;  // the user, or the error
    bool ok = true;
    bool extractMode = false;
    std::string debug;  // a line the debug output holds
  } cases[] = {
      {"a claim of the token",
       issuer(extract + R"("unix_user","allowed_users":["nobody"]})", R"({"ssh_user":"root"})"), "alice",
       true, true, "Extracted username from sub-claim \"unix_user\": alice (Extract From mode)\n"},
      {"Extract From without a claim key",
       issuer(R"({"is_externally_provided_user":true,"allowed_users":["x"]})"),
       "cert issuer configured for Extract From but no sub-claim key specified", false, true},
      {"Extract From with a claim the token lacks", issuer(extract + R"("shell_user"})"),
       "failed to extract username from sub-claims: sub-claim \"shell_user\" not found in token", false,
       true},
      {"the remote-access user first", issuer(R"({"allowed_users":["bob"]})", R"({"ssh_user":"carol"})"),
       "carol", true, false, "carol\n"},
      {"an empty remote-access user: the first allowed user",
       issuer(R"({"allowed_users":["bob","dave"]})", R"({"ssh_user":""})"), "bob", true, false,
       "Using default username from cert issuer AllowedUsers: bob\n"},
      {"no remote-access settings: the first allowed user", issuer(R"({"allowed_users":["bob"]})"), "bob",
       true, false, "Using default username from cert issuer AllowedUsers: bob\n"},
      {"no user anywhere", issuer(R"({"allowed_users":[]})", R"({"ssh_user":""})"), provideMessage, false},
      {"no SSH issuer settings: no user, no error", issuer(""), "", true},
      {"the issuer cannot be described", "", "failed to retrieve cert issuer: item not found", false},
  };
  for (const auto& c : cases) {
    IssuerClient client;
    client.issuerJson = c.issuerJson;
    Connect cmd;
    cmd.CertIssuerName = "iss";
    cmd.Debug = true;
    std::ostringstream w;
    cmd.out = &w;
    auto r = cmd.resolveUsernameForCertIssuer(&client, jwt);
    ASSERT_EQ(client.described.size(), 1u) << c.what;
    sdk::DescribeItemInput onlyTheName;
    onlyTheName.Name = "iss";
    EXPECT_EQ(json::Marshal(client.described[0]).value_or("?"), json::Marshal(onlyTheName).value_or(""))
        << c.what << ": only the name is set";
    EXPECT_EQ(cmd.isExtractFromMode, c.extractMode) << c.what;
    if (!c.ok) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().Message(), c.want) << c.what;
      EXPECT_EQ(cmd.UserName(), "") << c.what;
      continue;
    }
    ASSERT_TRUE(r) << c.what << ": " << r.error().Message();
    EXPECT_EQ(cmd.UserName(), c.want) << c.what;
    EXPECT_NE(w.str().find(c.debug), std::string::npos) << c.what << "\n" << w.str();
  }
}

TEST(ConnectCertUser, KnownUserOrNoIssuerAsksNothing) {
  IssuerClient client;
  client.issuerJson = issuer(R"({"allowed_users":["bob"]})");
  // A user typed in the target (or set from --name) is kept.
  Connect typed;
  typed.CertIssuerName = "iss";
  typed.Target = "alice@db1";
  ASSERT_TRUE(typed.parseTarget());
  typed.Debug = true;
  std::ostringstream w;
  typed.out = &w;
  ASSERT_TRUE(typed.resolveUsernameForCertIssuer(&client, "a.b.c"));
  EXPECT_EQ(typed.UserName(), "alice");
  EXPECT_EQ(w.str(), "Using inline username from target input: alice\n");
  // No issuer: nothing happens.
  Connect none;
  ASSERT_TRUE(none.resolveUsernameForCertIssuer(&client, "a.b.c"));
  EXPECT_EQ(none.UserName(), "");
  EXPECT_TRUE(client.described.empty());
}

}  // namespace
}  // namespace morvelin::commands
