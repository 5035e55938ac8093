// The program's modules as a copy of it finds them. A copy in a folder other
// accounts can write (a shared download or tools folder) takes the modules
// of its ../lib and never runs a module file found beside it, whoever owns
// it;
// when no module file may be taken, the failure names each one skipped and
// why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/testing/account_reach.h"
#include "core/testing/skip.h"
#include "other_account.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

namespace fs = std::filesystem;

class ModulePlacementE2E : public MainRoad {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("planting another account's files takes root");
    other_ = ::getpwnam("morvelin-inv-alice");
    if (other_ == nullptr)
      MORVELIN_SKIP_UNLESS_CI("no account morvelin-inv-alice (scripts/test-accounts makes it)");
    ASSERT_TRUE(test_env::ReachableBy(*other_, work_.path()));
    MainRoad::SetUp();
    Put("/road/db", "s3cret value");
    shared_ = work_.path() + "/shared";
    lib_ = work_.path() + "/lib";
    ASSERT_TRUE(fs::create_directory(shared_));
    ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
    ASSERT_TRUE(fs::create_directory(lib_));
    ASSERT_EQ(::chmod(lib_.c_str(), 0755), 0);
    // The program's copy in the shared folder (a link of the same file: it
    // runs under that name).
    program_ = shared_ + "/morvelin";
    std::error_code ec;
    fs::create_hard_link(MorvelinBinary(), program_, ec);
    if (ec) fs::copy_file(MorvelinBinary(), program_);
    ASSERT_EQ(::chmod(program_.c_str(), 0755), 0);
  }

  // The other account's module file at `path`.
  void Plant(const std::string& path) {
    fs::copy_file(MORVELIN_E2E_PLANTED_MODULE, path);
    ASSERT_EQ(::chown(path.c_str(), other_->pw_uid, other_->pw_gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  }

  // The other account writes the planted module's bytes into the file at
  // `path` (which it can write but not replace).
  void RewriteAsTheOtherAccount(const std::string& path) {
    // It reaches the shared folder, not what else is in the work folder.
    ASSERT_EQ(::chmod(work_.path().c_str(), 0711), 0);
    const std::string planted = ReadAll(MORVELIN_E2E_PLANTED_MODULE);
    ASSERT_FALSE(planted.empty());
    ASSERT_TRUE(AsAccount(other_, [&] {
      const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) return false;
      const bool whole = ::write(fd, planted.data(), planted.size()) == static_cast<ssize_t>(planted.size());
      return ::close(fd) == 0 && whole;
    }));
    ASSERT_EQ(ReadAll(path), planted);
  }

  // The program's real modules in `dir`.
  static void RealModules(const std::string& dir) {
    for (const auto& e : fs::directory_iterator(MORVELIN_E2E_MODULE_DIR)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("libmorvelin_") && name.ends_with(".so"))
        fs::copy_file(e.path(), dir + "/" + name);
    }
  }

  ProcessResult RunCopy(const std::vector<std::string>& args) {
    ProcessOptions o = Options();
    o.env["MORVELIN_TEST_PLANTED_MARKER"] = Marker();
    return RunProcess(program_, args, o);
  }
  // The copy reads the secret with a module it took.
  void ExpectTheValueRead() {
    auto r = RunCopy({"get-secret-value", "--name", "/road/db"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "s3cret value\n");
    EXPECT_EQ(r.exitCode, 0);
  }
  std::string Marker() const { return work_.path() + "/planted-module-ran"; }

  const passwd* other_ = nullptr;
  TempDir work_;
  std::string shared_, lib_, program_;
};

TEST_F(ModulePlacementE2E, APlantedModuleBesideTheProgramNeverRuns) {
  Plant(shared_ + "/libmorvelin_http.so");
  RealModules(lib_);
  ExpectTheValueRead();
  EXPECT_FALSE(fs::exists(Marker()));
}

