// The private-group rule of the folder rule: a group write bit passes only
// where the group is its owner's private group, judged on accounts and
// groups a test makes in place of the system's, and on those of the machine
// (scripts/test-accounts makes the ones named here).
#include "infra/fsutil/folder_rule.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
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

// The accounts and groups of a machine as a test makes them: the owner
// alice (uid 1000, primary group 1000), the local group file, the group the
// system gives each number, and the listing of accounts, each listing
// counted.
struct MadeAccounts {
  std::optional<AccountsView::Account> owner = AccountsView::Account{"alice", 1000, 1000};
  Result<std::string> groupFile = std::string("root:x:0:\nalice:x:1000:\nbob:x:1001:\n");
  std::map<gid_t, AccountsView::Group> groups{{0, {"root", {}}}, {1000, {"alice", {}}}, {1001, {"bob", {}}}};
  std::vector<AccountsView::Account> listing{{"root", 0, 0}, {"alice", 1000, 1000}, {"bob", 1001, 1001}};
  bool listingEndsInError = false;
  int listed = 0;
  // What the files' stamp and the clock show: unchanged unless a test
  // changes them.
  std::function<std::string()> stamp = [] { return std::string("the made files"); };
  std::chrono::steady_clock::time_point now{};

  AccountsView View() {
    return AccountsView{
        [this](uid_t uid) -> std::optional<AccountsView::Account> {
          if (uid == 1000) return owner;
          for (const auto& a : listing)
            if (a.uid == uid) return a;
          return std::nullopt;
        },
        [this](gid_t gid) -> std::optional<AccountsView::Group> {
          if (auto at = groups.find(gid); at != groups.end()) return at->second;
          return std::nullopt;
        },
        [this] { return groupFile; },
        [this](const std::function<bool(const AccountsView::Account&)>& each) {
          ++listed;
          for (const auto& a : listing)
            if (!each(a)) return true;
          return !listingEndsInError;
        },
        [this] { return stamp(); },
        [this] { return now; },
    };
  }
};

// Puts the system's view back after a test that stood in for it.
struct ViewInForce {
  explicit ViewInForce(const AccountsView* view) { SetAccountsViewForTests(view); }
  ~ViewInForce() { SetAccountsViewForTests(nullptr); }
  ViewInForce(const ViewInForce&) = delete;
  ViewInForce& operator=(const ViewInForce&) = delete;
};

// A group write bit passes only for the owner's user-private group, as the
// system shows it: a listing that leaves accounts out, a group of a
// directory service, a group named unlike its owner or holding another
// account are each refused with what failed; the honest private group
// passes, with or without the owner named as its member.
TEST(FolderRule, APrivateGroupIsWhatTheSystemShows) {
  const std::string notInFile =
      "it is not in the local group file /etc/group (a group of a directory service is never taken for private)";
  const struct {
    const char* what;
    std::function<void(MadeAccounts&)> make;
    std::string why;
  } cases[] = {
      {"the honest private group", [](MadeAccounts&) {}, ""},
      {"its number written with a leading zero",
       [](MadeAccounts& m) { m.groupFile = std::string("alice:x:01000:\n"); }, ""},
      {"the owner named as its one member",
       [](MadeAccounts& m) {
         m.groupFile = std::string("alice:x:1000:alice\n");
         m.groups[1000].members = {"alice"};
       },
       ""},
      {"an empty listing", [](MadeAccounts& m) { m.listing.clear(); }, "the listing of accounts shows no account"},
      {"a listing without the owner", [](MadeAccounts& m) { m.listing = {{"root", 0, 0}, {"bob", 1001, 1001}}; },
       "the listing of accounts does not show its owner with it as primary group"},
      {"a listing that shows the owner with another primary group",
       [](MadeAccounts& m) { m.listing = {{"alice", 1000, 1001}}; },
       "the listing of accounts does not show its owner with it as primary group"},
      {"a listing that ends in an error", [](MadeAccounts& m) { m.listingEndsInError = true; },
       "the listing of accounts ended in an error"},
      {"another account with it as primary group",
       [](MadeAccounts& m) { m.listing.push_back({"carol", 1002, 1000}); },
       "another account (carol) has it as primary group"},
      {"another account with it as primary group, listed before the owner",
       [](MadeAccounts& m) { m.listing.insert(m.listing.begin(), {"carol", 1002, 1000}); },
       "another account (carol) has it as primary group"},
      {"a group named unlike its owner",
       [](MadeAccounts& m) {
         m.groupFile = std::string("staff:x:1000:\n");
         m.groups[1000].name = "staff";
       },
       "its name is not its owner's (alice)"},
      {"a group with another member",
       [](MadeAccounts& m) {
         m.groupFile = std::string("alice:x:1000:alice,bob\n");
         m.groups[1000].members = {"alice", "bob"};
       },
       "it has a member other than its owner (bob)"},
      {"a group of a directory service alone", [](MadeAccounts& m) { m.groupFile = std::string("root:x:0:\n"); },
       notInFile},
      {"a directory service's group brought in by the local file",
       [](MadeAccounts& m) { m.groupFile = std::string("# the domain's groups\n+alice:x:1000:\n"); }, notInFile},
      {"another local group of its number",
       [](MadeAccounts& m) { m.groupFile = std::string("alice:x:1000:\nstaff:x:1000:bob\n"); },
       "its number is also group staff's in /etc/group"},
      {"the number the system gives another group",
       [](MadeAccounts& m) { m.groups[1000] = {"domain-users", {}}; },
       "the system gives its number to another group (domain-users), not the one in /etc/group"},
      {"the number the system gives no group", [](MadeAccounts& m) { m.groups.erase(1000); },
       "the system gives its number to no group, not the one in /etc/group"},
      {"the system's group of its number with another member",
       [](MadeAccounts& m) { m.groups[1000].members = {"dave"}; }, "it has a member other than its owner (dave)"},
      {"a member named with a terminal's escape",
       [](MadeAccounts& m) { m.groupFile = std::string("alice:x:1000:\x1b]0;x\x07\n"); },
       "it has a member other than its owner (\"\\x1b]0;x\\a\")"},
      {"not the owner's primary group", [](MadeAccounts& m) { m.owner->gid = 1001; },
       "it is not its owner's primary group"},
      {"an owner the system does not know", [](MadeAccounts& m) { m.owner.reset(); },
       "its owner, uid 1000, is no account the system knows"},
      {"a local group file that cannot be read",
       [](MadeAccounts& m) { m.groupFile = Fail("open /etc/group: permission denied"); },
       "the local group file /etc/group cannot be read (open /etc/group: permission denied)"},
  };
  for (const auto& c : cases) {
    MadeAccounts made;
    c.make(made);
    const AccountsView view = made.View();
    EXPECT_EQ(WhyNotPrivateGroup(1000, 1000, view), c.why) << c.what;
    // The same through the rule a walk takes, and the words of its refusal.
    ViewInForce inForce(&view);
    const struct stat file = Object(false, 1000, 1000, 0664);
    EXPECT_EQ(OwnersPrivateGroup(1000, 1000), c.why.empty()) << c.what;
    EXPECT_EQ(OthersCanWriteByMode(file, Acl::kNone), !c.why.empty()) << c.what;
    EXPECT_EQ(GroupWriteBitIsTheFault(file), !c.why.empty()) << c.what;
    if (c.why.empty()) continue;
    const std::string name = made.groups.contains(1000) ? made.groups[1000].name : "1000";
    EXPECT_EQ(GroupWriteWords(file, Acl::kNone),
              ", and group " + name + ", which is not the private group of its owner: " + c.why)
        << c.what;
  }
}

