#include "infra/authentication/universal_identity/token_file.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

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
