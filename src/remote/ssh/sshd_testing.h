// Test fixture: a real sshd from openssh-server on a free 127.0.0.1 port,
// configured in a temporary folder (a generated host key, a generated client
// key in a private authorized_keys file, the internal SFTP server), started
// in the foreground (-D -f) and stopped by its pid. Options add a user CA
// (TrustedUserCAKeys), a host certificate signed by a host CA made for the
// server (HostCertificate), variables the server accepts from the client
// (AcceptEnv) and a ForceCommand script. Every server has its own host key,
// so a second one on another port plays a host whose key changed.
// Header-only; tests only.
//
//   remote::ssh::testing::Sshd sshd({.acceptEnv = {"MORVELIN_PARAM"}});
//   if (!sshd.error.empty()) MORVELIN_SKIP_UNLESS_CI(sshd.error);
//   ... ssh -p sshd.port() 127.0.0.1 ...
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "infra/pki_utils/test_certs_testing.h"
#include "infra/redis_utils/testing/redis_server.h"
#include "core/testing/local_server.h"

namespace morvelin::remote::ssh::testing {

// The login name of the account the tests run as (the one the fixture's
// client key logs in as).
inline std::string CurrentUser() {
  auto [out, rc] = pki_testing::RunCommand("id -un");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

struct SshdOptions {
  // The public line of a user CA: certificates it signs log in.
  std::string trustedUserCAKey;
  // Variables the server takes from the client (SendEnv).
  std::vector<std::string> acceptEnv;
  // A shell script run for every session in place of the user's command.
  std::string forceCommand;
  // An RSA host key beside the Ed25519 one (which the server prefers).
  bool rsaHostKey = false;
  // A certificate for the Ed25519 host key, signed by a host CA made in the
  // server's folder for the principal 127.0.0.1.
  bool hostCertificate = false;
};

class Sshd {
 public:
  explicit Sshd(const SshdOptions& opts = {}) { start(opts); }
  ~Sshd() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Sshd(const Sshd&) = delete;
  Sshd& operator=(const Sshd&) = delete;

  const std::string& port() const { return port_; }
  // The client key (OpenSSH private key text) that authorized_keys lets in.
  const std::string& clientKey() const { return clientKey_; }
  // The host key's public line ("ssh-ed25519 AAAA... ").
  const std::string& hostKeyLine() const { return hostKeyLine_; }
  // The RSA host key's public line, with rsaHostKey.
  const std::string& rsaHostKeyLine() const { return rsaHostKeyLine_; }
  // The host certificate's line and the host CA's public line, with
  // hostCertificate.
  const std::string& hostCertLine() const { return hostCertLine_; }
  const std::string& hostCaLine() const { return hostCaLine_; }
  const std::string& dir() const { return dir_.path(); }
  // Why the server is not running; empty when it is.
  std::string error;

 private:
  static std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void start(const SshdOptions& opts) {
    using pki_testing::RunCommand;
    const std::string d = dir_.path();
    auto [o1, r1] = RunCommand("ssh-keygen -q -t ed25519 -N '' -C '' -f " + d + "/host_key");
    auto [o2, r2] = RunCommand("ssh-keygen -q -t ecdsa -b 256 -N '' -C '' -f " + d + "/client_key");
    if (r1 != 0 || r2 != 0) {
      error = "ssh-keygen failed: " + o1 + o2;
      return;
    }
    if (opts.rsaHostKey) {
      auto [o3, r3] = RunCommand("ssh-keygen -q -t rsa -b 2048 -N '' -C '' -f " + d + "/host_key_rsa");
      if (r3 != 0) {
        error = "ssh-keygen failed: " + o3;
        return;
      }
      rsaHostKeyLine_ = readFile(d + "/host_key_rsa.pub");
    }
    if (opts.hostCertificate) {
      auto [o4, r4] = RunCommand("ssh-keygen -q -t ed25519 -N '' -C '' -f " + d + "/host_ca && ssh-keygen -q -s " + d +
                                 "/host_ca -h -I host -n 127.0.0.1 " + d + "/host_key.pub");
      if (r4 != 0) {
        error = "ssh-keygen failed: " + o4;
        return;
      }
      hostCertLine_ = readFile(d + "/host_key-cert.pub");
      hostCaLine_ = readFile(d + "/host_ca.pub");
    }
    clientKey_ = readFile(d + "/client_key");
    hostKeyLine_ = readFile(d + "/host_key.pub");
    RunCommand("cp " + d + "/client_key.pub " + d + "/authorized_keys && chmod 600 " + d + "/authorized_keys");
    if (geteuid() == 0) RunCommand("mkdir -p /run/sshd && chmod 755 /run/sshd");
    port_ = std::to_string(redis_testing::FreePort());
    std::ofstream cfg(d + "/sshd_config");
    cfg << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << d << "/host_key\n";
    if (opts.rsaHostKey) cfg << "HostKey " << d << "/host_key_rsa\n";
    if (opts.hostCertificate) cfg << "HostCertificate " << d << "/host_key-cert.pub\n";
    cfg << "PidFile " << d
        << "/sshd.pid\nAuthorizedKeysFile " << d << "/authorized_keys\nStrictModes no\nUsePAM no\n"
        << "PermitRootLogin yes\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
        << "Subsystem sftp internal-sftp\nLogLevel ERROR\nMaxStartups 50\n";
    if (!opts.trustedUserCAKey.empty()) {
      std::ofstream(d + "/user_ca.pub") << opts.trustedUserCAKey << "\n";
      cfg << "TrustedUserCAKeys " << d << "/user_ca.pub\n";
    }
    if (!opts.acceptEnv.empty()) {
      cfg << "AcceptEnv";
      for (const auto& v : opts.acceptEnv) cfg << " " << v;
      cfg << "\n";
    }
    if (!opts.forceCommand.empty()) {
      const std::string script = d + "/force_command";
      std::ofstream(script) << opts.forceCommand;
      ::chmod(script.c_str(), 0755);
      // The script runs as the logged-in user, who must reach it.
      ::chmod(d.c_str(), 0711);
      cfg << "ForceCommand " << script << "\n";
    }
    cfg.close();
    pid_ = local_server::ForkTiedToTest();
    if (pid_ == 0) {
      execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", (d + "/sshd_config").c_str(), nullptr);
      _exit(127);
    }
    // Ready once the port answers.
    for (int i = 0; i < 200; i++) {
      if (redis_testing::CanConnect(std::stoi(port_))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "sshd did not start";
  }

  pki_testing::TempDir dir_;
  std::string port_, clientKey_, hostKeyLine_, rsaHostKeyLine_, hostCertLine_, hostCaLine_;
  pid_t pid_ = -1;
};

}  // namespace morvelin::remote::ssh::testing
