#include "infra/authentication/universal_identity/token_file.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/scratch_dir.h"

namespace morvelin::universal_identity {
namespace {

namespace fs = std::filesystem;

// Every name of one token file takes one lock and keeps its old token at
// one place: the file by its name, through a link to it, through a link to
// its folder, and with ".." on the way; a file not made yet too.
TEST(TokenFileLock, EveryNameOfAFileTakesOneLock) {
  const fs::path top = fs::canonical(test_env::MakeScratchFolder("token-lock"));
  fs::create_directories(top / "real");
  fs::create_directories(top / "other");
  std::ofstream(top / "real" / "tok") << "u-token";
  fs::create_symlink(top / "real" / "tok", top / "other" / "link-to-file");
  fs::create_directory_symlink(top / "real", top / "link-to-folder");
  for (const std::string file : {"tok", "not-made-yet"}) {
    SCOPED_TRACE(file);
    const std::string path = (top / "real" / file).string();
    auto held = TokenFileLock::TryTake(path);
    ASSERT_TRUE(held) << held.error().Message();
    ASSERT_TRUE(*held);
    std::vector<std::string> names = {(top / "link-to-folder" / file).string(),
                                      (top / "other" / ".." / "real" / file).string()};
    if (file == "tok") names.push_back((top / "other" / "link-to-file").string());
    for (const std::string& other : names) {
      SCOPED_TRACE(other);
      auto again = TokenFileLock::TryTake(other);
      ASSERT_TRUE(again) << again.error().Message();
      EXPECT_FALSE(*again);
      EXPECT_EQ(KeptOldTokenPath(other).value_or(""), (top / "real" / ("." + file + ".morvelin-kept-token")).string());
    }
  }
  fs::remove_all(top);
}

// Taking the lock removes what a write of the file, or of the token kept
// beside it, cut short left there (its own temporary, a minute old or more,
// which may hold a token), on every road that takes the lock and by every
// name of the file; a younger one, one of another file and a user's files
// of other names (the unmarked "tok.tmp.Ab12Cd" of earlier versions too)
// stay.
TEST(TokenFileLock, TakingItRemovesTheFilesStaleTemporaries) {
  const fs::path top = fs::canonical(test_env::MakeScratchFolder("token-lock"));
  fs::create_directories(top / "real");
  fs::create_directory_symlink(top / "real", top / "link-to-folder");
  const auto aged = [](const fs::path& p, std::chrono::seconds age) {
    std::ofstream(p) << "u-token-9f3c2e7a41d8b6";
    fs::last_write_time(p, fs::file_time_type::clock::now() - age);
  };
  const std::vector<std::string> gone = {"tok.morvelin-tmp-Ab12Cd", ".tok.morvelin-kept-token.morvelin-tmp-Cd34Ef"};
  const std::vector<std::string> kept = {"tok.morvelin-tmp-Young1", "other.morvelin-tmp-Ab12Cd",
                                         ".other.morvelin-kept-token.morvelin-tmp-Cd34Ef", "tok.tmp.Ab12Cd",
                                         "tok.tmp.backup", "tok.tmp.before", "tok.morvelin-tmp-mine"};
  for (const auto& name : gone) aged(top / "real" / name, std::chrono::minutes(5));
  for (const auto& name : kept) aged(top / "real" / name, std::chrono::minutes(name.ends_with("Young1") ? 0 : 120));
  {
    auto held = TokenFileLock::TryTake((top / "link-to-folder" / "tok").string());
    ASSERT_TRUE(held) << held.error().Message();
    ASSERT_TRUE(*held);
  }
  for (const auto& name : gone) EXPECT_FALSE(fs::exists(top / "real" / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(top / "real" / name)) << name;
  fs::remove_all(top);
}

// A token file of two names is refused in words: a rotation by rename
// would leave the old token under the other.
TEST(TokenFileLock, AFileOfTwoHardLinksIsRefused) {
  const fs::path top = test_env::MakeScratchFolder("token-lock");
  const std::string path = (top / "tok").string();
  std::ofstream(path) << "u-token";
  fs::create_hard_link(path, top / "second");
  auto held = TokenFileLock::TryTake(path);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().Message(),
            "cannot lock the token file " + path +
                ": it has 2 hard links; a rotation would leave the old token under all but one of them: keep one "
                "name of the file, and make the others symbolic links to it");
  fs::remove_all(top);
}

}  // namespace
}  // namespace morvelin::universal_identity