// The verdict for an owner and group is kept for the run: the listing of
// accounts is walked once however many objects of theirs are judged, and
// once more for another group.
TEST(FolderRule, TheListingIsWalkedOnceForAnOwnerAndGroup) {
  MadeAccounts made;
  const AccountsView view = made.View();
  ViewInForce inForce(&view);
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(OthersCanWriteByMode(Object(true, 1000, 1000, 0775), Acl::kNone));
    EXPECT_TRUE(OthersCanWriteByMode(Object(false, 1000, 1000, 0664), Acl::kExtended));
  }
  EXPECT_EQ(made.listed, 1);
  // Another account's group given to the owner's file: refused before any
  // listing.
  EXPECT_TRUE(OthersCanWriteByMode(Object(true, 1000, 1001, 0775), Acl::kNone));
  EXPECT_EQ(made.listed, 1);
  // That account's own file of its own group: listed once more, and kept.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(OthersCanWriteByMode(Object(false, 1001, 1001, 0664), Acl::kNone));
  EXPECT_EQ(made.listed, 2);
}

// Threads judging objects of one owner and group at once share one
// verdict: the listing is walked once.
TEST(FolderRule, ThreadsAskingAtOnceWalkTheListingOnce) {
  MadeAccounts made;
  const AccountsView view = made.View();
  ViewInForce inForce(&view);
  std::atomic<int> shared{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i)
        if (OthersCanWriteByMode(Object(false, 1000, 1000, 0664), Acl::kNone)) ++shared;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared.load(), 0);
  EXPECT_EQ(made.listed, 1);
}

