// For the WinRM clients' tests: the test CA and two WinRM hosts, one on HTTPS
// and one on plain HTTP, answering the same few scripted commands.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake/winrm/fake_winrm.h"
#include "remote/winrm/winrm.h"

namespace morvelin::winrm::testing {

inline fake::WinrmReply ScriptedReply(const fake::WinrmCall& c) {
  if (c.commandLine == "dir") return {.stdoutData = "a\r\nb\r\n", .stderrData = "note\r\n", .exitCode = 3};
  if (c.commandLine == "silent") return {.stderrData = "bad\r\nthing\r\n"};
  if (c.commandLine == "big") return {.stdoutData = "0123456789AB"};
  if (c.commandLine == "huge") return {.stdoutData = std::string(4000, 'x')};
  if (c.commandLine == "denied") return {.accessDenied = true};
  return {.stdoutData = "ran: " + c.commandLine + "\n"};
}

class HostsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = fake::TestPki::Create();
    ASSERT_TRUE(p.has_value());
    pki = *p;
    https = fake::FakeWinrm::Start({.tls = true, .pki = &pki, .keytab = keytab});
    http = fake::FakeWinrm::Start({.tls = false, .keytab = keytab});
    ASSERT_TRUE(https && http);
    https->OnCommand(ScriptedReply);
    http->OnCommand(ScriptedReply);
  }

  Endpoint Https(bool withCA = true) const {
    return Endpoint{"127.0.0.1", https->Port(), true, withCA ? pki.caCertPem : ""};
  }
  Endpoint Http() const { return Endpoint{"127.0.0.1", http->Port(), false, ""}; }

  fake::TestPki pki;
  std::string keytab;  // set before SetUp: the hosts accept Kerberos logins
  std::unique_ptr<fake::FakeWinrm> https, http;
};

}  // namespace morvelin::winrm::testing
