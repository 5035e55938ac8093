// The program's modules are the ones it carries: a copy of the program
// alone, in a folder of its own or in ~/.morvelin/bin, runs every command,
// and one in a folder other accounts can write (a shared download or tools
// folder) never runs a module file found beside it or in its ../lib,
// whoever owns it.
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

// A copy of the program alone, in a folder of its own and where the
// first-time installation moves it (<HOME>/.morvelin/bin/morvelin), creates a
// secret and reads it back, through a jq expression too: the modules of
// HTTP and jq are the ones it carries.
class ProgramCopyE2E : public MainRoad {};

TEST_F(ProgramCopyE2E, ACopyAloneCreatesAndReadsASecret) {
  TempDir work;
  int n = 0;
  for (const std::string& program : {work.path() + "/alone/morvelin", home_.path() + "/.morvelin/bin/morvelin"}) {
    SCOPED_TRACE(program);
    const std::string folder = fs::path(program).parent_path().string();
    fs::create_directories(folder);
    fs::copy_file(MorvelinBinary(), program);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"morvelin"});
    const std::string name = "/copy/secret-" + std::to_string(n++);
    auto made = RunProcess(program, {"create-secret", "--name", name, "--value", R"({"user":"u"})"}, Options());
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, "A new secret named " + name + " was successfully created\n");
    auto read = RunProcess(program, {"get-secret-value", "--name", name}, Options());
    EXPECT_EQ(read.err, "");
    EXPECT_EQ(read.out, "{\"user\":\"u\"}\n");
    EXPECT_EQ(read.exitCode, 0);
    auto filtered =
        RunProcess(program, {"get-secret-value", "--name", name, "--jq-expression", ".user | ascii_upcase"}, Options());
    EXPECT_EQ(filtered.err, "");
    EXPECT_EQ(filtered.out, "U\n");
    EXPECT_EQ(filtered.exitCode, 0);
  }
}

// Whatever module files stand beside a copy of the program or in its
// ../lib (another account's in the sticky folder the copy lies in and below
// it, root's that the other account rewrote, a link, root's module that the
// other account renamed in from a folder of its own, and root's own module
// in a folder of root's that no other account can write), none is run: the
// copy reads the secret with the module it carries.
TEST_F(ModulePlacementE2E, NoModuleFileBesideOrBelowTheProgramEverRuns) {
  // The other account reaches the shared folder, not what else is here.
  ASSERT_EQ(::chmod(work_.path().c_str(), 0711), 0);
  const std::string beside = shared_ + "/libmorvelin_http.so", below = lib_ + "/libmorvelin_http.so";
  const std::string theirs = work_.path() + "/theirs";
  ASSERT_TRUE(fs::create_directory(theirs));
  ASSERT_EQ(::chown(theirs.c_str(), other_->pw_uid, other_->pw_gid), 0);
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  const std::vector<Case> cases = {
      {"the other account's files beside and below",
       [&] {
         Plant(beside);
         Plant(below);
       }},
      {"root's 0666 module rewritten by the other account beside, a link below",
       [&] {
         fs::copy_file(MORVELIN_E2E_PLANTED_MODULE, beside);
         ASSERT_EQ(::chmod(beside.c_str(), 0666), 0);
         RewriteAsTheOtherAccount(beside);
         fs::create_symlink(MORVELIN_E2E_PLANTED_MODULE, below);
       }},
      {"root's module renamed beside by the other account",
       [&] {
         fs::copy_file(MORVELIN_E2E_PLANTED_MODULE, theirs + "/libmorvelin_http.so");
         ASSERT_EQ(::chmod((theirs + "/libmorvelin_http.so").c_str(), 0755), 0);
         ASSERT_TRUE(AsAccount(other_, [&] {
           return ::rename((theirs + "/libmorvelin_http.so").c_str(), beside.c_str()) == 0;
         }));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(beside);
    fs::remove(below);
    c.plant();
    ExpectTheValueRead();
    EXPECT_FALSE(fs::exists(Marker()));
  }

  // Root's own module file beside a copy in a folder of root's, which the
  // program once took: its own copy runs instead.
  const std::string bin = work_.path() + "/bin";
  ASSERT_TRUE(fs::create_directory(bin));
  ASSERT_EQ(::chmod(bin.c_str(), 0755), 0);
  program_ = bin + "/morvelin";
  fs::copy_file(MorvelinBinary(), program_);
  ASSERT_EQ(::chmod(program_.c_str(), 0755), 0);
  fs::copy_file(MORVELIN_E2E_PLANTED_MODULE, bin + "/libmorvelin_http.so");
  ASSERT_EQ(::chmod((bin + "/libmorvelin_http.so").c_str(), 0755), 0);
  ExpectTheValueRead();
  EXPECT_FALSE(fs::exists(Marker()));
}

// Without /proc the program cannot hand the loader the module it carries:
// the failure says so.
TEST_F(ModulePlacementE2E, WithoutProcNoModuleIsLoadedAndTheFailureSaysWhy) {
  ProcessOptions o = Options();
  auto r = RunProcess("/usr/bin/unshare",
                      {"-m", "--", "/bin/sh", "-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\"", MorvelinBinary(),
                       "get-secret-value", "--name", "/road/db"},
                      o);
  if (r.err.starts_with("unshare:")) MORVELIN_SKIP_UNLESS_CI("no mount namespace: " + r.err);
  EXPECT_NE(r.err.find("cannot load module libmorvelin_http.so: /proc is not mounted: the program cannot hand the "
                       "loader the code it carries\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.exitCode, 0);
}

}  // namespace
}  // namespace morvelin::e2e
