#include "importers/common/inventory.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/ascii.h"
#include "core/json.h"
#include "remote/winrm/python_client.h"
#include "targets/ssh_connector.h"

namespace morvelin::importer::common {
namespace {

struct Username {
  std::string Name;
  void Reflect(reflect::Fields& f) { MV_FIELD(Name, R"(json:"Name")"); }
};

constexpr std::string_view kLocalUsersCommand = "powershell -command \"get-localuser | ConvertTo-Json\"";

const std::set<std::string, std::less<>>& broadSearchRoots() {
  static const std::set<std::string, std::less<>> roots = {
      "c:\\program files", "c:\\program files (x86)", "c:\\programdata", "c:\\users",
      "c:\\tools",         "d:\\program files",       "d:\\program files (x86)",
      "/usr",              "/opt",                    "/home",
      "/etc",              "/var",
  };
  return roots;
}

constexpr size_t kMaxSearchPaths = 50;

std::string trimSpace(std::string_view s) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::vector<std::string> splitOn(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, p - start));
    start = p + 1;
  }
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool hasControl(std::string_view s) {
  return s.find('\0') != std::string_view::npos || contains(s, "\r") || contains(s, "\n");
}

// More than one name: no empty names, no repeats (first one kept).
std::vector<std::string> cleanUp(std::vector<std::string> names) {
  if (names.size() <= 1) return names;
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (auto& n : names) {
    if (n.empty() || !seen.insert(n).second) continue;
    out.push_back(std::move(n));
  }
  return out;
}

bool ignored(const IgnoreList& ignore, const std::string& name) {
  auto it = ignore.find(name);
  return it != ignore.end() && it->second;
}

template <class T>
Result<std::vector<T>> decodeListOrOne(const std::string& text) {
  std::vector<T> list;
  auto asList = json::Unmarshal(text, list);
  if (asList) return list;
  T one;
  if (json::Unmarshal(text, one)) return std::vector<T>{std::move(one)};
  return Fail(asList.error());
}

Result<std::vector<std::string>> parseGetWindowsUsersCommandOutput(const std::string& output,
                                                                   const std::string& host,
                                                                   const IgnoreList& ignore) {
  if (output.empty()) return std::vector<std::string>{};
  auto users = decodeListOrOne<Username>(windows_utils::CleanCommandOutput(output));
  if (!users) {
    return Fail("Failed to parse local users results from server: {}, Error: {}\n", host, users.error().Message());
  }
  std::vector<std::string> names;
  for (auto& u : *users) {
    if (!ignored(ignore, u.Name)) names.push_back(std::move(u.Name));
  }
  return cleanUp(std::move(names));
}

Result<std::vector<ServiceName>> parseGetWindowsServicesCommandOutput(const std::string& output,
                                                                      const std::string& host) {
  if (contains(output, "services not found") || contains(output, "apppools not found")) {
    return std::vector<ServiceName>{};
  }
  auto services = decodeListOrOne<ServiceName>(windows_utils::CleanCommandOutput(output));
  if (!services) {
    return Fail("failed to parse get windows services output from server: {}, error: {}", host,
                services.error().Message());
  }
  return services;
}

// A PowerShell single-quoted string.
std::string psQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// The text with its line feeds taken out.
std::string withoutLineFeeds(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != '\n') out += c;
  }
  return out;
}

constexpr std::string_view kNamedServicesScript =
    "\n  $services = Get-WmiObject Win32_Service | Where-Object { $_.StartName -ne 'LocalSystem' -and "
    "$_.StartName -ne $null -and $_.StartName -ne 'NT AUTHORITY\\LocalService' -and $_.StartName -ne "
    "'NT AUTHORITY\\NetworkService' } | Select-Object Name, StartName | ConvertTo-Json; if ($services) "
    "{ $services } else { Write-host 'services not found' }";

