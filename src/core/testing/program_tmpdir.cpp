// Linked into every test program (morvelin_test): the program's tests run
// with TMPDIR (and TEST_TMPDIR, which the test framework reads first) in a
// folder of its own under the TMPDIR it was given, removed once its tests
// ended. What a run of the program that ends without tearing down leaves
// there goes with it: a death test's own run of the program (the
// threadsafe style), which ends inside the test, before its fixture and
// the program's statics remove what they made. Such a run, and a fresh run
// of the program for one test (detail::inFreshRun), keeps the folder (or
// the one given) of the run that started it. The folder is made and opened
// to other accounts through a descriptor of what was made (NewOpenedFolder),
// and a TMPDIR another account could change the entries of is refused.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/testing/scratch_dir.h"

namespace morvelin::test_env {
namespace {

constexpr const char* kOwnFolder = "MORVELIN_TEST_PROGRAM_TMPDIR";

class ProgramTmpdir : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv(kOwnFolder) != nullptr) return;
    for (auto& [name, old] : saved_) {
      if (const char* v = std::getenv(name)) old = v;
    }
    // Other accounts a test runs steps as pass through it to their files.
    const OpenedFolder made = NewOpenedFolder(std::string("mv-") + program_invocation_short_name, 0711);
    ASSERT_TRUE(made.error.empty()) << "no temporary folder for the test program: " << made.error;
    dir_ = made.path;
    ::setenv("TMPDIR", dir_.c_str(), 1);
    ::setenv("TEST_TMPDIR", dir_.c_str(), 1);
    ::setenv(kOwnFolder, dir_.c_str(), 1);
  }
  void TearDown() override {
    if (dir_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    for (const auto& [name, old] : saved_) {
      if (old) {
        ::setenv(name, old->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
    ::unsetenv(kOwnFolder);
    dir_.clear();
  }

 private:
  std::string dir_;
  std::pair<const char*, std::optional<std::string>> saved_[2] = {{"TMPDIR", {}}, {"TEST_TMPDIR", {}}};
};

::testing::Environment* const kProgramTmpdir = ::testing::AddGlobalTestEnvironment(new ProgramTmpdir);

}  // namespace
}  // namespace morvelin::test_env
