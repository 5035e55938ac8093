#include "gateway/relay/caller_data.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "core/scoped_env.h"
#include "gateway/relay/testing.h"

namespace morvelin::gateway {
namespace {

using testing::GatewayRoot;

TEST(GetProxyJWT, NoFileGivesEmptyText) {
  GatewayRoot root;
  EXPECT_EQ(GetProxyJWT(), "");
  EXPECT_TRUE(root.logs().Has("WARN: Failed to fetch GW proxyJWT: open "));
}

TEST(GetProxyJWT, KeepsTheContentAsReadAlsoAfterTheFileIsGone) {
  GatewayRoot root;
  const std::string path = root.Write(kGatewayJWTFile, "tok\n");
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(GetProxyJWT(), "tok\n");
  std::remove(path.c_str());
  EXPECT_EQ(GetProxyJWT(), "tok\n");
}

TEST(GetProxyJWT, RefusesFilesAnotherAccountCouldHavePlanted) {
  struct Case {
    const char* name;
    mode_t mode;
    bool link;
    const char* why;
  };
  for (const auto& c : std::vector<Case>{
           {"group-writable", 0620, false, "refusing a file writable by group or others"},
           {"world-writable", 0602, false, "refusing a file writable by group or others"},
           {"symbolic link", 0600, true, "refusing a symbolic link"},
       }) {
    SCOPED_TRACE(c.name);
    GatewayRoot root;
    std::string target = root.root() + "/planted";
    { std::ofstream(target) << "planted-token"; }
    ::chmod(target.c_str(), c.mode);
    const std::string path = root.Path(kGatewayJWTFile);
    if (c.link) {
      ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    } else {
      ASSERT_EQ(::rename(target.c_str(), path.c_str()), 0);
    }
    EXPECT_EQ(GetProxyJWT(), "");
    EXPECT_TRUE(root.logs().Has(c.why)) << root.logs().Lines().back();
  }
}

TEST(GetProxyJWT, ARefusedFileLeavesTheLastGoodToken) {
  GatewayRoot root;
  const std::string path = root.Write(kGatewayJWTFile, "good");
  ::chmod(path.c_str(), 0600);
  ASSERT_EQ(GetProxyJWT(), "good");
  ::chmod(path.c_str(), 0666);
  EXPECT_EQ(GetProxyJWT(), "good");
}

TEST(GetOriginalClientIpFromClientConfig, ContextValueBeatsTheEnvironment) {
  morvelin::testing::ScopedEnv env("IP_EXTRA_INFO", "10.1.1.1");
  EXPECT_EQ(GetOriginalClientIpFromClientConfig(std::string("")), "");
  EXPECT_EQ(GetOriginalClientIpFromClientConfig(std::string("192.0.2.7")), "192.0.2.7");
  EXPECT_EQ(GetOriginalClientIpFromClientConfig(std::nullopt), "10.1.1.1");
  morvelin::testing::ScopedEnv unset("IP_EXTRA_INFO", nullptr);
  EXPECT_EQ(GetOriginalClientIpFromClientConfig(std::nullopt), "");
}

}  // namespace
}  // namespace morvelin::gateway