constexpr std::string_view kAllServicesScript =
    "$found = @(Get-WmiObject Win32_Service | Where-Object { $_.PathName -and $_.PathName -notlike "
    "'*\\Windows\\*' -and $_.PathName -notlike '*\\Windows Defender\\*' -and $_.PathName -notlike "
    "'*\\SentinelOne\\*' -and $_.ServiceType -ne 'Kernel Driver' -and $_.ServiceType -ne 'File System "
    "Driver' } | ForEach-Object { $path = $_.PathName; if ($path -match 'nssm|srvany|winsw') { $app = "
    "(Get-ItemProperty -Path ('HKLM:\\SYSTEM\\CurrentControlSet\\Services\\' + $_.Name + '\\Parameters') "
    "-Name Application -ErrorAction SilentlyContinue).Application; if ($app) { $path = $app } }; "
    "[PSCustomObject]@{ Name = $_.Name; StartName = $_.StartName; PathName = $path } }); if "
    "($found.Count -gt 0) { $found | ConvertTo-Json } else { 'services not found' }";

constexpr std::string_view kAppPoolsScript =
    "\ntry {\n  Import-Module WebAdministration -ErrorAction Stop;\n"
    "  $pools = @(Get-ChildItem IIS:\\AppPools | ForEach-Object { $n = $_.Name; [PSCustomObject]@{ Name = $n; "
    "StartName = (Get-Item ('IIS:\\\\AppPools\\\\' + $n)).processModel.userName } });\n"
    "  if ($pools.Count -gt 0) { $pools | ConvertTo-Json } else { Write-Output 'apppools not found via "
    "WebAdministration module' }\n"
    "} catch {\n  try {\n    $appcmd = Join-Path $env:windir 'system32\\\\inetsrv\\\\appcmd.exe';\n"
    "    if (-not (Test-Path $appcmd)) { Write-Output 'apppools not found'; exit };\n"
    "    $names = & $appcmd list apppool /text:name;\n"
    "    if (-not $names) { Write-Output 'apppools not found'; exit };\n"
    "    $pools = @($names -split '\\r?\\n' | Where-Object { $_ } | ForEach-Object { [PSCustomObject]@{ Name = "
    "$_; StartName = (& $appcmd list apppool /apppool.name:\\\"$_\\\" /text:processModel.userName) } });\n"
    "    if ($pools.Count -gt 0) { $pools | ConvertTo-Json } else { Write-Output 'apppools not found' }\n"
    "  } catch { Write-Output 'apppools not found via appcmd.exe' }\n}";

std::string psCommandLine(std::string_view prefix, std::string_view script) {
  return std::string(prefix) + "\"" + withoutLineFeeds(script) + "\"";
}

constexpr std::string_view kFindPatterns =
    " -type f \\( -name \"*.crt\" -o -name \"*.pem\" -o -name \"*.cer\" -o -name \"*.p12\" -o -name \"*.pfx\" "
    "\\) 2>/dev/null || true";

std::string buildFindCommandForPaths(const std::vector<std::string>& kept) {
  std::string roots;
  for (const auto& p : kept) {
    if (!roots.empty()) roots += ' ';
    roots += ShellQuote(p);
  }
  return "cd /; sudo -n find " + roots + std::string(kFindPatterns);
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::vector<LinuxCertificate> readCertificateFiles(SshCommand& ssh, const SSHConn& c, const std::string& found) {
  std::vector<LinuxCertificate> out;
  for (const auto& raw : splitOn(trimSpace(found), '\n')) {
    std::string path = trimSpace(raw);
    if (path.empty()) continue;
    LinuxCertificate cert{.Path = path};
    auto content = ssh.RunCommandWithSSH(c, fmt::format("cat {} 2>/dev/null", ShellQuote(path)));
    if (content) {
      cert.Content = *content;
      cert.IsReadable = !content->empty();
    }
    if (endsWith(path, ".crt")) {
      std::string keyPath = path.substr(0, path.size() - 4) + ".key";
      std::string quoted = ShellQuote(keyPath);
      auto test = ssh.RunCommandWithSSH(
          c, fmt::format("test -f {} && test -r {} && echo 'exists' || echo 'not found'", quoted, quoted));
      if (test && contains(*test, "exists")) {
        cert.HasPrivateKey = true;
        cert.PrivateKeyPath = keyPath;
      }
    } else if (endsWith(path, ".pem") && contains(cert.Content, "PRIVATE KEY")) {
      cert.HasPrivateKey = true;
      cert.PrivateKeyPath = path;
    }
    out.push_back(std::move(cert));
  }
  return out;
}

Result<std::string> runPowershell(const WinrmConn& w, const std::string& script) {
  if (!w.Runner) return Fail("no WinRM runner");
  return w.Runner->RunPowershellCommand(w.Address, w.User, w.Password, script, w.UseTLS, "");
}

Result<std::string> runCmd(const WinrmConn& w, const std::string& command) {
  if (!w.Runner) return Fail("no WinRM runner");
  return w.Runner->RunCMDCommand(w.Address, w.User, w.Password, command, w.UseTLS, "");
}

// Installation markers, each written by Write-Host.
constexpr std::string_view kAlreadyRunning = "sshd service already running";
constexpr std::string_view kTaskFailed = "failed to create Scheduled Task to install sshd service";
constexpr std::string_view kTaskCreated = "Schedule Task Created successfully";
constexpr std::string_view kTaskState = "Task State: ";
constexpr std::string_view kStartFailed = "failed to start sshd service";
constexpr std::string_view kAutoStartFailed = "failed to set sshd service automatic startup";
constexpr std::string_view kRunning = "sshd service running";

}  // namespace

