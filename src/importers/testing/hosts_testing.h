// Test hosts for the importers, tests only: real sshd servers on 127.0.0.1
// (the shared fixture) recorded in a known_hosts file of the test's own home
// folder, and a WinRM runner double that replays scripted outputs and keeps
// every command it was given, and hosts answering the inventory from a file
// tree each (FileTreeSsh).
//
// linuxHost(): its ForceCommand answers "cat /etc/passwd" and "cat /etc/group"
// from the files passwd and group of its folder when they exist, and runs
// every other command with /bin/sh, the folder's bin/ first on the PATH when
// a test has made one (stand-ins for systemctl and ps). windowsHost() stands in for a Windows
// host's OpenSSH: uname fails, the local-user listing and every encoded
// PowerShell script print the file users.json of its folder, and each
// command line is appended to commands.log (one per line).
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/scoped_env.h"
#include "importers/common/inventory.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "remote/ssh/sshd_testing.h"
#include "remote/winrm/winrm.h"

namespace morvelin::importer::testing {

using remote::ssh::testing::CurrentUser;

inline remote::ssh::testing::Sshd& linuxHost() {
  static remote::ssh::testing::Sshd s({.forceCommand = R"(#!/bin/sh
dir=$(dirname "$0")
case "$SSH_ORIGINAL_COMMAND" in
  "cat /etc/passwd") [ -f "$dir/passwd" ] && exec cat "$dir/passwd" ;;
  "cat /etc/group") [ -f "$dir/group" ] && exec cat "$dir/group" ;;
esac
[ -d "$dir/bin" ] && PATH="$dir/bin:$PATH" && export PATH
exec /bin/sh -c "$SSH_ORIGINAL_COMMAND"
)"});
  return s;
}

// A host without ForceCommand: the machine's own accounts.
inline remote::ssh::testing::Sshd& plainHost() {
  static remote::ssh::testing::Sshd s;
  return s;
}

inline remote::ssh::testing::Sshd& windowsHost() {
  static remote::ssh::testing::Sshd s({.forceCommand = R"(#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$SSH_ORIGINAL_COMMAND" >> "$dir/commands.log"
case "$SSH_ORIGINAL_COMMAND" in
  uname) echo "'uname' is not recognized as an internal or external command" >&2; exit 1 ;;
  "powershell -command \"get-localuser | ConvertTo-Json\""|"powershell.exe -EncodedCommand "*)
    exec cat "$dir/users.json" ;;
esac
exit 1
)"});
  return s;
}

// A home folder whose ~/.ssh/known_hosts records the given hosts' keys.
class KnownHostsHome {
 public:
  KnownHostsHome() {
    ::mkdir((home_.path() + "/.ssh").c_str(), 0700);
    env_.emplace("HOME", home_.path().c_str());
  }
  void Record(const remote::ssh::testing::Sshd& host) {
    std::ofstream(home_.path() + "/.ssh/known_hosts", std::ios::app)
        << "[127.0.0.1]:" << host.port() << " " << host.hostKeyLine();
  }

 private:
  pki_testing::TempDir home_;
  std::optional<::morvelin::testing::ScopedEnv> env_;
};

inline common::SSHConn ConnTo(const remote::ssh::testing::Sshd& host) {
  return {.Host = "127.0.0.1", .Port = host.port(), .User = CurrentUser(), .PrivateKey = host.clientKey()};
}

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// One call the double received.
struct WinrmCall {
  std::string kind;  // "cmd" or "powershell"
  std::string host, user, password, command;
  bool useTLS = false;
};

// Replays `reply` for every command and records the calls.
class ReplayWinrm final : public winrm::WinrmCommand {
 public:
  std::function<Result<std::string>(const WinrmCall&)> reply = [](const WinrmCall&) { return std::string(); };

  Result<std::string> RunCMDCommand(const std::string& host, const std::string& user, const std::string& password,
                                    const std::string& command, bool useTLS, const std::string&) override {
    return record({"cmd", host, user, password, command, useTLS});
  }
  Result<std::string> RunEncodedPowershellWithStdin(const std::string&, const std::string&, const std::string&,
                                                    const std::string&, const std::string&, bool,
                                                    const std::string&) override {
    return Fail("not used by the importers");
  }
  Result<std::string> RunPowershellCommand(const std::string& host, const std::string& user,
                                           const std::string& password, const std::string& command, bool useTLS,
                                           const std::string&) override {
    return record({"powershell", host, user, password, command, useTLS});
  }
  std::vector<WinrmCall> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  Result<std::string> record(WinrmCall c) {
    {
      std::lock_guard lock(mu_);
      calls_.push_back(c);
    }
    return reply(c);
  }
  std::mutex mu_;
  std::vector<WinrmCall> calls_;
};

