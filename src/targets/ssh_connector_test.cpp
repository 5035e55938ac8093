/*
 * Checks the ssh and Chef targets against a real sshd on loopback, mostly through
 * validateTargetByType. Each test has its own HOME, so the known_hosts file it writes, or leaves
 * out, decides whether the host key is accepted. The connector reads HOME when it connects, which
 * is why SetUp sets it before a test body runs. Login tests record the server's key first, as a
 * refused host key would end the connection before the login.
 */
#include "targets/ssh_connector.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/scoped_env.h"
#include "core/testing/skip.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "remote/ssh/sshd_testing.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

using pki_testing::RunCommand;
using testing::ScopedEnv;

// A template, because the checks return Result<void> and the connectors a Result with a client in
// it.
template <class T>
std::string errorOf(const Result<T>& r) {
  return r ? "" : r.error().Message();
}

// The login must be for an account that exists on this machine, so the tests log in as the user
// running them. The command's trailing newline is cut off.
std::string currentUser() {
  auto [out, rc] = RunCommand("id -un");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// One sshd for the whole program; each test gets its own home folder with
// the known_hosts lines it asks for.
class SshTargets : public ::testing::Test {
 protected:
  // Started at the first call and shared by the tests that follow.
  static remote::ssh::testing::Sshd& sshd() {
    static remote::ssh::testing::Sshd s;
    return s;
  }
  void SetUp() override {
    // An sshd that did not start leaves its reason in `error`; no test here can say anything
    // without it.
    if (!sshd().error.empty()) MORVELIN_SKIP_UNLESS_CI(sshd().error);
    ::mkdir((home_.path() + "/.ssh").c_str(), 0700);
    homeEnv_.emplace("HOME", home_.path().c_str());
  }
  // Records `keyLine` ("type base64") for the fixture's address.
  std::string record(const std::string& keyLine) {
    const std::string path = home_.path() + "/.ssh/known_hosts";
    std::ofstream(path) << "# test hosts\n[127.0.0.1]:" << sshd().port() << " " << keyLine;
    return path;
  }
  std::string otherHostKey() {
    // A well-formed key that is not the server's, so the refusal is about a different key and not
    // about a line that cannot be read.
    RunCommand("ssh-keygen -q -t ed25519 -N '' -C '' -f " + home_.path() + "/other");
    std::ifstream in(home_.path() + "/other.pub");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  types::SSHTargetDetails target() const {
    return {.AdminName = currentUser(), .HostName = "127.0.0.1", .HostPort = sshd().port(),
            .SshPrivateKey = sshd().clientKey()};
  }
  Result<void> live(const types::SSHTargetDetails& t) {
    Details d;
    d.SSHTargetDetails = t;
    return validateTargetByType("ssh", &d, false);
  }

  pki_testing::TempDir home_;
  // Filled in SetUp, once home_ has its path. Declared after home_, so it is destroyed before the
  // folder.
  std::optional<ScopedEnv> homeEnv_;
};

TEST_F(SshTargets, AKeyLoginToARecordedHostPasses) {
  record(sshd().hostKeyLine());
  EXPECT_EQ(errorOf(live(target())), "");
}

TEST_F(SshTargets, AnUnknownHostKeyIsRefusedWithHowToRecordIt) {
  const std::string port = sshd().port();
  // Nothing was recorded, so the new HOME has no known_hosts at all.
  const std::string err = errorOf(live(target()));
  EXPECT_NE(err.find("ssh: host key of 127.0.0.1:" + port +
                     " is not known: record it in ~/.ssh/known_hosts (ssh-keyscan -p " + port +
                     " 127.0.0.1) after checking its fingerprint"),
            std::string::npos)
      << err;
  // An authentication message would mean that a login had been offered to a host not yet accepted.
  EXPECT_EQ(err.find("unable to authenticate"), std::string::npos) << err;
}

TEST_F(SshTargets, AChangedHostKeyNamesTheRecordedLine) {
  const std::string file = record(otherHostKey());
  auto t = target();
  // Leaves the password as the sole credential, so the last check is about a value the client
  // really had to hand.
  t.SshPrivateKey.clear();
  t.AdminPwd = "never-sent-password";
  const std::string err = errorOf(live(t));
  EXPECT_NE(err.find("ssh: host key of 127.0.0.1:" + sshd().port() + " changed: known_hosts has another key at " +
                     file + ":2"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("never-sent-password"), std::string::npos);
}

TEST_F(SshTargets, AWrongPasswordIsAnAuthenticationFailure) {
  // The host must be accepted first; otherwise the error would be about its key.
  record(sshd().hostKeyLine());
  auto t = target();
  t.SshPrivateKey.clear();
  t.AdminPwd = "certainly-not-the-password";
  const std::string err = errorOf(live(t));
  EXPECT_NE(err.find("unable to authenticate"), std::string::npos) << err;
  EXPECT_EQ(err.find("certainly-not-the-password"), std::string::npos);
}

// A password login needs a local account with a password: CI creates a
// throwaway one and names it in these variables.
TEST_F(SshTargets, APasswordLoginOfALocalAccountPasses) {
  const char* user = getenv("MORVELIN_TEST_SSH_USER");
  const char* password = getenv("MORVELIN_TEST_SSH_PASSWORD");
  if (user == nullptr || password == nullptr) {
    MORVELIN_SKIP_UNLESS_CI("MORVELIN_TEST_SSH_USER and MORVELIN_TEST_SSH_PASSWORD name no local account with a password");
  }
  record(sshd().hostKeyLine());
  EXPECT_EQ(errorOf(live({.AdminName = user, .AdminPwd = password, .HostName = "127.0.0.1", .HostPort = sshd().port()})), "");
}

TEST_F(SshTargets, TheArgumentsAreCheckedBeforeAnyConnection) {
  auto t = target();
  // No host key is recorded either, so a connection attempt would end in a different message from
  // the one expected.
  t.SshPrivateKey.clear();
  EXPECT_EQ(errorOf(live(t)), "Missing required parameter - privateKey/password");
}

TEST_F(SshTargets, ChefBuildsItsApiClientOfflineAndFallsBackToSsh) {
  record(sshd().hostKeyLine());
  // Good enough to build the API client, yet unknown to the sshd, so the same key passes with a
  // server address and is refused over SSH without one.
  const std::string rsa = pki_testing::NewRsaKey().PrivatePem();
  const std::string port = sshd().port();
  struct Case {
    std::string name;
    types::ChefTargetDetails d;
    std::string err;  // a part of the error; "" for success
  } cases[] = {
      // Port 1 on loopback answers nobody: success means nothing was contacted.
      {"key and address", {.ChefServerUsername = currentUser(), .ChefServerKey = rsa,
                           .ChefServerURL = "https://127.0.0.1:1/organizations/o", .ChefServerHostName = "127.0.0.1",
                           .ChefServerPort = "1"}, ""},
      {"no address, refused key", {.ChefServerUsername = currentUser(), .ChefServerKey = rsa,
                                   .ChefServerHostName = "127.0.0.1", .ChefServerPort = port}, "unable to authenticate"},
      {"no address, accepted key", {.ChefServerUsername = currentUser(), .ChefServerKey = sshd().clientKey(),
                                    .ChefServerHostName = "127.0.0.1", .ChefServerPort = port}, ""},
      {"no usable key", {.ChefServerUsername = currentUser(), .ChefServerKey = "not a key",
                         .ChefServerURL = "https://chef.example", .ChefServerHostName = "127.0.0.1",
                         .ChefServerPort = port}, "ssh private key cannot be used"},
  };
  // The cases follow the fallback: with key and address the API client builds and SSH is not
  // tried; without an address, or with an unreadable key, the SSH login decides.
  for (const auto& c : cases) {
    Details d;
    d.ChefTargetDetails = c.d;
    const std::string err = errorOf(validateTargetByType("chef", &d, false));
    if (c.err.empty()) EXPECT_EQ(err, "") << c.name;
    else EXPECT_NE(err.find(c.err), std::string::npos) << c.name << ": " << err;
  }
  EXPECT_EQ(errorOf(ChefCSSHClientFromTarget({.ChefServerUsername = "u", .ChefServerKey = rsa})),
            "Invalid params for chef ssh client");
  EXPECT_EQ(errorOf(ChefClientFromTarget({.ChefServerUsername = "u", .ChefServerKey = rsa})),
            "Invalid params for chef client");
}

}  // namespace
}  // namespace morvelin::targets
