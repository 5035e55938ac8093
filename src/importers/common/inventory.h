// What the server-scanning importers ask of a host: its local users and the
// members of local groups, the Windows services and IIS application pools
// that run under an account, the services of a Linux host, its certificate
// files, and on a Windows host reached over WinRM the installation and
// removal of its OpenSSH server. Every SSH command runs on a connection of
// its own (the host key checked against known_hosts first); every WinRM
// command goes through the runner given. Nothing here keeps state.
//
//   RunSSHCommand ssh;
//   auto users = GetLocalUsersThroughSSHBasedOS(ssh, conn, false, ignore);
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "remote/winrm/windows_utils.h"
#include "remote/winrm/winrm.h"

namespace morvelin::importer::common {

using windows_utils::ServiceName;
using windows_utils::WindowsCertificate;
// User names whose entry is true are left out of every user list.
using IgnoreList = std::map<std::string, bool>;

// How to reach a host over SSH: a password or a private key (or both).
struct SSHConn {
  std::string Host;
  std::string Port;
  std::string User;
  std::string Password;
  std::string PrivateKey;
  std::string Passphrase;
};

// The WinRM side: the runner, "host:port", the login and TLS.
struct WinrmConn {
  winrm::WinrmCommand* Runner = nullptr;
  std::string Address;
  std::string User;
  std::string Password;
  bool UseTLS = false;
};

class SshCommand {
 public:
  virtual ~SshCommand() = default;
  // "Windows" when uname fails on the host, else uname's output.
  virtual Result<std::string> GetOperatingSystemType(const SSHConn& c) = 0;
  // The command's output; a failed run is "failure while running command: ...\n".
  virtual Result<std::string> RunCommandWithSSH(const SSHConn& c, const std::string& command) = 0;
  virtual Result<void> ValidateSSHConnection(const SSHConn& c) = 0;
};

// The one SshCommand: a connection per call, closed before it returns.
class RunSSHCommand final : public SshCommand {
 public:
  Result<std::string> GetOperatingSystemType(const SSHConn& c) override;
  Result<std::string> RunCommandWithSSH(const SSHConn& c, const std::string& command) override;
  Result<void> ValidateSSHConnection(const SSHConn& c) override;
};

struct LinuxCertificate {
  std::string Path;
  std::string Content;
  bool IsReadable = false;
  bool HasPrivateKey = false;
  std::string PrivateKeyPath;
};

bool IsWindowsOS(std::string_view os);

// The process-wide runners every importer shares, made on first use.
SshCommand& ProcessSshCommand();
winrm::WinrmCommand& ProcessWinrmCommand();

Result<std::vector<std::string>> GetLocalUsersThroughSSHBasedOS(SshCommand& ssh, const SSHConn& c, bool windows,
                                                                const IgnoreList& ignore);
Result<std::vector<std::string>> GetLocalUsersFromWindowsServerWithWinrm(const WinrmConn& w,
                                                                         const IgnoreList& ignore);
Result<std::vector<std::string>> GetLocalGroupUsersMemberFromWindowsServerWithWinrm(
    const WinrmConn& w, const IgnoreList& ignore, const std::vector<std::string>& groups);
Result<std::vector<std::string>> GetLocalGroupUsersMemberFromWindowsServerWithSSH(
    SshCommand& ssh, const SSHConn& c, const IgnoreList& ignore, const std::vector<std::string>& groups);
Result<std::vector<std::string>> GetLocalGroupUsersMemberFromLinuxServerWithSSH(
    SshCommand& ssh, const SSHConn& c, const IgnoreList& ignore, const std::vector<std::string>& groups);

Result<std::vector<ServiceName>> GetWindowsServicesFromWindowsServerWithWinrm(const WinrmConn& w);
Result<std::vector<ServiceName>> GetWindowsServicesThroughSSHBasedOS(SshCommand& ssh, const SSHConn& c,
                                                                     bool windows);
Result<std::vector<ServiceName>> GetAllWindowsServicesFromWindowsServerWithWinrm(const WinrmConn& w);
Result<std::vector<ServiceName>> GetAllWindowsServicesThroughSSH(SshCommand& ssh, const SSHConn& c);
Result<std::vector<ServiceName>> GetIISAppPoolsFromWindowsServerWithWinrm(const WinrmConn& w);
Result<std::vector<ServiceName>> GetIISAppPoolsThroughSSHBasedOS(SshCommand& ssh, const SSHConn& c, bool windows);

// Running service name to its program path.
Result<std::map<std::string, std::string>> GetLinuxServices(SshCommand& ssh, const SSHConn& c);
Result<std::vector<LinuxCertificate>> GetLinuxCertificates(SshCommand& ssh, const SSHConn& c);
Result<std::vector<LinuxCertificate>> GetLinuxCertificatesFromPaths(SshCommand& ssh, const SSHConn& c,
                                                                    const std::vector<std::string>& paths);
Result<std::string> ReadLinuxPrivateKey(SshCommand& ssh, const SSHConn& c, const std::string& keyPath);
Result<std::vector<WindowsCertificate>> GetWindowsCertificatesFromPaths(const WinrmConn& w,
                                                                        const std::vector<std::string>& paths);

// True when sshd was already running.
Result<bool> TryInstallSSHOnServer(const WinrmConn& w);
Result<void> UninstallSSHFromServer(const WinrmConn& w);

// Whether a service's start name is the domain user: "user@domain", or an
// account part (after the last "\") equal to the user under any prefix but
// "." (a local account).
bool IsDomainUserEqualToServiceStartName(std::string_view startName, std::string_view user,
                                         std::string_view domain);

// The path between single quotes for a POSIX shell.
std::string ShellQuote(std::string_view path);
// The search roots that may be given: absolute, not too broad, at most 50.
std::vector<std::string> filterAbsoluteFindPaths(const std::vector<std::string>& paths);
std::vector<std::string> filterAbsoluteWindowsPaths(const std::vector<std::string>& paths);
bool isAbsoluteWindowsPath(std::string_view path);

// The scripts sent to hosts, for whoever needs to recognise them.
const std::string& installSshdScript();
const std::string& uninstallSshdScript();
// The group-member pipeline (group names quoted for PowerShell).
std::string getLocalGroupMemberUsersPowershellCommand(const std::vector<std::string>& groups);

}  // namespace morvelin::importer::common
