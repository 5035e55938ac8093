// A softhsm2 token for the HSM tests: a configuration whose token folder is
// a temporary folder (SOFTHSM2_CONF, set in this process while it lives) and
// one token made by softhsm2-util. There is no daemon: removing the folder
// ends it. A caller whose token cannot be made uses MORVELIN_SKIP_UNLESS_CI
// (a failure under CI=true).
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "core/testing/scratch_dir.h"

namespace morvelin::fake {

class SoftHsmToken {
 public:
  static constexpr const char* kModule = "/usr/lib/softhsm/libsofthsm2.so";

  // The token, or nullptr with the reason in `why`.
  static std::unique_ptr<SoftHsmToken> Start(std::string* why) {
    const std::string dir = test_env::NewScratchFolder("mv-softhsm");
    if (dir.empty()) {
      *why = "no temporary folder";
      return nullptr;
    }
    std::unique_ptr<SoftHsmToken> t(new SoftHsmToken(dir));
    std::filesystem::create_directories(t->dir_ + "/tokens");
    std::ofstream(t->conf_) << "directories.tokendir = " << t->dir_
                            << "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n";
    ::setenv("SOFTHSM2_CONF", t->conf_.c_str(), 1);
    if (!std::filesystem::exists(kModule)) {
      *why = std::string(kModule) + " is missing (softhsm2)";
      return nullptr;
    }
    const std::string init = "softhsm2-util --init-token --free --label " + t->label + " --pin " + t->pin +
                             " --so-pin 5678 >/dev/null 2>&1";
    if (std::system(init.c_str()) != 0) {
      *why = "softhsm2-util could not make a token";
      return nullptr;
    }
    return t;
  }
  ~SoftHsmToken() {
    ::unsetenv("SOFTHSM2_CONF");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  SoftHsmToken(const SoftHsmToken&) = delete;
  SoftHsmToken& operator=(const SoftHsmToken&) = delete;

  // The settings a program needs to open the token.
  std::map<std::string, std::string> Env() const {
    return {{"SOFTHSM2_CONF", conf_}, {"PKCS11_LIB_PATH", kModule}, {"PKCS11_TOKEN_LABEL", label},
            {"PKCS11_PIN", pin}};
  }

  const std::string label = "mv-test";
  const std::string pin = "1234";

 private:
  explicit SoftHsmToken(std::string dir) : dir_(std::move(dir)), conf_(dir_ + "/softhsm2.conf") {}
  std::string dir_;
  std::string conf_;
};

}  // namespace morvelin::fake
