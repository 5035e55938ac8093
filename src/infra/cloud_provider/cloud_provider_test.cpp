/*
 * Sets the environment variable to each value in a table and checks the provider name that comes
 * back, covering trimming, letter case, unknown values and the unset variable.
 */
#include "infra/cloud_provider/cloud_provider.h"

#include <gtest/gtest.h>

#include "core/scoped_env.h"

namespace morvelin::cloud_provider {
namespace {

TEST(ProviderFromAdminAccessIDType, ExplicitChoices) {
  struct Case {
    const char* value;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{{" aws_iam ", "amazon"},
                                         {"aws_iam", "amazon"},
                                         {"\talicloud\n", "alibaba"},
                                         {"azure_ad", ""},
                                         {"AWS_IAM", ""},
                                         {"", ""},
                                         {nullptr, ""}}) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    // Made inside the loop, so one case's setting ends before the next begins; a null value means
    // unset.
    morvelin::testing::ScopedEnv env("ADMIN_ACCESS_ID_TYPE", c.value);
    EXPECT_EQ(ProviderFromAdminAccessIDType(), c.want);
  }
}

}  // namespace
}  // namespace morvelin::cloud_provider
