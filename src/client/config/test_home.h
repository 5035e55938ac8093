// Test fixtures: a temporary home folder for the whole test program, and
// one for every test with the program's environment variables cleared and
// the process-wide switches reset.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "client/config/credentials.h"
#include "client/config/fsutil.h"
#include "core/testing/scratch_dir.h"

namespace morvelin::config::testing {

// Every test program that includes this runs with HOME in a fresh temporary
// folder from its first test on, so that a test without a home of its own
// (the fixture below gives each test one) never reads or writes the real
// per-user folder. HOME keeps naming the folder once it is removed at the
// end, so that nothing done after the tests lands in the real one.
class TempHomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A death test's own run of the program (the threadsafe style) ends
    // without tearing down: it keeps the HOME of the run that started it,
    // which that run removes.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return;
    home_ = test_env::NewScratchFolder("mv-home");
    ASSERT_NE(home_, "") << "cannot make a temporary HOME";
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    if (!home_.empty()) std::filesystem::remove_all(home_, ec);
  }

 private:
  std::string home_;
};
inline ::testing::Environment* const kTempHomeEnvironment =
    ::testing::AddGlobalTestEnvironment(new TempHomeEnvironment);

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVars) {
      if (const char* old = std::getenv(v)) saved_[v] = old;
      unsetenv(v);
    }
    home_ = test_env::NewScratchFolder("mv-config-test");
    ASSERT_NE(home_, "") << "cannot make a temporary HOME";
    setenv("HOME", home_.c_str(), 1);
    DisableCache();
    SetCleanExpiredCreds(true);
    SetClockForTesting(nullptr);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
    for (const char* v : kVars) {
      if (auto it = saved_.find(v); it != saved_.end()) {
        setenv(v, it->second.c_str(), 1);
      } else {
        unsetenv(v);
      }
    }
    SetClockForTesting(nullptr);
  }

  std::string Dir() const { return home_ + "/.morvelin/"; }
  static std::string Read(const std::string& path) { return ReadFile(path).value_or("<missing>"); }
  static void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(WriteFileAtomic(path, text, 0600));
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
  }

  std::string home_;

 private:
  static constexpr const char* kVars[] = {"HOME",
                                          "SUDO_USER",
                                          "MORVELIN_URL",
                                          "MORVELIN_GATEWAY_URL",
                                          "MORVELIN_DEFAULT_PROFILE",
                                          "MORVELIN_CLI_NON_INTERACTIVE",
                                          "MORVELIN_CLI_DNS",
                                          "MORVELIN_CLI_PROTOCOL",
                                          "MORVELIN_CLI_PORT",
                                          "MORVELIN_CLI_OPTIMISE_DNS_DISABLE",
                                          "MORVELIN_DEFAULT_LOCATION_PREFIX",
                                          "MORVELIN_PUBLIC_KEY_FILE_PATH",
                                          "MORVELIN_CERT_ISSUER_NAME",
                                          "MORVELIN_CERT_USERNAME",
                                          "MORVELIN_LEGACY_SIGNING_ALG_NAME",
                                          "MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE",
                                          "MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA",
                                          "MORVELIN_FRAGEMENT_DIR",
                                          "GW_DOCKER_HOST_IP_FOR_TEST"};
  std::map<std::string, std::string> saved_;
};

}  // namespace morvelin::config::testing