// Every file found is skipped: whatever stands beside the program in its
// sticky folder (the other account's file, root's module that other
// accounts can write), the other account's file in ../lib, root's link
// there, and root's module there that other accounts can write (world or
// group write bits, or an ACL writer, which shows in them). The run fails
// naming each with its reason, and no planted code runs.
TEST_F(ModulePlacementE2E, NoModuleTakenNamesEachSkippedFileAndWhy) {
  const std::string beside = shared_ + "/libmorvelin_http.so", below = lib_ + "/libmorvelin_http.so";
  const std::string real = std::string(MORVELIN_E2E_MODULE_DIR) + "/libmorvelin_http.so";
  const std::string otherOwner =
      "skipped: owned by another account (uid " + std::to_string(other_->pw_uid) + ")";
  const std::string writable = "skipped: other accounts can write it";
  const std::string sharedFolder = "skipped: its folder can be changed by another account";
  const bool haveSetfacl = std::system("command -v setfacl >/dev/null") == 0;
  if (!haveSetfacl) MORVELIN_SKIP_UNLESS_CI("no setfacl (scripts/install-deps installs acl)");
  // Root's module of mode `mode` and group `group` at `path`.
  auto rootModule = [&](const std::string& path, mode_t mode, gid_t group) {
    fs::copy_file(real, path);
    ASSERT_EQ(::chown(path.c_str(), 0, group), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  };
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"the other account's files",
       [&] {
         Plant(beside);
         Plant(below);
       },
       beside + ": " + sharedFolder + "; " + below + ": " + otherOwner},
      {"root's 0666 module rewritten by the other account beside, root's link in ../lib",
       [&] {
         rootModule(beside, 0666, 0);
         RewriteAsTheOtherAccount(beside);
         fs::create_symlink(real, below);
       },
       beside + ": " + sharedFolder + "; " + below + ": skipped: a link"},
      {"root's 0664 module of the other account's group beside, an ACL writer's in ../lib",
       [&] {
         rootModule(beside, 0664, other_->pw_gid);
         rootModule(below, 0644, 0);
         ASSERT_TRUE(haveSetfacl && std::system(("setfacl -m u:morvelin-inv-alice:rw '" + below + "'").c_str()) == 0);
       },
       beside + ": " + sharedFolder + "; " + below + ": " + writable},
  };
  for (const auto& c : cases) {
    fs::remove(beside);
    fs::remove(below);
    c.plant();
    auto r = RunCopy({"get-secret-value", "--name", "/road/db"});
    EXPECT_NE(r.err.find("cannot load module libmorvelin_http.so: " + c.why + "\n"), std::string::npos)
        << c.what << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_NE(r.exitCode, 0) << c.what;
  }
  EXPECT_FALSE(fs::exists(Marker()));
}

// A root module another account can write and did rewrite never runs; the
// modules of ../lib do. Root's own modules beside a copy of the program in a
// folder of root's that no other account can write are taken.
TEST_F(ModulePlacementE2E, ARewrittenModuleNeverRunsAndOnesInASafeFolderDo) {
  const std::string beside = shared_ + "/libmorvelin_http.so";
  fs::copy_file(std::string(MORVELIN_E2E_MODULE_DIR) + "/libmorvelin_http.so", beside);
  ASSERT_EQ(::chmod(beside.c_str(), 0666), 0);
  RewriteAsTheOtherAccount(beside);
  RealModules(lib_);
  ExpectTheValueRead();
  EXPECT_FALSE(fs::exists(Marker()));

  const std::string bin = work_.path() + "/bin";
  ASSERT_TRUE(fs::create_directory(bin));
  ASSERT_EQ(::chmod(bin.c_str(), 0755), 0);
  for (const auto& e : fs::directory_iterator(lib_)) fs::remove(e.path());
  program_ = bin + "/morvelin";
  fs::copy_file(MorvelinBinary(), program_);
  ASSERT_EQ(::chmod(program_.c_str(), 0755), 0);
  RealModules(bin);
  ExpectTheValueRead();
}

// Another account renames a module file of root's (a root build left in its
// own folder) from that folder into the sticky folder that holds a copy of
// the program. The sticky bit does not keep a new name out, so nothing
// found there is taken, whoever owns it: the copy reads the secret with the
// modules of its ../lib, and without them fails naming why the file beside
// it was skipped. The moved code never runs. Root's own modules there are
// skipped alike, as nothing tells them from moved ones.
TEST_F(ModulePlacementE2E, ARootModuleMovedIntoASharedFolderNeverRuns) {
  ASSERT_EQ(::chmod(work_.path().c_str(), 0711), 0);
  const std::string theirs = work_.path() + "/theirs", beside = shared_ + "/libmorvelin_http.so";
  ASSERT_TRUE(fs::create_directory(theirs));
  ASSERT_EQ(::chown(theirs.c_str(), other_->pw_uid, other_->pw_gid), 0);
  fs::copy_file(MORVELIN_E2E_PLANTED_MODULE, theirs + "/libmorvelin_http.so");
  ASSERT_EQ(::chmod((theirs + "/libmorvelin_http.so").c_str(), 0755), 0);
  ASSERT_TRUE(AsAccount(other_, [&] { return ::rename((theirs + "/libmorvelin_http.so").c_str(), beside.c_str()) == 0; }));
  struct stat st {};
  ASSERT_EQ(::stat(beside.c_str(), &st), 0);
  ASSERT_EQ(st.st_uid, 0u);

  RealModules(lib_);
  ExpectTheValueRead();
  EXPECT_FALSE(fs::exists(Marker()));

  for (const auto& e : fs::directory_iterator(lib_)) fs::remove(e.path());
  const std::string why = beside + ": skipped: its folder can be changed by another account; " + lib_ +
                          "/libmorvelin_http.so: cannot open shared object file: no such file or directory";
  for (const bool rootsOwn : {false, true}) {
    if (rootsOwn) {
      fs::remove(beside);
      RealModules(shared_);
    }
    auto r = RunCopy({"get-secret-value", "--name", "/road/db"});
    EXPECT_NE(r.err.find("cannot load module libmorvelin_http.so: " + why + "\n"), std::string::npos)
        << rootsOwn << ": " << r.err;
    EXPECT_EQ(r.out, "") << rootsOwn;
    EXPECT_NE(r.exitCode, 0) << rootsOwn;
  }
  EXPECT_FALSE(fs::exists(Marker()));
}

