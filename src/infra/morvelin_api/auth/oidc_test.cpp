/*
 * Pins the exact error texts, fallback values and JSON shapes of the assignment, client and server
 * configuration types. Each validation table builds a fresh object per row, calls Valid and
 * compares the message as a plain string, with an empty string standing for success. Because Valid
 * reports one error at a time, the rows also fix the order of the checks: reordering them changes
 * which message a half-filled object gets. No server or shared state is involved, so the tests can
 * run in any order.
 */
#include "infra/morvelin_api/auth/oidc.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace morvelin::oidc {
namespace {

// Flattens a result so one string column can hold both outcomes: the message on failure, an empty
// string on success.
std::string Err(const Result<void>& r) { return r ? std::string() : r.error().Message(); }

TEST(Assignment, ValidRules) {
  struct Case {
    std::string type, access, group;
    std::map<std::string, std::vector<std::string>> subClaims;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {"", "", "", {}, "assigment type is required"},
           {"group", "", "g", {}, "uknown assigment type group"},
           {"AUTH_METHOD", "", "", {}, "access id is required with auth method assignment"},
           {"AUTH_METHOD", "p-1", "g", {}, "group id not allowed with auth assignment"},
           {"AUTH_METHOD", "p-1", "", {{"a", {"b"}}}, ""},
           {"GROUP", "", "", {}, "group id is required with group assignment"},
           {"GROUP", "p-1", "g", {}, "access id not allowed with group assignment"},
           {"GROUP", "", "g", {{"a", {"b"}}}, "sub cliams are not allowed with group assignment"},
           {"GROUP", "", "g", {}, ""},
       }) {
    // Both halves of the record are filled whatever the type, so a row can show that the half
    // belonging to the other type must stay empty.
    AccessOrGroupPermissionAssignment a;
    a.AssignmentType = c.type;
    a.AccessPermissionAssignment.AccessID = c.access;
    a.AccessPermissionAssignment.SubClaims = c.subClaims;
    a.GroupPermissionAssignment.GroupId = c.group;
    EXPECT_EQ(Err(a.Valid()), c.error) << c.type << "/" << c.access << "/" << c.group;
  }
  // GroupIds keeps list order, skips AUTH_METHOD entries and does not drop a GROUP entry whose id
  // is unset: three entries give "" and "g2".
  AccessOrGroupPermissionAssignments list(3);
  list[0].AssignmentType = "GROUP";
  list[1].AssignmentType = "AUTH_METHOD";
  list[2].AssignmentType = "GROUP";
  list[2].GroupPermissionAssignment.GroupId = "g2";
  EXPECT_EQ(GroupIds(list), (std::vector<std::string>{"", "g2"}));
}

TEST(Client, ValidAndAccessors) {
  Client c;
  std::vector<std::string> errors;
  // Records the error before applying the setter, so entry i is the complaint with the first i
  // fields filled. Seven steps and the final check give eight entries.
  auto step = [&](auto set) {
    errors.push_back(Err(c.Valid()));
    set();
  };
  step([&] { c.ClientId = "id"; });
  step([&] { c.AccountId = "acc"; });
  step([&] { c.HashedSecret = "h"; });
  step([&] { c.ClientSharedParams.GrantTypes = {"authorization_code"}; });
  step([&] { c.ClientSharedParams.ResponseTypes = {"code"}; });
  step([&] { c.ClientSharedParams.Scopes = {"openid"}; });
  // A default assignment is enough to pass, so the client checks that the list is not empty, not
  // that its entries are valid.
  step([&] { c.ClientSharedParams.AccessPermissionAssignment.emplace_back(); });
  errors.push_back(Err(c.Valid()));
  EXPECT_EQ(errors,
            (std::vector<std::string>{"missing client id", "missing account id", "missing hashed secret",
                                      "missing grant types", "missing response types", "missing scopes",
                                      "missing access permission assignment", ""}));
  // The getters supply defaults for unset lists, while marshalling still writes the stored null.
  Client empty;
  EXPECT_EQ(empty.GetGrantTypes(), (std::vector<std::string>{"authorization_code"}));
  EXPECT_EQ(empty.GetResponseTypes(), (std::vector<std::string>{"code"}));
  EXPECT_EQ(empty.GetResponseModes(), (std::vector<std::string>{"", "fragment", "query", "form_post"}));
  // Every shared key is written, the embedded ones at the top level.
  EXPECT_EQ(*json::Marshal(empty),
            R"({"client_id":"","account_id":"","hashed_secret":"","redirect_uris":null,"logout_uris":null,)"
            R"("grant_types":null,"response_types":null,"scopes":null,"audience":null,"public":false,)"
            R"("access_permission_assignment":null})");
}

TEST(AuthServerConfiguration, Validation) {
  struct Case {
    std::string alg, keyRotation, validation, idToken, accessToken, error;
  };
  // Limits are inclusive: 24h rotation passes and 23h fails, and a 168h token equals 7d validation
  // and passes, while 61m against 1h fails. The day unit works for the two key durations but is
  // refused for the id token, where 1d is an error.
  for (const auto& c : std::vector<Case>{
           {"", "", "", "", "", " is not a valid signing algorithm"},
           {"RS256", "x", "7d", "1h", "1h", "x is not a valid duration for key rotation ttl"},
           {"RS256", "23h", "7d", "1h", "1h",
            "23h is not a valid duration for key rotation ttl - minimum of 24 hours"},
           {"RS256", "1d", "7d", "168h", "1h", ""},
           {"ES256", "24h", "7d", "168h", "168h", ""},
           {"RS256", "1d", "y", "1h", "1h", "y is not a valid duration for key validation ttl"},
           {"RS256", "1d", "7d", "1d", "1h", "1d is not a valid duration for id token ttl"},
           {"RS256", "1d", "1h", "2h", "1h", "validation ttl must be higher than id token ttl"},
           {"RS256", "1d", "1h", "1h", "z", "z is not a valid duration for access token ttl"},
           {"RS256", "1d", "1h", "1h", "61m", "validation ttl must be higher than access token ttl"},
       }) {
    AuthServerConfiguration cfg;
    cfg.SigningAlgorithm = c.alg;
    cfg.KeyRotationTtl = c.keyRotation;
    cfg.ValidationTtl = c.validation;
    cfg.IdTokenTtl = c.idToken;
    cfg.AccessTokenTtl = c.accessToken;
    EXPECT_EQ(Err(cfg.Valid()), c.error) << c.alg << " " << c.keyRotation;
  }
}

TEST(AuthServerConfiguration, ReplyAtTopLevelRequestWrapped) {
  // The reply is read flat, the request nests the same record under "configuration". Durations
  // left unset do not appear in the output.
  OidcGetAuthServerConfigurationResponse reply;
  ASSERT_TRUE(json::Unmarshal(R"({"signing_algorithm":"ES256","is_enabled":true})", reply));
  EXPECT_EQ(reply.AuthServerConfiguration.SigningAlgorithm, "ES256");
  OidcSetConfigurationRequest req{reply.AuthServerConfiguration};
  EXPECT_EQ(*json::Marshal(req), R"({"configuration":{"signing_algorithm":"ES256","is_enabled":true}})");
}

}  // namespace
}  // namespace morvelin::oidc