Result<std::string> RunSSHCommand::RunCommandWithSSH(const SSHConn& c, const std::string& command) {
  auto client = targets::SSHClient(c.User, c.Password, c.PrivateKey, c.Passphrase, c.Host, c.Port);
  if (!client) return Fail(client.error());
  auto out = (*client)->RunCommandWithInput(command, nullptr);
  (void)(*client)->Close();
  if (!out) return Fail("failure while running command: {}\n", out.error().Message());
  return out;
}

Result<void> RunSSHCommand::ValidateSSHConnection(const SSHConn& c) {
  auto client = targets::SSHClient(c.User, c.Password, c.PrivateKey, c.Passphrase, c.Host, c.Port);
  if (!client) return Fail(client.error());
  (void)(*client)->Close();
  return {};
}

Result<std::string> RunSSHCommand::GetOperatingSystemType(const SSHConn& c) {
  auto client = targets::SSHClient(c.User, c.Password, c.PrivateKey, c.Passphrase, c.Host, c.Port);
  if (!client) return Fail(client.error());
  auto out = (*client)->RunCommandWithInput("uname", nullptr);
  (void)(*client)->Close();
  if (!out) return std::string("Windows");
  return out;
}

bool IsWindowsOS(std::string_view os) { return contains(AsciiLower(os), "windows"); }

SshCommand& ProcessSshCommand() {
  static RunSSHCommand runner;
  return runner;
}

winrm::WinrmCommand& ProcessWinrmCommand() {
  static std::unique_ptr<winrm::WinrmCommand> runner = winrm::NewCommandRunner();
  return *runner;
}

Result<std::vector<std::string>> GetLocalUsersThroughSSHBasedOS(SshCommand& ssh, const SSHConn& c, bool windows,
                                                                const IgnoreList& ignore) {
  if (windows) {
    auto out = ssh.RunCommandWithSSH(c, std::string(kLocalUsersCommand));
    if (!out) return Fail("failed to run command on server: {}, Error: {}", c.Host, out.error().Message());
    return parseGetWindowsUsersCommandOutput(*out, c.Host, ignore);
  }
  auto out = ssh.RunCommandWithSSH(c, "cat /etc/passwd");
  if (!out) return Fail("failed to run command on server: {}, Error: {}", c.Host, out.error().Message());
  std::vector<std::string> names;
  for (const auto& line : splitOn(*out, '\n')) {
    if (line.empty() || contains(line, "/false") || contains(line, "/nologin")) continue;
    if (!contains(line, ":/home") && !contains(line, ":/root")) continue;
    std::string name = line.substr(0, line.find(':'));
    if (!name.empty() && !ignored(ignore, name)) names.push_back(std::move(name));
  }
  return cleanUp(std::move(names));
}