// A group file the test writes, read and stamped as the system's is.
struct GroupFileOnDisk {
  std::string dir = test_env::MakeScratchFolder("group-file");
  std::string path = dir + "/group";
  ~GroupFileOnDisk() { std::filesystem::remove_all(dir); }
  void Write(const std::string& text) const { std::ofstream(path, std::ios::trunc) << text; }
  // Written beside and renamed over it: a new inode, as vigr and useradd
  // leave it.
  void Replace(const std::string& text) const {
    std::ofstream(path + ".new") << text;
    std::filesystem::rename(path + ".new", path);
  }
  void Into(MadeAccounts& made) const {
    made.groupFile = Result<std::string>(Fail("not read"));
    made.stamp = [p = path] { return FilesStamp({p}); };
  }
  AccountsView View(MadeAccounts& made) const {
    AccountsView view = made.View();
    view.localGroupFile = [p = path]() -> Result<std::string> {
      std::ifstream in(p);
      if (!in) return Fail("open {}: cannot be read", p);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    return view;
  }
};

// A long-lived mode's verdict follows the local group file: kept while the
// file stays as it was, made anew once it was written in place, replaced
// or removed, so that a member added later is refused at the next ask; the
// listing is walked once for each change.
TEST(FolderRule, AVerdictFollowsTheLocalGroupFile) {
  GroupFileOnDisk file;
  MadeAccounts made;
  file.Into(made);
  const AccountsView view = file.View(made);
  ViewInForce inForce(&view);
  const struct stat object = Object(false, 1000, 1000, 0664);
  const std::string bob = "it has a member other than its owner (bob)";
  const struct {
    const char* what;
    std::function<void()> change;
    std::string why;
    int listed;  // walks of the listing so far
  } steps[] = {
      {"the private group", [&] { file.Write("alice:x:1000:\n"); }, "", 1},
      {"asked again, the file as it was", [] {}, "", 1},
      {"a member added in place", [&] { file.Write("alice:x:1000:bob\n"); }, bob, 1},
      {"the member taken out again", [&] { file.Write("alice:x:1000:\n"); }, "", 2},
      {"a file of the same size renamed into its place", [&] { file.Replace("alice:x:1000:ann\n"); },
       "it has a member other than its owner (ann)", 2},
      {"the file removed",
       [&] { std::filesystem::remove(file.path); },
       "the local group file /etc/group cannot be read (open " + file.path + ": cannot be read)", 2},
      {"the file back, private", [&] { file.Write("alice:x:1000:\n"); }, "", 3},
  };
  for (const auto& step : steps) {
    step.change();
    EXPECT_EQ(OwnersPrivateGroup(1000, 1000), step.why.empty()) << step.what;
    EXPECT_EQ(OthersCanWriteByMode(object, Acl::kNone), !step.why.empty()) << step.what;
    if (!step.why.empty()) {
      EXPECT_EQ(GroupWriteWords(object, Acl::kNone),
                ", and group alice, which is not the private group of its owner: " + step.why)
          << step.what;
    }
    EXPECT_EQ(made.listed, step.listed) << step.what;
  }
}

// Threads asking at once, after each change of the file, walk the listing
// once for each change.
TEST(FolderRule, ThreadsAskingAtOnceWalkTheListingOnceForEachChangeOfTheGroupFile) {
  GroupFileOnDisk file;
  MadeAccounts made;
  file.Into(made);
  const AccountsView view = file.View(made);
  ViewInForce inForce(&view);
  const std::string texts[] = {"alice:x:1000:\n", "# kept\nalice:x:1000:\n", "bob:x:1001:\nalice:x:1000:\n"};
  for (size_t round = 0; round < std::size(texts); ++round) {
    file.Replace(texts[round]);
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 50; ++i)
          if (OthersCanWriteByMode(Object(false, 1000, 1000, 0664), Acl::kNone)) ++refused;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(refused.load(), 0) << round;
    EXPECT_EQ(made.listed, static_cast<int>(round) + 1) << round;
  }
}

// However still the files stand, a verdict lives a few minutes: an account
// a directory service gives the group meanwhile is seen then.
TEST(FolderRule, AVerdictLivesAFewMinutes) {
  MadeAccounts made;
  const AccountsView view = made.View();
  ViewInForce inForce(&view);
  EXPECT_TRUE(OwnersPrivateGroup(1000, 1000));
  made.listing.push_back({"carol", 1002, 1000});
  made.now += kPrivateGroupVerdictLife - std::chrono::seconds(1);
  EXPECT_TRUE(OwnersPrivateGroup(1000, 1000));
  EXPECT_EQ(made.listed, 1);
  made.now += std::chrono::seconds(1);
  EXPECT_FALSE(OwnersPrivateGroup(1000, 1000));
  EXPECT_EQ(made.listed, 2);
  EXPECT_LE(kPrivateGroupVerdictLife, std::chrono::minutes(10));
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
  const std::string notPrivate = ", which is not the private group of its owner: ";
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
       ", and group morvelin-pg-shared" + notPrivate + "it has a member other than its owner (morvelin-pg-lodger)"},
      {"another account's primary group", o.host, o.hostGroup, 0775, 0664, Acl::kNone, WalkFault::kFolderWritable, 0,
       ", and group morvelin-pg-host" + notPrivate + "another account (morvelin-pg-lodger) has it as primary group"},
      {"not the owner's primary group", o.alice, o.aliceOther, 0775, 0664, Acl::kNone, WalkFault::kFolderWritable, 0,
       ", and group morvelin-inv-group" + notPrivate + "its name is not its owner's (morvelin-inv-alice)"},
      {"file of a group with another member", o.shared, o.sharedGroup, 0700, 0620, Acl::kNone, WalkFault::kFileMode,
       1, ", and group morvelin-pg-shared" + notPrivate + "it has a member other than its owner (morvelin-pg-lodger)"},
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
