// The fake account service's own answers: credentials checked per route,
// replies replaced per operation.
#include <gtest/gtest.h>

#include "fake/duz/fake_duz.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/morvelin_api/duz/api.h"

namespace morvelin::fake {
namespace {

TEST(FakeDuz, AnswersWithTheOperationsStatusAndChecksCredentials) {
  auto duz = FakeDuz::Start();
  ASSERT_NE(duz, nullptr);
  auto api = duz::NewAPI(duz->BaseUrl(), {duz::WithMaxAttempts(1)});
  // 204 without a body.
  EXPECT_TRUE(api->DeleteIdentity(1, "c"));
  // No credentials header: 401.
  auto missing = api->DeleteIdentity(1, "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(As<common::ApiError>(missing.error())->ErrorCode, common::ErrCodeUnauthorized);
  // Operations without credentials are answered as they come.
  EXPECT_TRUE(api->ValidateAccount({}));
  auto health = api->Health();
  ASSERT_TRUE(health);
  EXPECT_EQ(*health, "ok");
}

TEST(FakeDuz, RepliesCanBeReplacedPerOperation) {
  auto duz = FakeDuz::Start();
  ASSERT_NE(duz, nullptr);
  auto api = duz::NewAPI(duz->BaseUrl(), {duz::WithMaxAttempts(1)});
  duz->SetReply("GetMFA", Reply::Json(200, R"({"mfa_type":"google","is_active":true})"));
  auto mfa = api->GetMFA("c");
  ASSERT_TRUE(mfa);
  EXPECT_TRUE(mfa->IsActive);
  duz->ServeObject("GetPolicy", "p-7");
  EXPECT_TRUE(api->GetPolicy("p-7", "c"));
  EXPECT_FALSE(api->GetPolicy("p-8", "c"));  // not served
}

}  // namespace
}  // namespace morvelin::fake