Result<std::vector<std::string>> GetLocalUsersFromWindowsServerWithWinrm(const WinrmConn& w,
                                                                         const IgnoreList& ignore) {
  auto out = runPowershell(w, std::string(kLocalUsersCommand));
  if (!out) return Fail("failed to run command on server: {}, Error: {}", w.Address, out.error().Message());
  return parseGetWindowsUsersCommandOutput(*out, w.Address, ignore);
}

std::string getLocalGroupMemberUsersPowershellCommand(const std::vector<std::string>& groups) {
  if (groups.empty()) return std::string(kLocalUsersCommand);
  std::string list;
  for (const auto& g : groups) {
    if (!list.empty()) list += ", ";
    list += psQuote(g);
  }
  return "$groups = @(" + list +
         "); $groups | ForEach-Object { Get-LocalGroupMember -Group $_ -ErrorAction SilentlyContinue } | "
         "Where-Object { $_.ObjectClass -eq 'User' -and $_.PrincipalSource -eq 'Local' } | ForEach-Object { "
         "[PSCustomObject]@{ Name = ($_.Name -replace '^[^\\\\]+\\\\', '') } } | ConvertTo-Json";
}

Result<std::vector<std::string>> GetLocalGroupUsersMemberFromWindowsServerWithWinrm(
    const WinrmConn& w, const IgnoreList& ignore, const std::vector<std::string>& groups) {
  auto out = runPowershell(w, getLocalGroupMemberUsersPowershellCommand(groups));
  if (!out) {
    return Fail("failed to run command to get local group user members on server: {}, Error: {}", w.Address,
                out.error().Message());
  }
  return parseGetWindowsUsersCommandOutput(*out, w.Address, ignore);
}

Result<std::vector<std::string>> GetLocalGroupUsersMemberFromWindowsServerWithSSH(
    SshCommand& ssh, const SSHConn& c, const IgnoreList& ignore, const std::vector<std::string>& groups) {
  // Group names come from the migration's settings: the script travels
  // encoded, so no character of a name can end the command line's argument.
  std::string command = groups.empty() ? std::string(kLocalUsersCommand)
                                       : winrm::EncodePowerShell(getLocalGroupMemberUsersPowershellCommand(groups));
  auto out = ssh.RunCommandWithSSH(c, command);
  if (!out) {
    return Fail("failed to run command to get local group user members on server: {}, Error: {}", c.Host,
                out.error().Message());
  }
  return parseGetWindowsUsersCommandOutput(*out, c.Host, ignore);
}

Result<std::vector<std::string>> GetLocalGroupUsersMemberFromLinuxServerWithSSH(
    SshCommand& ssh, const SSHConn& c, const IgnoreList& ignore, const std::vector<std::string>& groups) {
  auto out = ssh.RunCommandWithSSH(c, "cat /etc/group");
  if (!out) {
    return Fail("failed to run command to get local group user members on server: {}, Error: {}", c.Host,
                out.error().Message());
  }
  std::vector<std::string> names;
  if (out->empty()) return names;
  const std::set<std::string, std::less<>> wanted(groups.begin(), groups.end());
  constexpr size_t kMaxLine = 64 * 1024;
  std::string_view rest = *out;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.size() > kMaxLine) break;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto fields = splitOn(line, ':');
    if (fields.size() < 4 || !wanted.contains(fields[0])) continue;
    for (auto& member : splitOn(fields[3], ',')) {
      if (member.empty() || ignored(ignore, member) || contains(member, "\\") || contains(member, "@")) continue;
      names.push_back(std::move(member));
    }
  }
  return cleanUp(std::move(names));
}