// What one host holds and answers over SSH (FileTreeSsh).
struct FileTreeHost {
  bool refuseSsh = false;
  std::map<std::string, std::string> files;  // path to content
  std::string linuxServices;                 // "name=path" lines
  std::string storeOutput;                   // the store listing's output
  std::string windowsServices = "[]";
  std::string pools = "[]";
};

// Hosts by name that answer the inventory's commands from a file tree each:
// the certificate searches ("find" below the roots named), "cat" and "test
// -f" of a file, the running Linux services, and on Windows the store
// listing, the service and pool listings. A host not named refuses SSH.
// Every call is recorded.
class FileTreeSsh final : public common::SshCommand {
 public:
  std::map<std::string, FileTreeHost> hosts;

  Result<std::string> GetOperatingSystemType(const common::SSHConn&) override { return Fail("not used"); }
  Result<void> ValidateSSHConnection(const common::SSHConn& c) override {
    note(c, "validate");
    if (host(c).refuseSsh) return Fail("dial tcp {}:{}: connect: connection refused", c.Host, c.Port);
    return {};
  }
  Result<std::string> RunCommandWithSSH(const common::SSHConn& c, const std::string& command) override {
    note(c, command);
    const FileTreeHost& h = host(c);
    if (h.refuseSsh) return Fail("dial tcp {}:{}: connect: connection refused", c.Host, c.Port);
    if (command.find("Cert:\\LocalMachine\\My") != std::string::npos) return h.storeOutput;
    if (command.find("Win32_Service") != std::string::npos) return h.windowsServices;
    if (command.find("AppPools") != std::string::npos) return h.pools;
    if (command.find("systemctl list-units") != std::string::npos) return h.linuxServices;
    if (command.starts_with("cd /; sudo -n find ")) return find(h, command);
    if (command.starts_with("cat '")) {
      auto it = h.files.find(unquote(command.substr(4)));
      return it == h.files.end() ? std::string() : it->second;
    }
    if (command.starts_with("test -f '")) {
      return std::string(h.files.contains(unquote(command.substr(8))) ? "exists\n" : "not found\n");
    }
    return Fail("unexpected command: {}", command);
  }
  std::vector<std::pair<common::SSHConn, std::string>> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  size_t count(const std::string& command) {
    size_t n = 0;
    for (const auto& [c, cmd] : calls()) n += cmd == command;
    return n;
  }

 private:
  const FileTreeHost& host(const common::SSHConn& c) {
    static const FileTreeHost none{.refuseSsh = true};
    auto it = hosts.find(c.Host);
    return it == hosts.end() ? none : it->second;
  }
  static std::string unquote(const std::string& text) {
    const size_t end = text.find('\'', 1);
    return text.substr(1, end - 1);
  }
  // The files below the roots named between "find " and " -type f".
  static std::string find(const FileTreeHost& h, const std::string& command) {
    const size_t start = command.find("find ") + 5;
    std::string roots = command.substr(start, command.find(" -type f") - start);
    std::vector<std::string> list;
    for (size_t at = 0; at < roots.size();) {
      size_t sp = roots.find(' ', at);
      if (sp == std::string::npos) sp = roots.size();
      std::string r = roots.substr(at, sp - at);
      if (r.size() > 1 && r.front() == '\'') r = r.substr(1, r.size() - 2);
      list.push_back(r);
      at = sp + 1;
    }
    std::string out;
    for (const auto& [path, content] : h.files) {
      if (path.ends_with(".key")) continue;
      for (const auto& r : list) {
        if (path.starts_with(r + "/")) {
          out += path + "\n";
          break;
        }
      }
    }
    return out;
  }
  void note(const common::SSHConn& c, const std::string& command) {
    std::lock_guard lock(mu_);
    calls_.push_back({c, command});
  }
  std::mutex mu_;
  std::vector<std::pair<common::SSHConn, std::string>> calls_;
};

}  // namespace morvelin::importer::testing
