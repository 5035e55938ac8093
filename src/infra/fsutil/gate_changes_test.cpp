#include "infra/fsutil/gate_changes.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/testing/no_file_plants.h"
#include "core/testing/scratch_dir.h"
#include "core/testing/skip.h"
#include "infra/fsutil/folder_rule.h"
#include "infra/fsutil/output_file.h"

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
  const std::string from = dir.Write("settings.production", "dns=\"sEtT-7Qm2Xv5Lp8\"");
  const std::string to = dir.File("settings");
  ASSERT_TRUE(RenameOwnFile(from, to));
  EXPECT_EQ(contentOf(to), "dns=\"sEtT-7Qm2Xv5Lp8\"");
  EXPECT_FALSE(fs::exists(from));
  auto r = RenameOwnFile(from, to);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "rename " + from + " " + to + ": no such file or directory");
  const std::string folder = dir.File("folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  auto notFile = RenameOwnFile(folder, to);
  ASSERT_FALSE(notFile);
  EXPECT_EQ(notFile.error().Message(), "rename " + folder + ": not a regular file");
  EXPECT_EQ(contentOf(to), "dns=\"sEtT-7Qm2Xv5Lp8\"");
}

// The throw-away account of the hostile-account tests (scripts/test-accounts
// makes it, and a group that holds it).
const passwd* OtherAccount() { return ::getpwnam("morvelin-inv-alice"); }

// A folder of a test's, given a mode and, where named, a group.
std::string FolderOf(ScratchDir& dir, const std::string& name, mode_t mode, std::optional<gid_t> group = {}) {
  const std::string path = dir.File(name);
  EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
  if (group) {
    EXPECT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), *group), 0) << path;
  }
  EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
  return path;
}

// A rename into or out of a folder another account can write, and a move
// into one, is refused with what lets it and its fix, and nothing is moved:
// a world write bit, a group write bit of a group that holds another
// account.
TEST(GateChanges, ARenameThroughAFolderAnotherAccountCanWriteIsRefused) {
  struct Case {
    const char* what;
    mode_t mode;
    bool sharedGroup;
    bool isTarget;  // the folder of `to`, else that of `from`
  };
  const Case cases[] = {
      {"from a world-writable folder", 0777, false, false},
      {"into a world-writable folder", 0777, false, true},
      {"from a folder of a group that holds another account", 0775, true, false},
      {"into a folder of a group that holds another account", 0775, true, true},
  };
  const group* shared = ::getgrnam("morvelin-inv-group");
  for (const auto& c : cases) {
    if (c.sharedGroup && (::geteuid() != 0 || shared == nullptr || OtherAccount() == nullptr)) {
      MORVELIN_SKIP_UNLESS_CI(
          "giving a folder the group morvelin-inv-group takes root and scripts/test-accounts");
    }
    ScratchDir dir;
    const std::string open =
        FolderOf(dir, "open", c.mode, c.sharedGroup ? std::optional<gid_t>(shared->gr_gid) : std::nullopt);
    const std::string own = FolderOf(dir, "own", 0700);
    const std::string from = (c.isTarget ? own : open) + "/settings.production";
    const std::string to = (c.isTarget ? open : own) + "/settings";
    std::ofstream(from) << "dns=\"x\"";
    ASSERT_EQ(::chmod(from.c_str(), 0600), 0);
    auto r = RenameOwnFile(from, to);
    ASSERT_FALSE(r) << c.what;
    const std::string mode = c.mode == 0777 ? "0777" : "0775";
    const std::string lead = "rename " + (c.isTarget ? to : from) +
                             ": refused, another account can change it: the folder " + open + " has mode " +
                             mode;
    EXPECT_TRUE(r.error().Message().starts_with(lead)) << c.what << ": " << r.error().Message();
    // A world write bit is taken away with the folder's group bits; a group
    // write bit alone is taken away by itself.
    const std::string fix = c.mode == 0777 ? "chmod 700 " : "chmod g-w ";
    EXPECT_TRUE(r.error().Message().ends_with("; fix: " + fix + open))
        << c.what << ": " << r.error().Message();
    if (c.isTarget) {
      // A program moved there, to be run from it, alike.
      auto moved = MoveFileAndSet(from, to, 0755);
      ASSERT_FALSE(moved) << c.what;
      EXPECT_TRUE(moved.error().Message().starts_with("move " + to + lead.substr(lead.find(": refused"))))
          << c.what << ": " << moved.error().Message();
    }
    EXPECT_EQ(contentOf(from), "dns=\"x\"") << c.what;
    EXPECT_EQ(modeOf(from) & 07777, 0600u) << c.what;
    EXPECT_FALSE(fs::exists(fs::symlink_status(to))) << c.what;
  }
}