namespace {

constexpr std::string_view kServicesFailure = "failed to run command to get all windows services";
constexpr std::string_view kPoolsFailure = "failed to run command to get IIS app pools";

// A service or pool listing's output read, or its failed run named.
Result<std::vector<ServiceName>> readServices(const Result<std::string>& out, const std::string& host,
                                              std::string_view failure, bool pools) {
  if (!out) return Fail("{} on server: {}, Error: {}", failure, host, out.error().Message());
  auto services = parseGetWindowsServicesCommandOutput(*out, host);
  if (services && pools) {
    for (auto& p : *services) p.Name = "__IIS__|" + p.Name;
  }
  return services;
}

const std::string& namedServicesLine() {
  static const std::string line = psCommandLine("powershell.exe -command ", kNamedServicesScript);
  return line;
}
const std::string& allServicesLine() {
  static const std::string line = psCommandLine("powershell.exe -command ", kAllServicesScript);
  return line;
}
const std::string& appPoolsLine() {
  static const std::string line = psCommandLine("powershell.exe -command ", kAppPoolsScript);
  return line;
}

}  // namespace

Result<std::vector<ServiceName>> GetWindowsServicesFromWindowsServerWithWinrm(const WinrmConn& w) {
  return readServices(runCmd(w, namedServicesLine()), w.Address, kServicesFailure, false);
}

Result<std::vector<ServiceName>> GetWindowsServicesThroughSSHBasedOS(SshCommand& ssh, const SSHConn& c,
                                                                     bool windows) {
  if (!windows) return std::vector<ServiceName>{};
  return readServices(ssh.RunCommandWithSSH(c, namedServicesLine()), c.Host, kServicesFailure, false);
}

Result<std::vector<ServiceName>> GetAllWindowsServicesFromWindowsServerWithWinrm(const WinrmConn& w) {
  return readServices(runCmd(w, allServicesLine()), w.Address, kServicesFailure, false);
}

Result<std::vector<ServiceName>> GetAllWindowsServicesThroughSSH(SshCommand& ssh, const SSHConn& c) {
  return readServices(ssh.RunCommandWithSSH(c, allServicesLine()), c.Host, kServicesFailure, false);
}

Result<std::vector<ServiceName>> GetIISAppPoolsFromWindowsServerWithWinrm(const WinrmConn& w) {
  return readServices(runCmd(w, appPoolsLine()), w.Address, kPoolsFailure, true);
}

Result<std::vector<ServiceName>> GetIISAppPoolsThroughSSHBasedOS(SshCommand& ssh, const SSHConn& c, bool windows) {
  if (!windows) return std::vector<ServiceName>{};
  return readServices(ssh.RunCommandWithSSH(c, appPoolsLine()), c.Host, kPoolsFailure, true);
}

Result<std::map<std::string, std::string>> GetLinuxServices(SshCommand& ssh, const SSHConn& c) {
  const std::string command =
      "systemctl list-units --type=service --state=running --no-pager --no-legend 2>/dev/null | "
      "awk '{print $1}' | sed 's/\\.service$//' | "
      "while read svc; do path=$(ps -eo comm,args --no-headers 2>/dev/null | awk -v s=\"$svc\" "
      "'$1==s {print $2; exit}'); echo \"${svc}=${path}\"; done";
  auto out = ssh.RunCommandWithSSH(c, command);
  if (!out) return Fail("failed to list services on server: {}, Error: {}", c.Host, out.error().Message());
  std::map<std::string, std::string> services;
  if (out->empty()) return services;
  for (const auto& raw : splitOn(trimSpace(*out), '\n')) {
    std::string line = trimSpace(raw);
    if (line.empty()) continue;
    size_t eq = line.find('=');
    std::string name = line.substr(0, eq);
    if (name.empty()) continue;
    services[name] = eq == std::string::npos ? "" : line.substr(eq + 1);
  }
  return services;
}

Result<std::vector<LinuxCertificate>> GetLinuxCertificates(SshCommand& ssh, const SSHConn& c) {
  const std::string command =
      "cd /; sudo -n find /etc/ssl/certs /etc/pki/tls/certs /usr/local/share/ca-certificates /etc/ssl /etc/pki "
      "/opt /usr/local" +
      std::string(kFindPatterns);
  auto out = ssh.RunCommandWithSSH(c, command);
  if (!out) {
    return Fail("failed to find certificate files on server: {}, Error: {}", c.Host, out.error().Message());
  }
  return readCertificateFiles(ssh, c, *out);
}

