#include "client/commands/profile_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/commands/items_write_test_support.h"
#include "client/config/credentials.h"
#include "client/config/paths.h"
#include "client/config/settings.h"

namespace morvelin::commands {
namespace {

TEST(MaskToken, ShowsOnlyTheEndsOfLongTokens) {
  EXPECT_EQ(maskToken("t-0123456789abcdefghijklmnopqrstu"), "t-0123...qrstu");
  EXPECT_EQ(maskToken("abcdefghijkl"), "abcdef...hijkl");
  EXPECT_EQ(maskToken("abcdefghijk"), "...");
  EXPECT_EQ(maskToken(""), "...");
}

using ProfileCommandsTest = testing::ItemWriteTest;

TEST_F(ProfileCommandsTest, SetDefaultProfileWritesTheTrimmedName) {
  auto r = Run({"set-default-profile", "--profile", "  work  "});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "Default profile set to: work\n");
  EXPECT_EQ(config::GetDefaultProfileFromSettings(), "work");

  r = Run({"set-default-profile", "--profile", "   "});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "--profile is required");
}

TEST_F(ProfileCommandsTest, UnconfigureRemovesTheProfileFile) {
  namespace fs = std::filesystem;
  config::DisableCache();  // as the program does at start-up: profiles live on disk
  fs::path dir = config::GetProfileFilesPath();
  fs::create_directories(dir);
  std::ofstream(dir / "gone.toml") << "[gone]\n";
  auto r = Run({"unconfigure", "--profile", "gone"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "Profile gone successfully unconfigured\n");
  EXPECT_FALSE(fs::exists(dir / "gone.toml"));

  r = Run({"unconfigure", "--profile", "gone"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message().rfind("unconfigure failed: ", 0), 0u) << r.err->Message();
}

}  // namespace
}  // namespace morvelin::commands
