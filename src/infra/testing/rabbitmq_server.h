// Test fixture: a real rabbitmq-server with the management plugin, its node
// name, data, logs, Erlang cookie and port mapper all in a temporary folder
// and on free 127.0.0.1 ports; started once for the test program (it takes
// seconds) and stopped by its pid at exit, with its port mapper. One
// administrator account, kUser / kPassword. Header-only; tests only.
// Beside the plain listener it has a TLS one (amqpsUri) on a certificate
// for 127.0.0.1 signed by a CA made here (caPem); that listener asks every
// client for a certificate of the same CA (clientCertPem, clientKeyPem).
// Ctl runs rabbitmqctl against this node (stop_app, start_app,
// list_queues ...); pid() is the broker's process. Pause stops the broker
// (SIGSTOP) so that it answers nothing until Resume.
//
//   auto& mq = morvelin::testing::RabbitMQ::Get();
//   if (!mq.error.empty()) MORVELIN_SKIP_UNLESS_CI(mq.error);
//   ... http://127.0.0.1:<mq.managementPort()>/api/overview ...
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/testing/local_server.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::testing {

class RabbitMQ {
 public:
  static constexpr const char* kUser = "mv-admin";
  static constexpr const char* kPassword = "mq-Passw0rd";

  static RabbitMQ& Get() {
    static RabbitMQ r;
    return r;
  }
  int managementPort() const { return mgmtPort_; }
  std::string managementUrl() const { return "http://127.0.0.1:" + std::to_string(mgmtPort_); }
  int amqpPort() const { return amqpPort_; }
  std::string amqpUri() const {
    return std::string("amqp://") + kUser + ":" + kPassword + "@127.0.0.1:" + std::to_string(amqpPort_) + "/";
  }
  int amqpsPort() const { return amqpsPort_; }
  std::string amqpsUri() const {
    return std::string("amqps://") + kUser + ":" + kPassword + "@127.0.0.1:" + std::to_string(amqpsPort_) + "/";
  }
  const std::string& caPem() const { return caPem_; }
  const std::string& clientCertPem() const { return clientCertPem_; }
  const std::string& clientKeyPem() const { return clientKeyPem_; }
  pid_t pid() const { return pid_; }
  // Stops the broker; returns once it has wholly stopped (see
  // local_server::Pause), false with it running when it did not.
  bool Pause() const { return local_server::Pause(pid_); }
  void Resume() const {
    if (pid_ > 0) kill(pid_, SIGCONT);
  }
  // rabbitmqctl -n <node> <args>: its output and exit code.
  // A command the node never answers (a start_app on a full disk waits
  // without end) fails after two minutes instead of holding the test.
  std::pair<std::string, int> Ctl(const std::string& args) const {
    return pki_testing::RunCommand("HOME=" + dir_.path() + " ERL_EPMD_PORT=" + std::to_string(epmdPort_) +
                                   " timeout -k 5 120 /usr/lib/rabbitmq/bin/rabbitmqctl -q -n " + nodeName_ + " " +
                                   args);
  }
  // Why the server is not running; empty when it is.
  std::string error;

  ~RabbitMQ() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Once reaped, the pid may already be another process's: only a
      // child still unreaped gets the SIGKILL.
      bool reaped = false;
      for (int i = 0; i < 300 && !reaped; ++i) {
        reaped = waitpid(pid_, nullptr, WNOHANG) != 0;
        if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!reaped) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
      pid_ = -1;
    }
    if (epmdPort_ > 0) {
      pki_testing::RunCommand("ERL_EPMD_PORT=" + std::to_string(epmdPort_) + " epmd -kill >/dev/null 2>&1");
    }
  }

 private:
  static constexpr const char* kServer = "/usr/lib/rabbitmq/bin/rabbitmq-server";

  RabbitMQ() {
    if (!std::filesystem::exists(kServer)) {
      error = "rabbitmq-server is not installed";
      return;
    }
    MakeCertificates();
    // A free port can be taken by another test between its choice and the
    // broker's bind: a start that fails is tried again on new ports.
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (Start()) {
        error.clear();
        return;
      }
      if (epmdPort_ > 0) {
        pki_testing::RunCommand("ERL_EPMD_PORT=" + std::to_string(epmdPort_) + " epmd -kill >/dev/null 2>&1");
      }
    }
  }

  // The CA, the broker's certificate for 127.0.0.1 and a client's, all
  // EC P-256.
  void MakeCertificates() {
    const auto caKey = pki_testing::NewEcKey();
    const auto ca = pki_testing::MakeCert(caKey, {.commonName = "mv-rabbitmq-test-ca", .ca = true});
    const auto serverKey = pki_testing::NewEcKey();
    const auto server = pki_testing::MakeCert(
        serverKey, {.commonName = "127.0.0.1", .serial = 2, .subjectAltName = "IP:127.0.0.1,DNS:localhost"}, &caKey,
        &ca);
    const auto clientKey = pki_testing::NewEcKey();
    const auto client = pki_testing::MakeCert(clientKey, {.commonName = "mv-client", .serial = 3}, &caKey, &ca);
    caPem_ = ca.Pem();
    clientCertPem_ = client.Pem();
    clientKeyPem_ = clientKey.PrivatePem();
    dir_.Write("ca.pem", caPem_);
    dir_.Write("server.pem", server.Pem());
    dir_.Write("server.key", serverKey.PrivatePem());
  }

  // One start on newly chosen ports; false (with `error` set) when the
  // broker did not come up.
  bool Start() {
    const std::string d = dir_.path();
    mgmtPort_ = local_server::FreePort();
    epmdPort_ = local_server::FreePort();
    amqpPort_ = local_server::FreePort();
    amqpsPort_ = local_server::FreePort();
    const int amqp = amqpPort_, dist = local_server::FreePort();
    nodeName_ = "mv" + std::to_string(mgmtPort_) + "@localhost";
    std::ofstream(d + "/rabbitmq.conf") << "listeners.tcp.default = 127.0.0.1:" << amqp
                                        << "\nmanagement.tcp.ip = 127.0.0.1\nmanagement.tcp.port = " << mgmtPort_
                                        << "\ndefault_user = " << kUser << "\ndefault_pass = " << kPassword
                                        << "\nloopback_users = none\nlisteners.ssl.default = 127.0.0.1:" << amqpsPort_
                                        << "\nssl_options.cacertfile = " << d << "/ca.pem\nssl_options.certfile = " << d
                                        << "/server.pem\nssl_options.keyfile = " << d
                                        << "/server.key\nssl_options.verify = verify_peer"
                                           "\nssl_options.fail_if_no_peer_cert = true\n";
    std::ofstream(d + "/enabled_plugins") << "[rabbitmq_management].\n";
    pid_ = local_server::ForkTiedToTest();
    if (pid_ == 0) {
      setenv("HOME", d.c_str(), 1);
      setenv("RABBITMQ_NODENAME", nodeName_.c_str(), 1);
      setenv("RABBITMQ_NODE_IP_ADDRESS", "127.0.0.1", 1);
      setenv("RABBITMQ_CONFIG_FILE", (d + "/rabbitmq.conf").c_str(), 1);
      setenv("RABBITMQ_ENABLED_PLUGINS_FILE", (d + "/enabled_plugins").c_str(), 1);
      setenv("RABBITMQ_MNESIA_BASE", (d + "/mnesia").c_str(), 1);
      setenv("RABBITMQ_LOG_BASE", (d + "/log").c_str(), 1);
      setenv("RABBITMQ_PID_FILE", (d + "/rabbitmq.pid").c_str(), 1);
      setenv("RABBITMQ_DIST_PORT", std::to_string(dist).c_str(), 1);
      setenv("ERL_EPMD_PORT", std::to_string(epmdPort_).c_str(), 1);
      setenv("ERL_EPMD_ADDRESS", "127.0.0.1", 1);
      // The shell execs the Erlang VM: this pid is the broker's.
      setenv("RUNNING_UNDER_SYSTEMD", "1", 1);
      const int out = open((d + "/server.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      execl(kServer, kServer, nullptr);
      _exit(127);
    }
    if (pid_ < 0) {
      error = "rabbitmq-server did not start: cannot fork";
      return false;
    }
    // Ready once the management and AMQP listeners answer.
    for (int i = 0; i < 1200; ++i) {
      if (local_server::Accepts(mgmtPort_) && local_server::Accepts(amqpPort_) && local_server::Accepts(amqpsPort_)) {
        return true;
      }
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    std::ifstream f(d + "/server.out");
    error = "rabbitmq-server did not start: " + std::string(std::istreambuf_iterator<char>(f), {});
    return false;
  }

  pki_testing::TempDir dir_;
  int mgmtPort_ = 0, epmdPort_ = 0, amqpPort_ = 0, amqpsPort_ = 0;
  std::string caPem_, clientCertPem_, clientKeyPem_;
  std::string nodeName_;
  pid_t pid_ = -1;
};

}  // namespace morvelin::testing