Result<std::vector<LinuxCertificate>> GetLinuxCertificatesFromPaths(SshCommand& ssh, const SSHConn& c,
                                                                    const std::vector<std::string>& paths) {
  auto kept = filterAbsoluteFindPaths(paths);
  if (kept.empty()) return std::vector<LinuxCertificate>{};
  auto out = ssh.RunCommandWithSSH(c, buildFindCommandForPaths(kept));
  if (!out) {
    return Fail("failed to find certificate files in AI-suggested paths on server: {}, Error: {}", c.Host,
                out.error().Message());
  }
  return readCertificateFiles(ssh, c, *out);
}

Result<std::string> ReadLinuxPrivateKey(SshCommand& ssh, const SSHConn& c, const std::string& keyPath) {
  auto out = ssh.RunCommandWithSSH(c, fmt::format("cat {} 2>/dev/null", ShellQuote(keyPath)));
  if (!out) {
    return Fail("failed to read private key from {} on server: {}, Error: {}", keyPath, c.Host,
                out.error().Message());
  }
  return out;
}

Result<std::vector<WindowsCertificate>> GetWindowsCertificatesFromPaths(const WinrmConn& w,
                                                                        const std::vector<std::string>& paths) {
  auto kept = filterAbsoluteWindowsPaths(paths);
  if (kept.empty()) return std::vector<WindowsCertificate>{};
  std::string list;
  for (const auto& p : kept) {
    if (!list.empty()) list += ",";
    list += psQuote(p);
  }
  const std::string script =
      "$paths = @(" + list +
      ")\n$results = @()\n"
      "foreach ($p in $paths) {\n"
      "\tif (Test-Path $p) {\n"
      "\t\tGet-ChildItem -Path $p -Recurse -Include *.pfx,*.p12,*.crt,*.pem,*.cer -ErrorAction SilentlyContinue | "
      "ForEach-Object {\n"
      "\t\t\ttry {\n"
      "\t\t\t\t$cert = New-Object System.Security.Cryptography.X509Certificates.X509Certificate2($_.FullName)\n"
      "\t\t\t\t$pem = ''\n"
      "\t\t\t\ttry { $pem = [System.Convert]::ToBase64String($cert.Export("
      "[System.Security.Cryptography.X509Certificates.X509ContentType]::Cert)) } catch { $pem = '' }\n"
      "\t\t\t\tif ($pem -ne '') {\n"
      "\t\t\t\t\t$eku = ''\n"
      "\t\t\t\t\ttry { $eku = ($cert.EnhancedKeyUsageList | ForEach-Object { $_.FriendlyName }) -join ', ' } catch "
      "{ $eku = '' }\n"
      "\t\t\t\t\t$results += [PSCustomObject]@{\n"
      "\t\t\t\t\t\tThumbprint = $cert.Thumbprint\n"
      "\t\t\t\t\t\tSubject = $cert.Subject\n"
      "\t\t\t\t\t\tIssuer = $cert.Issuer\n"
      "\t\t\t\t\t\tNotBefore = $cert.NotBefore.ToString('o')\n"
      "\t\t\t\t\t\tNotAfter = $cert.NotAfter.ToString('o')\n"
      "\t\t\t\t\t\tHasPrivateKey = $cert.HasPrivateKey\n"
      "\t\t\t\t\t\tPEM = $pem\n"
      "\t\t\t\t\t\tStorePath = $_.FullName\n"
      "\t\t\t\t\t\tFriendlyName = $cert.FriendlyName\n"
      "\t\t\t\t\t\tSerialNumber = $cert.SerialNumber\n"
      "\t\t\t\t\t\tSignatureAlgorithm = $cert.SignatureAlgorithm.FriendlyName\n"
      "\t\t\t\t\t\tPublicKeyAlgorithm = $cert.PublicKey.Oid.FriendlyName\n"
      "\t\t\t\t\t\tEnhancedKeyUsage = $eku\n"
      "\t\t\t\t\t}\n"
      "\t\t\t\t}\n"
      "\t\t\t} catch { }\n"
      "\t\t}\n"
      "\t}\n"
      "}\n"
      "if ($results.Count -eq 0) { Write-Output 'certificates not found' } else { $results | ConvertTo-Json -Depth 3 "
      "}\n";
  auto out = runPowershell(w, script);
  if (!out) {
    return Fail("failed to search certificates in paths on Windows host {}: {}", w.Address, out.error().Message());
  }
  if (out->empty() || contains(*out, "certificates not found")) return std::vector<WindowsCertificate>{};
  auto certs = decodeListOrOne<WindowsCertificate>(windows_utils::CleanCommandOutput(*out));
  if (!certs) return Fail("failed to parse Windows file certificates: {}", certs.error().Message());
  return certs;
}

