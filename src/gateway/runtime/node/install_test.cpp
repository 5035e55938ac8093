#include "gateway/runtime/node/install.h"

#include <gtest/gtest.h>

#include "core/scoped_env.h"
#include "core/testing/local_server.h"
#include "targets/validate_params.h"

namespace morvelin::gateway {
namespace {

TEST(GatewayNodeInstall, WindowsTargetsGetTheirServerCheck) {
  testing::ScopedEnv client("MORVELIN_WINRM_CLIENT", "go");
  local_server::ClosedPort closed;
  targets::Details d;
  d.WindowsTargetDetails.emplace();
  auto& w = *d.WindowsTargetDetails;
  w.Hostname = "127.0.0.1";
  w.Port = std::to_string(closed.Port());
  w.Username = "alice";
  w.Password = "s3cret-Dv6Hp3Zm8R";
  InstallGatewayNode();
  auto after = targets::validateTargetByType("windows", &d, false);
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error().Message().starts_with("failed to run command on server: 127.0.0.1:" + w.Port + ", Error: "))
      << after.error().Message();
  EXPECT_EQ(after.error().Message().find("s3cret-Dv6Hp3Zm8R"), std::string::npos);
}

}  // namespace
}  // namespace morvelin::gateway
