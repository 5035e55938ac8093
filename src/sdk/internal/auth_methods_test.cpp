#include <gtest/gtest.h>

#include "sdk/internal/management_forward_testing.h"

namespace morvelin::sdk::internal {
namespace {

using forwardtest::AsJson;

class AuthMethods : public forwardtest::ForwardTest {};

TEST_F(AuthMethods, ListingsForwardOneRequest) {
  Run({
      {"list auth methods", "ListAuthMethods",
       [](AdminClient& c) {
         duz::ListAuthMethodsInput in;
         in.AuthMethodTypes = {"api_key", "saml2"};
         in.IncludeSamlData = true;
         return AsJson(c.ListAuthMethods(in));
       },
       "GET", "/auth-methods", "auth_method_types=api_key%2Csaml2&filter=&include_saml_data=true", std::nullopt,
       R"({"next_page":"pg-3"})", {R"("next_page":"pg-3")"}},
      {"list auth methods in path", "ListAuthMethodsInPath",
       [](AdminClient& c) {
         duz::ListAuthMethodsInPathInput in;
         in.Path = "/team";
         return AsJson(c.ListAuthMethodsInPath(in));
       },
       "GET", "/auth-methods-in-path", "filter=&includes_folders=false&path=%2Fteam", std::nullopt, "null", {"null"}},
      {"list auth methods in path by id", "ListAuthMethodsInPathById",
       [](AdminClient& c) {
         duz::ListAuthMethodsInPathByIdInput in;
         in.AuthMethodId = 12;
         return AsJson(c.ListAuthMethodsInPathById(in));
       },
       "GET", "/auth-methods-in-path-by-id", "auth_method_id=12", std::nullopt, R"({"next_page":"x"})",
       {R"("next_page":"x")"}},
      {"auth method folders", "ListAuthMethodsFolders",
       [](AdminClient& c) { return AsJson(c.ListAuthMethodsFolders({})); }, "GET", "/auth-methods-folders", "",
       std::nullopt, R"({"folders":["/f"]})", {R"("/f")"}},
  });
}

}  // namespace
}  // namespace morvelin::sdk::internal