const std::string& installSshdScript() {
  static const std::string script = fmt::format(
      "$svc = Get-Service -Name sshd -ErrorAction SilentlyContinue\n"
      "if ($svc -and $svc.Status -eq 'Running') {{ Write-Host \"{0}\" `n; exit }}\n"
      "$taskName = 'Add-WindowsCapability OpenSSH.Server'\n"
      "Unregister-ScheduledTask -TaskName $taskName -Confirm:$false -ErrorAction SilentlyContinue\n"
      "try {{\n"
      "  $action = New-ScheduledTaskAction -Execute 'powershell.exe' -Argument 'Add-WindowsCapability -Online "
      "-Name OpenSSH.Server~~~~0.0.1.0'\n"
      "  $trigger = New-ScheduledTaskTrigger -Once -At (Get-Date).AddSeconds(2)\n"
      "  $principal = New-ScheduledTaskPrincipal -UserId 'NT AUTHORITY\\SYSTEM' -RunLevel Highest\n"
      "  $settings = New-ScheduledTaskSettingsSet -AllowStartIfOnBatteries -DontStopIfGoingOnBatteries\n"
      "  Register-ScheduledTask -TaskName $taskName -Action $action -Trigger $trigger -Principal $principal "
      "-Settings $settings -Force -ErrorAction Stop | Out-Null\n"
      "}} catch {{ Write-Host \"{1}\" `n; exit }}\n"
      "Write-Host \"{2}\" `n\n"
      "Start-Sleep -Seconds 10\n"
      "while ((Get-ScheduledTask -TaskName $taskName).State -ne 'Ready') {{\n"
      "  Start-Sleep -Seconds 10\n"
      "  Write-Host \"{3}$((Get-ScheduledTask -TaskName $taskName).State)\" `n\n"
      "}}\n"
      "Unregister-ScheduledTask -TaskName $taskName -Confirm:$false\n"
      "Start-Sleep -Seconds 5\n"
      "try {{ Start-Service -Name sshd -ErrorAction Stop }} catch {{ Write-Host \"{4}\" `n; exit }}\n"
      "try {{ Set-Service -Name sshd -StartupType Automatic -ErrorAction Stop }} catch {{ Write-Host \"{5}\" `n; "
      "exit }}\n"
      "if ((Get-Service -Name sshd).Status -eq 'Running') {{ Write-Host \"{6}\" `n }} else {{ Write-Host \"{7}\" "
      "`n }}\n",
      kAlreadyRunning, kTaskFailed, kTaskCreated, kTaskState, kStartFailed, kAutoStartFailed, kRunning,
      kStartFailed);
  return script;
}

const std::string& uninstallSshdScript() {
  static const std::string script =
      "if ((Get-Service -Name sshd -ErrorAction SilentlyContinue).Status -eq 'Running') {\n"
      "  try { Stop-Service -Name sshd -Force -ErrorAction Stop; Write-Host \"try to stop sshd service\" `n }\n"
      "  catch { Write-Host \"failed to stopp sshd\" `n }\n"
      "}\n"
      "Start-Sleep -Seconds 5\n"
      "if ((Get-WindowsCapability -Online -Name 'OpenSSH.Server~~~~0.0.1.0').State -eq 'Installed') {\n"
      "  try { Remove-WindowsCapability -Online -Name 'OpenSSH.Server~~~~0.0.1.0' -ErrorAction Stop | Out-Null; "
      "Write-Host \"OpenSSH feature removed\" `n }\n"
      "  catch { Write-Host \"failed to remove OpenSSH\" `n }\n"
      "}\n"
      "try { (Get-Service -Name sshd -ErrorAction Stop).Name | Out-Null; Write-Host \"sshd service still exist\" "
      "`n }\n"
      "catch { Write-Host \"sshd service removed successfully\" `n }\n"
      "if ((Get-WindowsCapability -Online -Name 'OpenSSH.Server~~~~0.0.1.0').State -eq 'Installed') { Write-Host "
      "\"OpenSSH is still installed\" `n } else { Write-Host \"OpenSSH removed successfully\" `n }\n";
  return script;
}

