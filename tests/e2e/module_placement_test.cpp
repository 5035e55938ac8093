// The program's modules as a copy of it finds them. A copy in a folder other
// accounts can write (a shared download or tools folder) takes the modules
// of its ../lib and never runs a module file another account put beside it;
// when no module file may be taken, the failure names each one skipped and
// why.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/testing/skip.h"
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
  std::string Marker() const { return work_.path() + "/planted-module-ran"; }

  const passwd* other_ = nullptr;
  TempDir work_;
  std::string shared_, lib_, program_;
};

TEST_F(ModulePlacementE2E, APlantedModuleBesideTheProgramNeverRuns) {
  Plant(shared_ + "/libmorvelin_http.so");
  RealModules(lib_);
  auto r = RunCopy({"get-secret-value", "--name", "/road/db"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "s3cret value\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(fs::exists(Marker()));
}

// Every file found is skipped: in the shared folder whoever owns it (the
// other account's, or root's own module), in ../lib the other account's
// file and root's link. The run fails naming each with its reason.
TEST_F(ModulePlacementE2E, NoModuleTakenNamesEachSkippedFileAndWhy) {
  const std::string beside = shared_ + "/libmorvelin_http.so", below = lib_ + "/libmorvelin_http.so";
  const std::string otherOwner =
      "skipped: owned by another account (uid " + std::to_string(other_->pw_uid) + ")";
  const std::string sharedFolder = "skipped: its folder can be changed by another account";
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
      {"root's module in the shared folder, root's link in ../lib",
       [&] {
         fs::copy_file(std::string(MORVELIN_E2E_MODULE_DIR) + "/libmorvelin_http.so", beside);
         fs::create_symlink(std::string(MORVELIN_E2E_MODULE_DIR) + "/libmorvelin_http.so", below);
       },
       beside + ": " + sharedFolder + "; " + below + ": skipped: a link"},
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

}  // namespace
}  // namespace morvelin::e2e
