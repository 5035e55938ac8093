// Test fixture of the remote-call tests on WinRM hosts: the fake
// WS-Management host on HTTPS with the test CA, which records every command
// and answers through `reply` (given the decoded PowerShell script), and the
// RemoteHost that logs in to it as alice / s3cret.
//
//   reply = [](const std::string& script) { return fake::WinrmReply{.exitCode = 3}; };
//   ... ExecuteRemoteCommand(ctx, &host, call) with host = winrmHost() ...
//   Script(0);   // the first command's PowerShell script
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake/winrm/fake_winrm.h"
#include "gateway/kvt/remote_host.h"

namespace morvelin::kvt::testing {

class RemoteWinRMTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = fake::TestPki::Create();
    ASSERT_TRUE(p.has_value());
    pki = *p;
    server = fake::FakeWinrm::Start({.tls = true, .pki = &pki});
    ASSERT_TRUE(server);
    server->OnCommand([this](const fake::WinrmCall& c) {
      calls.push_back(c);
      return reply(fake::FakeWinrm::DecodePowerShell(c.commandLine));
    });
  }
  RemoteHost winrmHost(const std::string& shell = "powershell") {
    RemoteHost h;
    h.Protocol = kRemoteWinRM;
    h.Host = "127.0.0.1";
    h.Port = std::to_string(server->Port());
    h.Username = "alice";
    h.Password = "s3cret";
    h.Shell = shell;
    h.UseTLS = true;
    h.CACertPEM = pki.caCertPem;
    h.CABundlePath = pki.dir + "/no-bundle.pem";  // no gateway bundle
    return h;
  }
  std::string addr() { return "127.0.0.1:" + std::to_string(server->Port()); }
  // The PowerShell script of the i-th command ("" for another shell).
  std::string Script(size_t i) { return fake::FakeWinrm::DecodePowerShell(calls.at(i).commandLine); }

  // The reply and the calls are shared with the fake server's threads: each
  // access takes the lock (the exchange between them orders them too, but
  // through a socket, which the thread checker cannot see).
  class sharedReply {
   public:
    template <class F>
    sharedReply& operator=(F f) {
      std::lock_guard lock(mu_);
      f_ = std::move(f);
      return *this;
    }
    fake::WinrmReply operator()(const std::string& script) const {
      std::function<fake::WinrmReply(const std::string&)> f;
      {
        std::lock_guard lock(mu_);
        f = f_;
      }
      return f(script);
    }

   private:
    mutable std::mutex mu_;
    std::function<fake::WinrmReply(const std::string&)> f_ = [](const std::string&) { return fake::WinrmReply{}; };
  };
  class sharedCalls {
   public:
    void push_back(const fake::WinrmCall& c) {
      std::lock_guard lock(mu_);
      v_.push_back(c);
    }
    void clear() {
      std::lock_guard lock(mu_);
      v_.clear();
    }
    size_t size() const {
      std::lock_guard lock(mu_);
      return v_.size();
    }
    bool empty() const { return size() == 0; }
    fake::WinrmCall at(size_t i) const {
      std::lock_guard lock(mu_);
      return v_.at(i);
    }
    fake::WinrmCall operator[](size_t i) const { return at(i); }

   private:
    mutable std::mutex mu_;
    std::vector<fake::WinrmCall> v_;
  };

  sharedReply reply;
  fake::TestPki pki;
  std::unique_ptr<fake::FakeWinrm> server;
  sharedCalls calls;
};

}  // namespace morvelin::kvt::testing