Result<bool> TryInstallSSHOnServer(const WinrmConn& w) {
  auto out = runPowershell(w, installSshdScript());
  if (!out) return Fail("failed to run command on host: {}, Error : {}\n", w.Address, out.error().Message());
  if (contains(*out, kAlreadyRunning)) return true;
  if (contains(*out, kRunning)) return false;
  for (std::string_view marker : {kStartFailed, kAutoStartFailed, kTaskFailed}) {
    if (contains(*out, marker)) return Fail(Error(std::string(marker)));
  }
  return Fail("sshd installation failed, commandOutput: {}", *out);
}

Result<void> UninstallSSHFromServer(const WinrmConn& w) {
  auto out = runPowershell(w, uninstallSshdScript());
  if (!out) return Fail("failed to run command on host: {}, Error : {}\n", w.Address, out.error().Message());
  const std::string& o = *out;
  if (contains(o, "sshd service removed successfully") && contains(o, "OpenSSH removed successfully")) return {};
  if (contains(o, "failed to stopp sshd")) return Fail("failed to stopp sshd");
  if (contains(o, "failed to remove OpenSSH")) return Fail("failed to remove OpenSSH");
  if (contains(o, "sshd service still exist")) return Fail("sshd service still running");
  if (contains(o, "OpenSSH is still installed")) return Fail("OpenSSH is still installed");
  return Fail("sshd uninstallation failed, commandOutput: {}", o);
}

bool IsDomainUserEqualToServiceStartName(std::string_view startName, std::string_view user,
                                         std::string_view domain) {
  if (startName == std::string(user) + "@" + std::string(domain)) return true;
  size_t slash = startName.rfind('\\');
  if (slash == std::string_view::npos || startName.substr(slash + 1) != user) return false;
  return startName.substr(0, slash) != ".";
}

std::string ShellQuote(std::string_view path) {
  std::string out = "'";
  for (char c : path) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::vector<std::string> filterAbsoluteFindPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (const auto& raw : paths) {
    std::string p = trimSpace(raw);
    if (p.empty() || p[0] != '/' || hasControl(p)) continue;
    std::string root = AsciiLower(p);
    while (!root.empty() && root.back() == '/') root.pop_back();
    if (broadSearchRoots().contains(root) || !seen.insert(p).second) continue;
    kept.push_back(p);
    if (kept.size() == kMaxSearchPaths) break;
  }
  return kept;
}

bool isAbsoluteWindowsPath(std::string_view p) {
  auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (p.size() >= 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/') && isLetter(p[0])) return true;
  if (p.starts_with("\\\\")) return true;
  size_t drive = p.find(":\\", 1);
  if (drive != std::string_view::npos) {
    return std::all_of(p.begin(), p.begin() + static_cast<long>(drive), isLetter);
  }
  return false;
}

std::vector<std::string> filterAbsoluteWindowsPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (const auto& raw : paths) {
    std::string p = trimSpace(raw);
    if (p.empty() || !isAbsoluteWindowsPath(p) || hasControl(p)) continue;
    std::string bare = p;
    while (!bare.empty() && (bare.back() == '\\' || bare.back() == '/')) bare.pop_back();
    if (bare.size() <= 3) continue;
    std::string lower = AsciiLower(bare);
    if (broadSearchRoots().contains(lower) || contains(lower, "openssl") || contains(lower, "chocolatey")) continue;
    if (!seen.insert(p).second) continue;
    kept.push_back(p);
    if (kept.size() == kMaxSearchPaths) break;
  }
  return kept;
}

}  // namespace morvelin::importer::common
