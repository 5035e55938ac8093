#include "client/commands/account/account_reads.h"

#include <gtest/gtest.h>

#include "client/registry.h"
#include "core/json.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::commands {
namespace {

// get-account-logo has no place in the command tree: a gateway reaches it by
// its registry name and runs it with the caller's client.
TEST(GetAccountLogo, ReachedByNameItReturnsTheFourImages) {
  sdk::internal::platformtest::PlatformClient p("[]");
  ASSERT_TRUE(p.platform);
  ASSERT_TRUE(p.client->UploadAccountlogo({.LightLogo = "light.png", .IconLogo = "icon.svg", .Avatar = "me.jpg"}));
  auto runner = client::GlobalRegistry().Get("get-account-logo");
  ASSERT_NE(runner, nullptr);
  EXPECT_EQ(runner->AsRunnerCommand(), nullptr);
  auto r = runner->Run(client::RunContext{}, p.client.get(), true);
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(json::Marshal(r.value).value_or(""),
            R"({"avatar":"me.jpg","dark_logo":"","icon_logo":"icon.svg","light_logo":"light.png"})");

  // A refused account read ends it with the client's error, unchanged.
  ASSERT_TRUE(p.platform->FailOperation("GetAccountDetails", 500));
  auto direct = p.client->GetAccountDetails();
  ASSERT_FALSE(direct);
  auto failed = client::GlobalRegistry().Get("get-account-logo")->Run(client::RunContext{}, p.client.get(), true);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->Message(), direct.error().Message());
}

}  // namespace
}  // namespace morvelin::commands
