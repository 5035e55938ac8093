// The bastion of the remote-access tests: the fake platform, a fake gateway
// that signs SSH certificates for real, a fake bastion control API and a real
// sshd on 127.0.0.1 that trusts the signing CA (its other options are the
// test's). The local `ssh` runs through a two-line wrapper that gives it the
// test's client configuration (the sshd's host key, no agent, batch mode).
#pragma once

#include <gtest/gtest.h>
#include <pwd.h>
#include <shadow.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/testing/skip.h"
#include "fake/bastion/fake_bastion.h"
#include "fake/gateway/fake_gateway.h"
#include "remote/ssh/sshd_testing.h"
#include "road.h"
#include "ssh_cert_signer.h"

namespace morvelin::e2e {

// The login name a bastion session gets; a local account made by
// scripts/test when run as root.
constexpr const char* kSessionUser = "session_t1";

class BastionRoad : public MainRoad {
 protected:
  void SetUp() override {
    MainRoad::SetUp();
    if (HasFatalFailure()) return;
    dir_ = work_.path();
    signer_ = std::make_unique<SshCertSigner>(dir_);
    ASSERT_TRUE(signer_->ok());
    gw_ = fake::FakeServer::Start();
    ASSERT_TRUE(gw_);
    const std::string reply = R"({"item_id":7,"item_name":"issuer","signer_key_item_type":"CLASSIC_KEY",)"
                              R"("protection_classic_key_details":{"gateway_url":")" +
                              gw_->BaseUrl() + R"("}})";
    platform_->Account().SetHandler("GetSSHCertIssuerAccessCredentials",
                                    [reply](const fake::RecordedRequest&) { return fake::Reply::Json(200, reply); });
    gw_->Route("POST", "/api/sign-ssh-cert-with-classic-key",
               [this](const fake::RecordedRequest& r) { return signer_->Sign(r); });

    bastion_ = fake::FakeBastion::Start();
    ASSERT_TRUE(bastion_);

    auto opts = BastionSshdOptions();
    opts.trustedUserCAKey = signer_->caPublicLine();
    sshd_ = std::make_unique<remote::ssh::testing::Sshd>(opts);
    if (!sshd_->error.empty()) {
      sshdError_ = sshd_->error;
      return;
    }
    std::ofstream(dir_ + "/known_hosts") << "[127.0.0.1]:" << sshd_->port() << " " << sshd_->hostKeyLine();
    std::ofstream(dir_ + "/ssh_config") << "Host *\n  UserKnownHostsFile " << dir_
                                        << "/known_hosts\n  GlobalKnownHostsFile /dev/null\n"
                                        << "  StrictHostKeyChecking yes\n  IdentityAgent none\n"
                                        << "  BatchMode yes\n  LogLevel ERROR\n";
    wrapper_ = dir_ + "/ssh";
    std::ofstream(wrapper_) << "#!/bin/sh\nexec /usr/bin/ssh -F " << dir_ << "/ssh_config \"$@\"\n";
    ::chmod(wrapper_.c_str(), 0755);
  }

  // The bastion's sshd; the user CA is added to what this gives.
  virtual remote::ssh::testing::SshdOptions BastionSshdOptions() const = 0;

  // Whether the sshd runs and the session account exists; says why not
  // (under CI a missing one fails the test).
  bool Ready(bool needsSessionAccount) {
    if (!sshdError_.empty()) {
      test_env::SkipOrFail(sshdError_, __FILE__, __LINE__);
      return false;
    }
    if (needsSessionAccount && ::getpwnam(kSessionUser) == nullptr) {
      test_env::SkipOrFail(std::string("no local account ") + kSessionUser +
                               " to log in to the bastion as (scripts/test makes it when run as root, for as long "
                               "as it runs; to run these tests alone, source scripts/test-accounts first)",
                           __FILE__, __LINE__);
      return false;
    }
    // A login to a locked account is refused and only shows as a tunnel
    // that never opens.
    if (needsSessionAccount) {
      const spwd* shadow = ::getspnam(kSessionUser);
      if (shadow != nullptr && shadow->sp_pwdp != nullptr && shadow->sp_pwdp[0] == '!') {
        test_env::SkipOrFail(std::string("the local account ") + kSessionUser +
                                 " is locked: scripts/test unlocks it for as long as it runs (to run these tests "
                                 "alone, source scripts/test-accounts first)",
                             __FILE__, __LINE__);
        return false;
      }
    }
    return true;
  }

  // A key pair made by ssh-keygen; returns the private key's path.
  std::string UserKey() {
    const std::string key = dir_ + "/user_key";
    EXPECT_EQ(Tool({"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-N", "", "-f", key}).exitCode, 0);
    return key;
  }

  // The flags of a bastion session through the fake control API (plain HTTP).
  std::vector<std::string> ViaBastion(std::vector<std::string> args) {
    for (const std::string& a :
         {std::string("-v"), "127.0.0.1:" + sshd_->port(), std::string("--tvx-ctrl-proto"), std::string("http"),
          std::string("--tvx-ctrl-port"), std::to_string(bastion_->HttpPort()), std::string("--ssh-command"),
          wrapper_})
      args.push_back(a);
    return args;
  }

  // A customer gateway whose "/v2/get-ssh-certificate" signs the key for
  // real (500 when it cannot).
  std::unique_ptr<fake::FakeGateway> StartSigningGateway() {
    auto gw = fake::FakeGateway::Start();
    if (!gw) return gw;
    gw->Server().Route("POST", "/v2/get-ssh-certificate", [this](const fake::RecordedRequest& r) {
      auto cert = signer_->SignKey(JsonField(r.body, "public-key-data"), JsonField(r.body, "cert-username"));
      if (cert.empty()) return fake::Reply::Json(500, R"({"error":"not signed"})");
      return fake::Reply::Json(200, R"({"data":)" + json::QuoteString(cert) + R"(,"path":""})");
    });
    return gw;
  }

  // What the home folder's .ssh holds.
  std::vector<std::string> SshFolder() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(home_.path() + "/.ssh", ec))
      out.push_back(e.path().filename().string());
    return out;
  }

  TempDir work_;
  std::string dir_, wrapper_, sshdError_;
  std::unique_ptr<SshCertSigner> signer_;
  std::unique_ptr<fake::FakeServer> gw_;
  std::unique_ptr<fake::FakeBastion> bastion_;
  std::unique_ptr<remote::ssh::testing::Sshd> sshd_;
};

}  // namespace morvelin::e2e