// Under umask 002 the files and folders an account makes are writable by
// its group; where that group is its own private one, they are as its own
// as 0700 ones: renamed and removed.
TEST(GateChanges, UnderUmask002WithAPrivateGroupFilesAreRenamedAndRemoved) {
  ASSERT_TRUE(OwnersPrivateGroup(::geteuid(), ::getegid()))
      << "this account's group holds another account here";
  ScratchDir dir;
  const mode_t old = ::umask(002);
  const std::string folder = dir.File("morvelin");
  const bool made = ::mkdir(folder.c_str(), 0777) == 0;
  std::ofstream(folder + "/settings.production") << "dns=\"uMsk-3Wd8Rb1Kc6\"";
  std::ofstream(folder + "/cli-latest") << "9.0.0";
  ::umask(old);
  ASSERT_TRUE(made);
  ASSERT_EQ(modeOf(folder) & 07777, 0775u);
  ASSERT_EQ(modeOf(folder + "/settings.production") & 07777, 0664u);
  auto renamed = RenameOwnFile(folder + "/settings.production", folder + "/settings");
  ASSERT_TRUE(renamed) << renamed.error().Message();
  EXPECT_EQ(contentOf(folder + "/settings"), "dns=\"uMsk-3Wd8Rb1Kc6\"");
  auto removed = RemoveOwnFile(folder + "/cli-latest");
  ASSERT_TRUE(removed) << removed.error().Message();
  EXPECT_FALSE(fs::exists(folder + "/cli-latest"));
}