// The program in an installed tree whose top folder another account's group
// can write: that account replaces the tree's lib by its own link to a
// folder of root's, or renames such a folder onto it, where root's module of
// that name is planted code. Nothing planted runs; the run fails naming
// why each file was skipped.
TEST_F(ModulePlacementE2E, ALibPlantedAboveTheProgramLoadsNothingPlanted) {
  const std::string top = work_.path() + "/opt";
  for (const std::string& d : {top, top + "/bin", top + "/lib", top + "/spare"})
    ASSERT_TRUE(fs::create_directory(d)) << d;
  ASSERT_EQ(::chown(top.c_str(), 0, other_->pw_gid), 0);
  ASSERT_EQ(::chmod(top.c_str(), 0775), 0);
  ASSERT_EQ(::chmod(work_.path().c_str(), 0711), 0);
  program_ = top + "/bin/morvelin";
  fs::copy_file(MorvelinBinary(), program_);
  ASSERT_EQ(::chmod(program_.c_str(), 0755), 0);
  RealModules(top + "/lib");
  const std::string planted = top + "/spare/libmorvelin_http.so";
  fs::copy_file(MORVELIN_E2E_PLANTED_MODULE, planted);
  ASSERT_EQ(::chmod(planted.c_str(), 0755), 0);
  const std::string missing = top + "/bin/libmorvelin_http.so: cannot open shared object file: no such file or directory";
  struct Case {
    const char* what;
    std::function<bool()> swap;  // run as the other account
    std::string why;
  };
  const std::vector<Case> cases = {
      {"its own link",
       [&] {
         return ::rename((top + "/lib").c_str(), (top + "/lib.old").c_str()) == 0 &&
                ::symlink((top + "/spare").c_str(), (top + "/lib").c_str()) == 0;
       },
       missing + "; " + top + "/lib/libmorvelin_http.so: skipped: refusing to follow a link owned by another account (uid " +
           std::to_string(other_->pw_uid) + ") in a folder another account can write"},
      {"root's folder renamed onto it",
       [&] {
         return ::rename((top + "/lib").c_str(), (top + "/lib.old").c_str()) == 0 &&
                ::rename((top + "/spare").c_str(), (top + "/lib").c_str()) == 0;
       },
       missing + "; " + top + "/lib/libmorvelin_http.so: skipped: the folder " + top +
           " on its way can be changed by another account"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(AsAccount(other_, c.swap)) << c.what;
    auto r = RunCopy({"get-secret-value", "--name", "/road/db"});
    EXPECT_NE(r.err.find("cannot load module libmorvelin_http.so: " + c.why + "\n"), std::string::npos)
        << c.what << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_NE(r.exitCode, 0) << c.what;
    EXPECT_FALSE(fs::exists(Marker())) << c.what;
    // Put back for the next case.
    if (fs::is_symlink(top + "/lib")) {
      fs::remove(top + "/lib");
    } else {
      fs::rename(top + "/lib", top + "/spare");
    }
    fs::rename(top + "/lib.old", top + "/lib");
  }
}

// Without /proc the program cannot find its own folder: the failure says so.
TEST_F(ModulePlacementE2E, WithoutProcNoModuleIsFoundAndTheFailureSaysWhy) {
  ProcessOptions o = Options();
  auto r = RunProcess("/usr/bin/unshare",
                      {"-m", "--", "/bin/sh", "-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\"", MorvelinBinary(),
                       "get-secret-value", "--name", "/road/db"},
                      o);
  if (r.err.starts_with("unshare:")) MORVELIN_SKIP_UNLESS_CI("no mount namespace: " + r.err);
  EXPECT_NE(r.err.find("cannot load module libmorvelin_http.so: /proc is not mounted: the program cannot find its "
                       "own folder, and so no module\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.exitCode, 0);
}

}  // namespace
}  // namespace morvelin::e2e
