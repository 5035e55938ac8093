// A WinRM host for tests: WS-Management on 127.0.0.1 (HTTPS with the test CA
// or plain HTTP), with Basic and NTLMv2 logins checked against one known
// account, Kerberos logins checked against a service keytab, bodies sealed
// with the login's keys on plain HTTP, and scripted command output.
//
//   auto host = fake::FakeWinrm::Start({.tls = true, .pki = &pki});
//   host->OnCommand([](const fake::WinrmCall& c) { return fake::WinrmReply{.stdoutData = "a\r\n"}; });
//   ... run a command against 127.0.0.1:host->Port() as CORP\alice / s3cret ...
//   host->Calls();   // every command line with its stdin
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake/fake_server.h"

namespace morvelin::fake {

struct WinrmCall {
  std::string commandLine;  // the command and its arguments as sent
  std::string stdinData;    // everything sent to its stdin
  bool stdinEnded = false;  // an input chunk marked the end
};

struct WinrmReply {
  std::string stdoutData, stderrData;
  int exitCode = 0;
  bool accessDenied = false;  // answer the command with the "w:AccessDenied" fault
};

struct FakeWinrmOptions {
  bool tls = false;
  const TestPki* pki = nullptr;
  std::string user = "alice";
  std::string password = "s3cret";
  // A keytab file with the host's "HTTP/<host>" key: Kerberos logins are
  // accepted for any principal the realm vouches for. Empty: none are.
  std::string keytab;
  // Answer sealed requests in the clear, as a forger on the path would.
  bool clearReplies = false;
};

class FakeWinrm {
 public:
  static std::unique_ptr<FakeWinrm> Start(FakeWinrmOptions opts);
  ~FakeWinrm();

  int Port() const;
  // How commands answer; by default empty output and exit code 0.
  void OnCommand(std::function<WinrmReply(const WinrmCall&)> fn);
  std::vector<WinrmCall> Calls() const;
  // Authorization schemes seen ("Basic", "Negotiate", "NTLM"), in order.
  std::vector<std::string> AuthSchemes() const;
  // The client principals of the Kerberos logins, in order.
  std::vector<std::string> Principals() const;
  // How many SOAP bodies arrived sealed, and how many in the clear.
  int SealedBodies() const;
  int PlainBodies() const;
  size_t RequestCount() const;

  // The script of a "powershell -EncodedCommand <payload>" line, or "".
  static std::string DecodePowerShell(const std::string& commandLine);

  struct State;

 private:
  FakeWinrm() = default;
  std::unique_ptr<FakeServer> server_;
  std::shared_ptr<State> state_;
};

}  // namespace morvelin::fake
