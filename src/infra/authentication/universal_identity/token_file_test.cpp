#include "infra/authentication/universal_identity/token_file.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/scoped_env.h"
#include "core/testing/account_home.h"
#include "core/testing/scratch_dir.h"
#include "core/testing/skip.h"
#include "infra/fsutil/fsutil.h"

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

// Two names of one file that lead to two lock files (two hard links; a
// bind mount of the file on another name is the same) take one lock, the
// file's own, and a write through one name is read through the other: the
// file is written in place.
TEST(TokenFileLock, TwoHardLinksOfAFileTakeOneLockAndReadOneToken) {
  const fs::path top = test_env::MakeScratchFolder("token-lock");
  const std::string path = (top / "tok").string(), second = (top / "second").string();
  std::ofstream(path) << "u-token";
  fs::create_hard_link(path, second);
  {
    auto held = TokenFileLock::TryTake(path);
    ASSERT_TRUE(held) << held.error().Message();
    ASSERT_TRUE(*held);
    auto again = TokenFileLock::TryTake(second);
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_FALSE(*again);
    auto file = PreparedTokenFile::Prepare(path, PreparedTokenFile::Judged::kAsOwn);
    ASSERT_TRUE(file) << file.error().Message();
    ASSERT_TRUE(file->Write("u-new-token-5d0e"));
  }
  std::ifstream in(second);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "u-new-token-5d0e");
  EXPECT_EQ(fs::hard_link_count(path), 2u);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  auto after = TokenFileLock::TryTake(second);
  ASSERT_TRUE(after) << after.error().Message();
  EXPECT_TRUE(*after);
  fs::remove_all(top);
}

// The record of a kept token, in the per-user folder of the home the account
// database names (the test program's own, as root:
// core/testing/program_tmpdir.cpp), whatever HOME says: through a hard link in
// another folder the kept token beside the name the rotation went through is
// found while it still passes for one (a regular file of this account's,
// owner-only, not a link, beside a name that is still this file); otherwise
// nothing is found and the record is gone. Forgetting the kept token removes
// the record; a file not made yet records nothing.
TEST(KeptTokenRecord, IsFoundThroughAnotherNameOnlyWhileTheKeptFilePassesForOne) {
  MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
  const fs::path top = fs::canonical(test_env::MakeScratchFolder("kept-record"));
  const std::string home = (top / "home").string();
  fs::create_directories(home);
  morvelin::testing::ScopedEnv homeVar("HOME", home.c_str());
  morvelin::testing::ScopedEnv sudoVar("SUDO_USER", nullptr);
  const auto folder = fsutil::AccountFolder();
  ASSERT_TRUE(folder) << folder.error().Message();
  const auto records = [&] {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(*folder + "kept-tokens", ec))
      out.push_back(e.path().string());
    return out;
  };
  struct Case {
    const char* label;
    std::function<void(const std::string& file, const std::string& kept)> change;
    bool found;
  };
  const std::vector<Case> cases = {
      {"as kept", [](const std::string&, const std::string&) {}, true},
      {"readable by others",
       [](const std::string&, const std::string& kept) {
         fs::permissions(kept, fs::perms::others_read, fs::perm_options::add);
       },
       false},
      {"a link to a file",
       [](const std::string&, const std::string& kept) {
         std::ofstream(kept + "-target") << "u-kept";
         fs::permissions(kept + "-target", fs::perms::owner_read | fs::perms::owner_write);
         fs::remove(kept);
         fs::create_symlink(kept + "-target", kept);
       },
       false},
      {"gone", [](const std::string&, const std::string& kept) { fs::remove(kept); }, false},
      {"beside a name that is another file now",
       [](const std::string& file, const std::string&) {
         fs::remove(file);
         std::ofstream(file) << "u-another";
       },
       false},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path dir = top / ("case-" + std::to_string(row++));
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "other");
    const std::string file = (dir / "real" / "tok").string(), other = (dir / "other" / "tok").string();
    std::ofstream(file) << "u-new";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_hard_link(file, other);
    const std::string kept = KeptOldTokenPath(file).value_or("");
    std::ofstream(kept) << "u-kept";
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
    auto recorded = RecordKeptToken(file, kept);
    ASSERT_TRUE(recorded) << recorded.error().Message();
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(FindKeptToken(file).value_or(""), kept);
    c.change(file, kept);
    EXPECT_EQ(FindKeptToken(other).value_or(""), c.found ? kept : "");
    EXPECT_EQ(records().size(), c.found ? 1u : 0u);
    ForgetKeptToken(other, kept);
    EXPECT_TRUE(records().empty());
  }
  ASSERT_TRUE(RecordKeptToken((top / "not-made-yet").string(), (top / ".not-made-yet.morvelin-kept-token").string()));
  EXPECT_TRUE(records().empty());
  fs::remove_all(top);
}

}  // namespace
}  // namespace morvelin::universal_identity
