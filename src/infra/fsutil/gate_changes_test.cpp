#include "infra/fsutil/gate_changes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/testing/no_file_plants.h"
#include "core/testing/scratch_dir.h"

namespace morvelin::fsutil {
namespace {

namespace fs = std::filesystem;
using test_env::ScratchDir;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(GateChanges, AMovedFileTakesItsModeAndReplacesWhatStoodThere) {
  ScratchDir dir;
  const std::string from = dir.Write("program", "pRg-4Kq8Zt1Vn6Wx");
  ::chmod(from.c_str(), 0600);
  const std::string to = dir.Write("installed", "old");
  ASSERT_TRUE(MoveFileAndSet(from, to, 0755));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_TRUE(S_ISREG(modeOf(to)));
  EXPECT_EQ(modeOf(to) & 07777, 0755u);
  EXPECT_EQ(contentOf(to), "pRg-4Kq8Zt1Vn6Wx");
}

// A link at the target name is replaced, never followed: the file it led
// to keeps its mode and its bytes.
TEST(GateChanges, ALinkAtTheTargetIsReplacedAndWhatItLedToIsUnchanged) {
  ScratchDir dir;
  const std::string victim = dir.Write("victim", "vIct-9Hs3Lp0Qe2R");
  ::chmod(victim.c_str(), 0600);
  const std::string from = dir.Write("program", "new");
  const std::string to = dir.File("installed");
  fs::create_symlink(victim, to);
  ASSERT_TRUE(MoveFileAndSet(from, to, 0755));
  EXPECT_TRUE(S_ISREG(modeOf(to)));
  EXPECT_EQ(modeOf(victim) & 07777, 0600u);
  EXPECT_EQ(contentOf(victim), "vIct-9Hs3Lp0Qe2R");
}

// A link put at the target name once the file is there (to a file of the
// user's) is never followed: the move fails, and the file it leads to keeps
// its mode.
std::string gVictim;
TEST(GateChanges, ALinkSwappedInAfterTheMoveIsNotFollowed) {
  ScratchDir dir;
  gVictim = dir.Write("victim", "vIct-2Rb7Nc4Tz9M");
  ::chmod(gVictim.c_str(), 0600);
  const std::string from = dir.Write("program", "new");
  const std::string to = dir.File("installed");
  SetAfterMoveForTests([](const std::string& at) {
    ASSERT_EQ(::unlink(at.c_str()), 0);
    fs::create_symlink(gVictim, at);
  });
  auto r = MoveFileAndSet(from, to, 0755);
  SetAfterMoveForTests(nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "move " + to + ": the file was replaced while it was being moved");
  EXPECT_EQ(modeOf(gVictim) & 07777, 0600u);
  EXPECT_EQ(contentOf(gVictim), "vIct-2Rb7Nc4Tz9M");
}

// What stands at the name moved and is no regular file (a FIFO, a link) is
// refused at once, and nothing is moved or changed.
TEST(GateChanges, WhatIsNoRegularFileIsNotMoved) {
  ScratchDir dir;
  int n = 0;
  for (const auto& plant : test_env::kNoFilePlants) {
    const std::string from = dir.File("planted-" + std::to_string(++n));
    plant.make(from);
    const std::string to = dir.File("installed-" + std::to_string(n));
    const auto start = std::chrono::steady_clock::now();
    auto r = MoveFileAndSet(from, to, 0755);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << plant.what;
    ASSERT_FALSE(r) << plant.what;
    EXPECT_EQ(r.error().Message(), "open " + from + ": not a regular file") << plant.what;
    EXPECT_FALSE(fs::exists(fs::symlink_status(to))) << plant.what;
  }
  EXPECT_EQ(modeOf("/dev/zero") & 07777, 0666u);
  auto missing = MoveFileAndSet(dir.File("none"), dir.File("installed"), 0755);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open " + dir.File("none") + ": no such file or directory");
}

// The owner asked for is given to the moved file (root gives it to another
// account; any other account is refused that, and says so).
TEST(GateChanges, TheMovedFileGoesToTheOwnerAskedFor) {
  ScratchDir dir;
  const std::string from = dir.Write("program", "x");
  const std::string to = dir.File("installed");
  ASSERT_TRUE(MoveFileAndSet(from, to, 0755, FileOwner{::geteuid(), ::getegid()}));
  const std::string again = dir.Write("program", "x");
  auto r = MoveFileAndSet(again, to, 0755, FileOwner{65534, 65534});
  struct stat st {};
  ASSERT_EQ(::lstat(to.c_str(), &st), 0);
  if (::geteuid() == 0) {
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  } else {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "chown " + to + ": operation not permitted");
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
}

TEST(GateChanges, ARenameMovesTheNameAndNamesWhatFailed) {
  ScratchDir dir;
  const std::string from = dir.Write("settings.production", "a");
  const std::string to = dir.File("settings");
  ASSERT_TRUE(RenameFile(from, to));
  EXPECT_EQ(contentOf(to), "a");
  EXPECT_FALSE(fs::exists(from));
  auto r = RenameFile(from, to);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "rename " + from + " " + to + ": no such file or directory");
}

TEST(GateChanges, AnOwnerOnlyFolderIsMadeOrMendedAndALinkIsRefused) {
  ScratchDir dir;
  const std::string made = dir.File("a/b/c");
  const mode_t old = ::umask(0);
  auto r = MakeOwnerOnlyFolder(made);
  ::umask(old);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(modeOf(made) & 07777, 0700u);
  const std::string open = dir.File("open");
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  ASSERT_TRUE(MakeOwnerOnlyFolder(open));
  EXPECT_EQ(modeOf(open) & 07777, 0700u);

  const std::string target = dir.File("target");
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  const std::string link = dir.File("link");
  fs::create_symlink(target, link);
  auto refused = MakeOwnerOnlyFolder(link);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "open " + link + ": not a directory");
  EXPECT_EQ(modeOf(target) & 07777, 0755u);
}

}  // namespace
}  // namespace morvelin::fsutil
