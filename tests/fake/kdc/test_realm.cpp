/*
 * Brings up a private Kerberos KDC for tests and tears it down again. The constructor stops at the
 * first problem and leaves the reason in error_, so a failed realm is still an object that can be
 * asked why. Setup writes the configuration first, because the tools it runs find the realm
 * through it, then creates the database and principals, and last starts krb5kdc and polls its
 * port. The destructor ends that process before it removes the folder.
 */
#include "fake/kdc/test_realm.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "infra/pki_utils/test_certs_testing.h"
#include "infra/redis_utils/testing/redis_server.h"
#include "core/testing/local_server.h"

namespace morvelin::fake {
namespace {

constexpr const char* kSbin = "/usr/sbin/";

std::string Krb5ConfText(const std::string& realm, int port) {
  return "[libdefaults]\n default_realm = " + realm +
         "\n dns_lookup_kdc = false\n dns_lookup_realm = false\n rdns = false\n"
         " dns_canonicalize_hostname = false\n kdc_timeout = 2000\n max_retries = 1\n"
         "[realms]\n " +
         realm + " = {\n  kdc = 127.0.0.1:" + std::to_string(port) + "\n }\n";
}

}  // namespace

TestRealm::TestRealm(TestRealmOptions opts) : opts_(std::move(opts)) {
  if (access((std::string(kSbin) + "krb5kdc").c_str(), X_OK) != 0) {
    missing_ = true;
    error_ = "krb5kdc is not installed (Debian package krb5-kdc): no KDC to test Kerberos logins against";
    return;
  }
  dir_ = redis_testing::TempDir();
  if (dir_.empty()) {
    error_ = "cannot make a temporary folder for the realm";
    return;
  }
  // Keeps an empty Error() meaning success even if Setup returns false without a message.
  if (!Setup() && error_.empty()) error_ = "the test realm did not start";
}

TestRealm::~TestRealm() {
  // pid_ is positive only while a child remains to be reaped; Setup sets it back to -1 after
  // collecting an early exit, so no signal goes to a reused pid.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  redis_testing::RemoveAll(dir_);
}

TestRealm& TestRealm::Shared() {
  static TestRealm realm;
  return realm;
}

// A shell command line that runs one of the realm's tools with the realm's
// configuration.
std::string TestRealm::Tool(const std::string& tool, const std::string& args) const {
  return "KRB5_CONFIG=" + Krb5Conf() + " KRB5_KDC_PROFILE=" + dir_ + "/kdc.conf " + kSbin + tool + " " + args;
}

bool TestRealm::Setup() {
  port_ = redis_testing::FreePort();
  const std::string& realm = opts_.realm;
  // Each temporary stream is flushed and closed at the end of its statement, so the files are
  // complete before a tool reads them.
  std::ofstream(dir_ + "/krb5.conf") << Krb5ConfText(realm, port_);
  std::ofstream(dir_ + "/unreachable-krb5.conf") << Krb5ConfText(realm, redis_testing::FreePort());
  std::ofstream(dir_ + "/kdc.conf")
      << "[kdcdefaults]\n kdc_listen = 127.0.0.1:" << port_ << "\n kdc_tcp_listen = 127.0.0.1:" << port_
      << "\n[realms]\n " << realm << " = {\n  database_name = " << dir_
      << "/principal\n  key_stash_file = " << dir_ << "/stash\n  acl_file = " << dir_
      << "/kadm5.acl\n  max_life = 1h\n"
      << "  supported_enctypes = aes256-cts-hmac-sha1-96:normal aes128-cts-hmac-sha1-96:normal\n"
      << "  default_principal_flags = +preauth\n }\n[logging]\n kdc = FILE:" << dir_ << "/kdc.log\n";
  std::ofstream(dir_ + "/kadm5.acl") << "";

  auto [out, rc] =
      pki_testing::RunCommand(Tool("kdb5_util", "create -s -r " + realm + " -P master-key-for-tests"));
  if (rc != 0) {
    error_ = "kdb5_util create failed: " + out;
    return false;
  }
  std::vector<std::string> queries;
  for (const auto& [name, password] : opts_.users) queries.push_back("addprinc -pw " + password + " " + name);
  for (const auto& spn : opts_.services) {
    // The principal must exist before ktadd can export its key.
    queries.push_back("addprinc -randkey " + spn);
    queries.push_back("ktadd -k " + Keytab() + " " + spn);
  }
  for (const auto& q : queries) {
    std::tie(out, rc) = pki_testing::RunCommand(Tool("kadmin.local", "-r " + realm + " -q '" + q + "'"));
    if (rc != 0) {
      // Only the query's first word, such as addprinc, is quoted, which leaves out the password
      // that follows it.
      error_ = "kadmin.local " + q.substr(0, q.find(' ')) + " failed: " + out;
      return false;
    }
  }

  pid_t pid = local_server::ForkTiedToTest();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    setenv("KRB5_CONFIG", Krb5Conf().c_str(), 1);
    setenv("KRB5_KDC_PROFILE", (dir_ + "/kdc.conf").c_str(), 1);
    std::string path = std::string(kSbin) + "krb5kdc";
    // With -n the KDC stays in the foreground, so pid_ is the KDC itself and not a parent that has
    // already exited.
    execl(path.c_str(), "krb5kdc", "-n", "-r", realm.c_str(), nullptr);
    _exit(127);
  }
  if (pid < 0) {
    error_ = "krb5kdc did not start: cannot fork";
    return false;
  }
  pid_ = pid;
  // 250 tries 20 ms apart give about five seconds; the non-blocking waitpid ends the wait early if
  // the KDC dies.
  for (int i = 0; i < 250; ++i) {
    if (redis_testing::CanConnect(port_)) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::ifstream log(dir_ + "/kdc.log");
      error_ = "krb5kdc exited: " + std::string(std::istreambuf_iterator<char>(log), {});
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error_ = "krb5kdc did not answer on port " + std::to_string(port_);
  return false;
}

}  // namespace morvelin::fake
