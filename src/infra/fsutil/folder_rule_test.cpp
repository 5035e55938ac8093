// The private-group rule of the folder rule: a group write bit passes only
// where the group is its owner's private group, judged on the accounts and
// groups of the machine (scripts/test-accounts makes the ones named here).
#include "infra/fsutil/folder_rule.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/testing/scratch_dir.h"
#include "core/testing/skip.h"

namespace morvelin::fsutil {
namespace {

struct Owners {
  uid_t alice, shared, host, lodger;
  gid_t aliceGroup, sharedGroup, hostGroup, aliceOther;
};

// The accounts and groups of the table (scripts/test-accounts makes them),
// or false when one is missing. Each looked up value is taken at once: the
// lookups share one buffer.
bool TestOwners(Owners* o) {
  const struct {
    const char* name;
    uid_t* uid;
    gid_t* gid;
  } accounts[] = {{"morvelin-inv-alice", &o->alice, &o->aliceGroup},
                  {"morvelin-pg-shared", &o->shared, &o->sharedGroup},
                  {"morvelin-pg-host", &o->host, &o->hostGroup},
                  {"morvelin-pg-lodger", &o->lodger, nullptr}};
  for (const auto& a : accounts) {
    const passwd* pw = ::getpwnam(a.name);
    if (pw == nullptr) return false;
    *a.uid = pw->pw_uid;
    if (a.gid != nullptr) *a.gid = pw->pw_gid;
  }
  const group* inv = ::getgrnam("morvelin-inv-group");
  if (inv == nullptr) return false;
  o->aliceOther = inv->gr_gid;
  return true;
}

#define SKIP_UNLESS_TEST_OWNERS(o)                                                                                 \
  Owners o{};                                                                                                      \
  if (!TestOwners(&o))                                                                                             \
  MORVELIN_SKIP_UNLESS_CI("no accounts morvelin-inv-alice, morvelin-pg-shared, morvelin-pg-host, "                 \
                          "morvelin-pg-lodger (scripts/test-accounts makes them, as root)")

// A stat of a folder or a file of `owner` and `group` with `mode`.
struct stat Object(bool folder, uid_t owner, gid_t group, mode_t mode) {
  struct stat st {};
  st.st_mode = (folder ? S_IFDIR : S_IFREG) | mode;
  st.st_uid = owner;
  st.st_gid = group;
  st.st_ino = folder ? 2 : 3;
  st.st_dev = 1;
  return st;
}

// The owner's private group (its primary group, with no other member and no
// other account's primary group) passes; any other group does not: one that
// also holds another account, one that is also another account's primary
// group, one that is not the owner's primary group though the owner alone
// is in it, and a group or account the databases do not know.
TEST(FolderRule, OnlyTheOwnersPrivateGroupIsPrivate) {
  SKIP_UNLESS_TEST_OWNERS(o);
  const struct {
    const char* what;
    uid_t owner;
    gid_t group;
    bool private_;
  } cases[] = {
      {"the owner's own group", o.alice, o.aliceGroup, true},
      {"its own group that also holds another account", o.shared, o.sharedGroup, false},
      {"its own group that is also another account's primary group", o.host, o.hostGroup, false},
      {"the other account's primary group, shared with its owner", o.lodger, o.hostGroup, false},
      {"a group it alone is in, not its primary one", o.alice, o.aliceOther, false},
      {"another account's own group", o.alice, o.sharedGroup, false},
      {"a group no database knows", o.alice, static_cast<gid_t>(4000000001u), false},
      {"an account no database knows", static_cast<uid_t>(4000000001u), o.aliceGroup, false},
  };
  for (const auto& c : cases) EXPECT_EQ(OwnersPrivateGroup(c.owner, c.group), c.private_) << c.what;
}

// A walk of the home's account (trusted as under sudo) through its home and
// folder of mode 0775 to its file of 0664: read where the group of each is
// the owner's private group and no ACL can lend the bit; refused, naming the
// first folder and why, for any other group, or where an ACL is there or
// cannot be read; a world write bit is refused whatever the group. The
// file's own bits are judged alike, where its folders are 0700.
TEST(FolderRule, AGroupWriteBitPassesOnlyForTheOwnersPrivateGroup) {
  SKIP_UNLESS_TEST_OWNERS(o);
  auto walk = [](uid_t owner, gid_t group, mode_t folders, mode_t file, Acl acl) {
    std::vector<WalkStep> steps;
    const struct stat home = Object(true, owner, group, folders), dir = Object(true, owner, group, folders);
    steps.push_back(WalkStep{home, dir, "/home/u", ".morvelin", "", acl, acl});
    steps.push_back(WalkStep{dir, Object(false, owner, group, file), "/home/u/.morvelin", "settings", "", acl, acl});
    return steps;
  };
  const std::string notPrivate =
      ", which is not the private group of its owner (a group write bit passes only where the group is its owner's "
      "primary group and no other account is in it)";
  const struct {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t folders, file;
    Acl acl;
    WalkFault fault;
    size_t step;
    std::string words;
  } cases[] = {
      {"private group", o.alice, o.aliceGroup, 0775, 0664, Acl::kNone, WalkFault::kNone, 0, ""},
      {"private group, world bit", o.alice, o.aliceGroup, 0777, 0664, Acl::kNone, WalkFault::kFolderWritable, 0, ""},
      {"private group, file's world bit", o.alice, o.aliceGroup, 0775, 0666, Acl::kNone, WalkFault::kFileMode, 1, ""},
      {"private group, an ACL", o.alice, o.aliceGroup, 0775, 0664, Acl::kExtended, WalkFault::kFolderWritable, 0,
       ", and an ACL that may let other accounts write it"},
      {"private group, an ACL unread", o.alice, o.aliceGroup, 0775, 0664, Acl::kUnknown, WalkFault::kFolderWritable,
       0, ", and an ACL that cannot be read"},
      {"group with another member", o.shared, o.sharedGroup, 0775, 0664, Acl::kNone, WalkFault::kFolderWritable, 0,
       ", and group morvelin-pg-shared" + notPrivate},
      {"another account's primary group", o.host, o.hostGroup, 0775, 0664, Acl::kNone, WalkFault::kFolderWritable, 0,
       ", and group morvelin-pg-host" + notPrivate},
      {"not the owner's primary group", o.alice, o.aliceOther, 0775, 0664, Acl::kNone, WalkFault::kFolderWritable, 0,
       ", and group morvelin-inv-group" + notPrivate},
      {"file of a group with another member", o.shared, o.sharedGroup, 0700, 0620, Acl::kNone, WalkFault::kFileMode,
       1, ", and group morvelin-pg-shared" + notPrivate},
      {"file of its private group", o.alice, o.aliceGroup, 0700, 0620, Acl::kNone, WalkFault::kNone, 0, ""},
  };
  for (const auto& c : cases) {
    const auto steps = walk(c.owner, c.group, c.folders, c.file, c.acl);
    const WalkVerdict v = JudgeWalk(steps, Trusted::kRootAndOwnAccount, c.owner, FileBits::kOwnerOnlyWrite);
    EXPECT_EQ(v.fault, c.fault) << c.what << ": " << v.why;
    if (v.fault == WalkFault::kNone) continue;
    EXPECT_EQ(v.step, c.step) << c.what;
    const WalkStep& s = steps[v.step];
    const bool file = v.fault == WalkFault::kFileMode;
    EXPECT_EQ(GroupWriteWords(file ? s.entry : s.folder, file ? s.entryAcl : s.folderAcl), c.words) << c.what;
  }
}

// The same rule on an opened folder: a folder of this account's of mode
// 0775 is its own alone where its group is its private group, and not once
// the group is one that holds another account.
TEST(FolderRule, AnOpenedFolderOfThePrivateGroupIsOnlyItsOwners) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("giving a folder a group of another account's takes root");
  SKIP_UNLESS_TEST_OWNERS(o);
  ASSERT_TRUE(OwnersPrivateGroup(::geteuid(), ::getegid()))
      << "this account's group is not its private group on this machine";
  test_env::ScratchDir dir("folder-rule");
  const std::string path = dir.path() + "/own";
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0775), 0);
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(OnlyOwnAccountCanChange(fd));
  ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), o.sharedGroup), 0);
  EXPECT_FALSE(OnlyOwnAccountCanChange(fd));
  ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), ::getegid()), 0);
  EXPECT_TRUE(OnlyOwnAccountCanChange(fd));
  // An ACL that lets another account write: the group bits are its mask.
  const bool haveSetfacl = std::system("command -v setfacl >/dev/null") == 0;
  if (haveSetfacl) {
    EXPECT_EQ(std::system(("setfacl -m u:morvelin-pg-lodger:rwx '" + path + "'").c_str()), 0);
    EXPECT_FALSE(OnlyOwnAccountCanChange(fd));
  }
  ::close(fd);
  if (!haveSetfacl) MORVELIN_SKIP_UNLESS_CI("no setfacl (scripts/install-deps installs acl)");
}

}  // namespace
}  // namespace morvelin::fsutil