// A link at the name renamed to is kept, as a write keeps it: the file it
// leads to is replaced. A link removed is removed as the link, and what it
// led to stays.
TEST(GateChanges, ALinkAtTheNameIsKeptByARenameAndRemovedAsTheLink) {
  ScratchDir dir;
  const std::string dotfiles = FolderOf(dir, "dotfiles", 0700);
  const std::string folder = FolderOf(dir, "morvelin", 0700);
  std::ofstream(dotfiles + "/settings") << "old";
  ASSERT_EQ(::chmod((dotfiles + "/settings").c_str(), 0600), 0);
  fs::create_symlink(dotfiles + "/settings", folder + "/settings");
  std::ofstream(dotfiles + "/settings.production") << "dOtF-5Ns9Jq2Hy4";
  ASSERT_EQ(::chmod((dotfiles + "/settings.production").c_str(), 0600), 0);
  auto r = RenameOwnFile(dotfiles + "/settings.production", folder + "/settings");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(fs::is_symlink(folder + "/settings"));
  EXPECT_EQ(contentOf(dotfiles + "/settings"), "dOtF-5Ns9Jq2Hy4");

  ASSERT_TRUE(RemoveOwnFile(folder + "/settings"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/settings")));
  EXPECT_EQ(contentOf(dotfiles + "/settings"), "dOtF-5Ns9Jq2Hy4");
}

// A link at the name renamed to, whose file lies in another folder than
// the file renamed, is refused naming the write through the link: nothing
// is moved, the link and its file stay as they were. So is a link to
// nothing there.
TEST(GateChanges, ARenameFromAnotherFolderOntoALinkIsRefused) {
  ScratchDir dir;
  const std::string dotfiles = FolderOf(dir, "dotfiles", 0700);
  const std::string folder = FolderOf(dir, "morvelin", 0700);
  std::ofstream(dotfiles + "/settings") << "old";
  ASSERT_EQ(::chmod((dotfiles + "/settings").c_str(), 0600), 0);
  fs::create_symlink(dotfiles + "/settings", folder + "/settings");
  fs::create_symlink(dotfiles + "/none", folder + "/dangling");
  const std::string from = folder + "/settings.production";
  std::ofstream(from) << "nEwF-8Kp3Wd6Rt1";
  ASSERT_EQ(::chmod(from.c_str(), 0600), 0);
  for (const std::string& to : {folder + "/settings", folder + "/dangling"}) {
    auto r = RenameOwnFile(from, to);
    ASSERT_FALSE(r) << to;
    EXPECT_EQ(r.error().Message(), "rename " + from + " " + to + ": " + to + " is a link, and " + from +
                                       " lies in another folder than the file it leads to: write through the "
                                       "link (a temporary beside that file), never a rename from another folder");
    EXPECT_TRUE(fs::is_symlink(to));
  }
  EXPECT_EQ(contentOf(dotfiles + "/settings"), "old");
  EXPECT_FALSE(fs::exists(dotfiles + "/none"));
  EXPECT_EQ(contentOf(from), "nEwF-8Kp3Wd6Rt1");
}

// Each removal judges the folder by the rule of where the file lies: an own
// file's or a system file's folder no other account can write; a temporary
// file the program made in a sticky folder (/tmp) is its own there, another
// account's file there is not; a missing name is missing, whatever its
// folder.
TEST(GateChanges, EachRemovalJudgesItsFolder) {
  using Remove = Result<void> (*)(const std::string&, bool*);
  struct Case {
    const char* what;
    Remove remove;
    mode_t folderMode;
    bool othersFile;
    const char* refusal;  // after "the folder <folder> has mode "; null: removed
  };
  const Case cases[] = {
      {"an own file in an owner-only folder", &RemoveOwnFile, 0700, false, nullptr},
      {"an own file in a world-writable folder", &RemoveOwnFile, 0777, false, "0777; fix: chmod 700 "},
      {"an own file in a sticky folder", &RemoveOwnFile, 01777, false, "1777; fix: move "},
      {"a system file in a world-writable folder", &RemoveSystemFile, 0777, false, "0777; fix: chmod 700 "},
      {"a temporary file in a sticky folder", &RemoveTempFile, 01777, false, nullptr},
      {"a temporary file in a world-writable folder", &RemoveTempFile, 0777, false, "0777; fix: chmod 700 "},
      {"another account's file in a sticky folder", &RemoveTempFile, 01777, true, "1777; fix: move "},
  };
  for (const auto& c : cases) {
    if (c.othersFile && (::geteuid() != 0 || OtherAccount() == nullptr)) {
      MORVELIN_SKIP_UNLESS_CI("planting another account's file takes root and scripts/test-accounts");
    }
    ScratchDir dir;
    const std::string folder = FolderOf(dir, "folder", c.folderMode);
    const std::string file = folder + "/file";
    std::ofstream(file) << "x";
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    if (c.othersFile) {
      ASSERT_EQ(::chown(file.c_str(), OtherAccount()->pw_uid, static_cast<gid_t>(-1)), 0);
    }
    bool missing = true;
    auto r = c.remove(file, &missing);
    EXPECT_FALSE(missing) << c.what;
    if (c.refusal == nullptr) {
      EXPECT_TRUE(r) << c.what << ": " << r.error().Message();
      EXPECT_FALSE(fs::exists(file)) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_TRUE(r.error().Message().starts_with("remove " + file +
                                                  ": refused, another account can change it: "
                                                  "the folder " +
                                                  folder + " has mode " + c.refusal))
          << c.what << ": " << r.error().Message();
      EXPECT_TRUE(fs::exists(file)) << c.what;
    }
    auto gone = c.remove(folder + "/none", &missing);
    ASSERT_FALSE(gone) << c.what;
    EXPECT_TRUE(missing) << c.what;
    EXPECT_EQ(gone.error().Message(), "remove " + folder + "/none: no such file or directory") << c.what;
  }
}

// A temporary folder the program made and emptied is removed as a folder.
TEST(GateChanges, AnEmptiedTemporaryFolderIsRemoved) {
  ScratchDir dir;
  const std::string shared = FolderOf(dir, "tmp", 01777);
  const std::string made = FolderOf(dir, "tmp/morvelin-x", 0700);
  std::ofstream(made + "/script.py") << "x";
  ASSERT_TRUE(RemoveTempFile(made + "/script.py"));
  ASSERT_TRUE(RemoveTempFile(made));
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(fs::exists(shared));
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

// The names each writer's temporaries take, and nothing else: a user's own
// file beside the one written ("uid-token.tmp.backup", the unmarked names of
// earlier versions) is never one.
TEST(GateChanges, ATemporaryIsKnownByItsWritersNaming) {
  const OutputFile::Naming token{"", ".morvelin-tmp-XXXXXX"};
  const OutputFile::Naming fragments{"customer_fragments-", "morvelin-tmp-XXXXXX.tmp", true};
  struct Case {
    const char* name;
    OutputFile::Naming naming;
    const char* target;
    bool temporary;
  } cases[] = {
      {".ci.toml.morvelin-tmp-Ab12Cd", kWholeFileTemporary, "", true},
      {".ci.toml.morvelin-tmp-Ab12Cd", kWholeFileTemporary, "ci.toml", true},
      {".ci.toml.morvelin-tmp-Ab12Cd", kWholeFileTemporary, "cd.toml", false},
      {"..morvelin-tmp-Ab12Cd", kWholeFileTemporary, "", false},
      {".ci.toml.morvelin-tmp-Ab12C", kWholeFileTemporary, "", false},
      {".ci.toml.morvelin-tmp-Ab12Cde", kWholeFileTemporary, "", false},
      {".ci.toml.morvelin-tmp-Ab-2Cd", kWholeFileTemporary, "", false},
      {"ci.toml.morvelin-tmp-Ab12Cd", kWholeFileTemporary, "", false},
      {".ci.toml.tmp-Ab12Cd", kWholeFileTemporary, "", false},
      {".ci.toml.tmp-before", kWholeFileTemporary, "ci.toml", false},
      {".ci.toml.part-Ab12Cd", kWholeFileTemporary, "", false},
      {"uid-token.morvelin-tmp-Zz09aA", token, "uid-token", true},
      {"uid-token.morvelin-tmp-Zz09aA", token, "other", false},
      {"uid-token.tmp.backup", token, "uid-token", false},
      {"uid-token.tmp.before", token, "uid-token", false},
      {"uid-token.tmp.Zz09aA", token, "uid-token", false},
      {"customer_fragments-morvelin-tmp-Zz09aA.tmp", fragments, "", true},
      {"customer_fragments-Zz09aA.tmp", fragments, "", false},
      {"customer_fragments-x-morvelin-tmp-Zz09aA.tmp", fragments, "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OutputFile::IsTemporaryName(c.name, c.naming, c.target), c.temporary) << c.name << " " << c.target;
  // A long name is carried shortened, and known so.
  const std::string longName(300, 'n');
  const std::string tail = ".morvelin-tmp-Ab12Cd";
  const std::string carried = "." + std::string(255 - tail.size() - 1, 'n') + tail;
  EXPECT_TRUE(OutputFile::IsTemporaryName(carried, kWholeFileTemporary, longName));
}

// A sweep removes what a write cut short left, of this account's, past the
// minute, of the writer's naming; nothing else.
TEST(GateChanges, AStaleTemporaryIsRemovedAndNothingElse) {
  const int64_t now = 2000000000;
  ScratchDir dir;
  const std::string folder = FolderOf(dir, "profiles", 0700);
  enum Kind { kFile, kOthers, kLink, kFolder, kTwoLinks };
  struct Case {
    const char* name;
    Kind kind;
    int64_t age;
    bool removed;
  } cases[] = {
      {".ci.toml.morvelin-tmp-Ab12Cd", kFile, 61, true},
      {".ci.toml.morvelin-tmp-Ef34Gh", kFile, 60, false},
      {".ci.toml.morvelin-tmp-Ij56Kl", kFile, 5, false},
      {"ci.toml", kFile, 3600, false},
      {".ci.toml.morvelin-tmp-1234", kFile, 3600, false},
      {".ci.toml.tmp-Ab12Cd", kFile, 3600, false},
      {".ci.toml.part-Mn78Op", kFile, 3600, false},
      {".ln.toml.morvelin-tmp-Qr90St", kLink, 3600, false},
      {".dir.toml.morvelin-tmp-Uv12Wx", kFolder, 3600, false},
      {".two.toml.morvelin-tmp-Yz34Ab", kTwoLinks, 3600, false},
      {".theirs.toml.morvelin-tmp-Cd56Ef", kOthers, 3600, false},
  };
  if (::geteuid() != 0 || ::getpwnam("morvelin-inv-alice") == nullptr)
    MORVELIN_SKIP_UNLESS_CI("planting another account's file takes root and scripts/test-accounts");
  const std::string outside = dir.Write("outside", "x");
  for (const auto& c : cases) {
    const std::string path = folder + "/" + c.name;
    switch (c.kind) {
      case kLink:
        fs::create_symlink(outside, path);
        break;
      case kFolder:
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        break;
      case kTwoLinks:
        std::ofstream(path) << "s3cr-7Qw";
        fs::create_hard_link(path, dir.File("second"));
        break;
      default:
        std::ofstream(path) << "s3cr-7Qw";
        if (c.kind == kOthers) {
          ASSERT_EQ(::chown(path.c_str(), ::getpwnam("morvelin-inv-alice")->pw_uid, static_cast<gid_t>(-1)), 0);
        }
    }
    const struct timespec when[2] = {{now - c.age, 0}, {now - c.age, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW), 0) << path;
  }
  ASSERT_TRUE(RemoveStaleTemporaries(folder, kWholeFileTemporary, {}, now));
  for (const auto& c : cases) {
    const bool gone = fs::symlink_status(folder + "/" + c.name).type() == fs::file_type::not_found;
    EXPECT_EQ(gone, c.removed) << c.name;
  }
  EXPECT_EQ(contentOf(outside), "x");
  // Only the named file's temporaries, where one is named.
  std::ofstream(folder + "/.a.toml.morvelin-tmp-Gh78Ij") << "x";
  std::ofstream(folder + "/.b.toml.morvelin-tmp-Gh78Ij") << "x";
  ASSERT_TRUE(RemoveStaleTemporaries(folder, kWholeFileTemporary, "a.toml", now + 3600));
  EXPECT_FALSE(fs::exists(folder + "/.a.toml.morvelin-tmp-Gh78Ij"));
  EXPECT_TRUE(fs::exists(folder + "/.b.toml.morvelin-tmp-Gh78Ij"));
  // A missing folder has nothing to remove.
  EXPECT_TRUE(RemoveStaleTemporaries(dir.File("none"), kWholeFileTemporary, {}, now));
}

// A folder another account can change is refused, as a removal there is,
// and what is in it stays.
TEST(GateChanges, AStaleTemporaryInAFolderAnotherAccountCanChangeStays) {
  ScratchDir dir;
  const std::string folder = FolderOf(dir, "open", 0777);
  const std::string path = folder + "/.ci.toml.morvelin-tmp-Ab12Cd";
  std::ofstream(path) << "x";
  auto r = RemoveStaleTemporaries(folder, kWholeFileTemporary, {}, 4000000000);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("remove " + path + ": refused, another account can change it: "))
      << r.error().Message();
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
}  // namespace morvelin::fsutil
