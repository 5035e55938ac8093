#include "client/config/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "client/config/test_home.h"
#include "core/testing/skip.h"

namespace morvelin::config {
namespace {

using FolderLock = testing::TempHome;

// Another run's hold on the folder, as that run takes it.
struct OtherRun {
  int fd;
  explicit OtherRun(const std::string& dir) : fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_GE(fd, 0) << dir;
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << dir;
  }
  ~OtherRun() { ::close(fd); }
};

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The update of a file waits for another run's update of any file of its
// folder, up to its bound, and then says so, naming the folder that is
// locked; the lock leaves nothing in the folder, held or let go.
TEST_F(FolderLock, WaitsForAnotherRunThenSaysWhoHoldsIt) {
  const std::string dir = Dir() + "profiles";
  std::filesystem::create_directories(dir);
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  Write(dir + "/ci.toml", "[\"ci\"]\n");
  const std::string path = dir + "/ci.toml";
  {
    OtherRun other(dir);
    auto held = LockForUpdate(path, Milliseconds(100));
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().Message(),
              "timed out after 100ms waiting for " + dir + ": another run is updating " + path);
  }
  {
    auto lock = LockForUpdate(path, Milliseconds(100));
    ASSERT_TRUE(lock) << lock.error().Message();
    EXPECT_EQ(Names(dir), std::vector<std::string>{"ci.toml"});
  }
  EXPECT_EQ(Names(dir), std::vector<std::string>{"ci.toml"});
}

// A lock of the account's own: its folder made owner-only and the file
// made there owner-only where they are missing, waited for while another
// run holds it and then said so, naming the file, and taken once it is let
// go; a link at its name is refused.
TEST_F(FolderLock, ALockFileOfTheAccountIsWaitedForThenTaken) {
  const std::string own = Dir() + "own";
  const std::string path = own + "/account.lock";
  {
    auto lock = LockOwnFile(path, Milliseconds(100), "changing the tables");
    ASSERT_TRUE(lock) << lock.error().Message();
    struct stat st {};
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
  }
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  auto held = LockOwnFile(path, Milliseconds(100), "changing the tables");
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().Message(),
            "timed out after 100ms waiting for " + path + ": another run is changing the tables");
  ::close(other);
  EXPECT_TRUE(LockOwnFile(path, Milliseconds(100), "changing the tables"));
  // A link at the lock's name is never followed.
  const std::string linked = own + "/linked.lock";
  std::filesystem::create_symlink(path, linked);
  auto refused = LockOwnFile(linked, Milliseconds(100), "changing the tables");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "open " + linked + ": a link");
}

// Any account that can read the folder can hold its lock: where the
// folder's group or others may read it, the failure says so and how to
// end it; a folder others may only pass through is not named so.
TEST_F(FolderLock, AFolderOtherAccountsCanReadIsSaidToBeSo) {
  const std::string dir = Dir() + "profiles";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/ci.toml";
  const std::string held = "timed out after 50ms waiting for " + dir + ": another run is updating " + path;
  const std::string readable =
      "; " + dir + " can be read by other accounts, which can hold its lock: make it 0700";
  const struct {
    mode_t mode;
    std::string message;
  } cases[] = {
      {0700, held},
      {0711, held},
      {0701, held},
      {0755, held + readable},
      {0750, held + readable},
      {0704, held + readable},
      {0740, held + readable},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
    OtherRun other(dir);
    auto lock = LockForUpdate(path, Milliseconds(50));
    ASSERT_FALSE(lock) << std::oct << c.mode;
    EXPECT_EQ(lock.error().Message(), c.message) << std::oct << c.mode;
  }
}

// A folder the user has put elsewhere behind a link of their own is locked
// where it is: through the link, the lock is the real folder's.
TEST_F(FolderLock, AFolderBehindTheUsersOwnLinkIsLockedWhereItIs) {
  const std::string real = home_ + "/elsewhere";
  std::filesystem::create_directories(real);
  std::filesystem::create_directories(Dir());
  std::filesystem::create_directory_symlink(real, Dir() + "profiles");
  const std::string path = Dir() + "profiles/ci.toml";
  {
    OtherRun other(real);
    auto held = LockForUpdate(path, Milliseconds(50));
    ASSERT_FALSE(held);
    EXPECT_TRUE(held.error().Message().starts_with("timed out after 50ms")) << held.error().Message();
  }
  EXPECT_TRUE(LockForUpdate(path, Milliseconds(50)));
  EXPECT_TRUE(Names(real).empty());
}

// A link at the folder's name that another account made is not followed:
// the lock is refused, naming the folder. One made by the owner of the
// folder that holds it (the user, when the run is root's under sudo) is.
TEST_F(FolderLock, ALinkOfAnotherAccountAtTheFoldersNameIsNotFollowed) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("giving a link to another account needs root");
  constexpr uid_t kOther = 65534;
  const std::string real = home_ + "/elsewhere";
  std::filesystem::create_directories(real);
  std::filesystem::create_directories(Dir());
  const std::string link = Dir() + "profiles";
  std::filesystem::create_directory_symlink(real, link);
  ASSERT_EQ(::lchown(link.c_str(), kOther, kOther), 0);
  auto refused = LockForUpdate(link + "/ci.toml", Milliseconds(50));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "open " + link + ": not a directory");

  // The same account owns the folder that holds the link.
  ASSERT_EQ(::chown(Dir().c_str(), kOther, kOther), 0);
  auto lock = LockForUpdate(link + "/ci.toml", Milliseconds(50));
  EXPECT_TRUE(lock) << lock.error().Message();
}

}  // namespace
}  // namespace morvelin::config
