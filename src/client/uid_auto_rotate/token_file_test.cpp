#include "client/uid_auto_rotate/token_file.h"
#include "core/testing/scratch_dir.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace morvelin::uid_auto_rotate {
namespace {

class TokenFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(test_env::MakeScratchFolder("token-file-test"));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    std::string p = (dir_ / name).string();
    std::ofstream(p) << text;
    return p;
  }
  std::filesystem::path dir_;
};

TEST_F(TokenFile, ReadsTheTrimmedToken) {
  auto t = ReadTokenFile(Write("tok", "  u-abc\n\n"));
  ASSERT_TRUE(t.has_value()) << t.error().Message();
  EXPECT_EQ(*t, "u-abc");
}

TEST_F(TokenFile, EmptyAndMissingFiles) {
  std::string empty = Write("empty", " \n\t");
  EXPECT_EQ(ReadTokenFile(empty).error().Message(), "token file \"" + empty + "\" is empty");
  std::string missing = (dir_ / "missing").string();
  EXPECT_TRUE(ReadTokenFile(missing).error().Message().starts_with("failed to read token file \"" + missing + "\": "))
      << ReadTokenFile(missing).error().Message();
}

}  // namespace
}  // namespace morvelin::uid_auto_rotate
