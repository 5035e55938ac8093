#include "importers/common/inventory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/testing/skip.h"
#include "core/urlx.h"
#include "importers/testing/hosts_testing.h"

namespace morvelin::importer::common {
namespace {

using importer::testing::ConnTo;
using importer::testing::KnownHostsHome;
using importer::testing::ReadLines;
using importer::testing::ReplayWinrm;
using importer::testing::WinrmCall;
using pki_testing::RunCommand;
using Sshd = remote::ssh::testing::Sshd;

template <class T>
std::string errorOf(const Result<T>& r) {
  return r ? "" : r.error().Message();
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The script inside "powershell.exe -EncodedCommand <base64 of UTF-16LE>".
std::string decodedScript(const std::string& line) {
  const std::string prefix = "powershell.exe -EncodedCommand ";
  if (!line.starts_with(prefix)) return "";
  auto raw = urlx::Base64StdDecode(line.substr(prefix.size()));
  if (!raw) return "";
  std::string out;
  for (size_t i = 0; i + 1 < raw->size(); i += 2) out += (*raw)[i];  // the scripts are ASCII
  return out;
}

class InventoryOverSsh : public ::testing::Test {
 protected:
  void SetUp() override {
    for (Sshd* h : {&importer::testing::linuxHost(), &importer::testing::windowsHost()}) {
      if (!h->error.empty()) MORVELIN_SKIP_UNLESS_CI(h->error);
      home_.Record(*h);
    }
  }
  Sshd& linux_() { return importer::testing::linuxHost(); }
  Sshd& windows_() { return importer::testing::windowsHost(); }
  void writeFixture(const Sshd& host, const std::string& name, const std::string& text) {
    std::ofstream(host.dir() + "/" + name) << text;
  }
  KnownHostsHome home_;
  RunSSHCommand ssh_;
};

TEST_F(InventoryOverSsh, PasswdListsUsersWithALoginShellAndAHomeUnderHomeOrRoot) {
  writeFixture(linux_(), "passwd",
               "root:x:0:0:root:/root:/bin/bash\n"
               "alice:x:1000:1000::/home/alice:/bin/bash\n"
               "bob:x:1001:1001::/home/bob:/bin/sh\n"
               "carol:x:1002:1002::/home/carol:/bin/zsh\n"
               "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
               "locked:x:1003:1003::/home/locked:/usr/sbin/nologin\n"
               "falsy:x:1004:1004::/home/falsy:/bin/false\n"
               "served:x:1005:1005::/srv/app:/bin/bash\n"
               "odd:x:1006:1006:see /false:/home/odd:/bin/bash\n"
               "\n"
               ":x:1007:1007::/home/x:/bin/bash\n");
  auto users = GetLocalUsersThroughSSHBasedOS(ssh_, ConnTo(linux_()), false, {{"bob", true}, {"carol", false}});
  ASSERT_TRUE(users) << errorOf(users);
  EXPECT_EQ(sorted(*users), (std::vector<std::string>{"alice", "carol", "root"}));
}

TEST_F(InventoryOverSsh, GroupMembersKeepPlainNamesOfWantedGroupsOnly) {
  writeFixture(linux_(), "group",
               "admins:x:10:alice,CORP\\bob,carol@corp.test,,frank,dave\n"
               "empty:x:11:\n"
               "short:x:12\n"
               "other:x:13:erin\n");
  auto users = GetLocalGroupUsersMemberFromLinuxServerWithSSH(ssh_, ConnTo(linux_()), {{"dave", true}},
                                                              {"admins", "empty", "short"});
  ASSERT_TRUE(users) << errorOf(users);
  EXPECT_EQ(sorted(*users), (std::vector<std::string>{"alice", "frank"}));
}

TEST_F(InventoryOverSsh, UnameFailingMeansWindows) {
  auto lin = ssh_.GetOperatingSystemType(ConnTo(linux_()));
  ASSERT_TRUE(lin) << errorOf(lin);
  EXPECT_EQ(*lin, "Linux\n");
  EXPECT_FALSE(IsWindowsOS(*lin));
  auto win = ssh_.GetOperatingSystemType(ConnTo(windows_()));
  ASSERT_TRUE(win) << errorOf(win);
  EXPECT_EQ(*win, "Windows");
  EXPECT_TRUE(IsWindowsOS(*win));
}

TEST_F(InventoryOverSsh, WindowsGroupMembersTravelAsAnEncodedScript) {
  writeFixture(windows_(), "users.json", "WARNING: x\r\n[{\"Name\":\"svc\"},{\"Name\":\"ops\"}]\r\nPS>");
  const size_t before = ReadLines(windows_().dir() + "/commands.log").size();
  auto users = GetLocalGroupUsersMemberFromWindowsServerWithSSH(
      ssh_, ConnTo(windows_()), {}, {"Administrators", "O'Brien\" ; Remove-Item C:\\ -Recurse ; \""});
  ASSERT_TRUE(users) << errorOf(users);
  EXPECT_EQ(sorted(*users), (std::vector<std::string>{"ops", "svc"}));
  auto log = ReadLines(windows_().dir() + "/commands.log");
  ASSERT_EQ(log.size(), before + 1);
  const std::string& line = log.back();
  EXPECT_TRUE(line.starts_with("powershell.exe -EncodedCommand ")) << line;
  EXPECT_EQ(line.find('"'), std::string::npos) << line;
  const std::string script = decodedScript(line);
  EXPECT_NE(script.find("$groups = @('Administrators', 'O''Brien\" ; Remove-Item C:\\ -Recurse ; \"')"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("Get-LocalGroupMember -Group $_ -ErrorAction SilentlyContinue"), std::string::npos);
}

TEST_F(InventoryOverSsh, WindowsLocalUsersOverSshOfOneUserIsAnObject) {
  writeFixture(windows_(), "users.json", "{\"Name\":\"alice\",\"Enabled\":true}");
  auto users = GetLocalUsersThroughSSHBasedOS(ssh_, ConnTo(windows_()), true, {});
  ASSERT_TRUE(users) << errorOf(users);
  EXPECT_EQ(*users, std::vector<std::string>{"alice"});
  EXPECT_EQ(ReadLines(windows_().dir() + "/commands.log").back(),
            "powershell -command \"get-localuser | ConvertTo-Json\"");
}

TEST_F(InventoryOverSsh, OutputThatIsNotJsonIsAnError) {
  writeFixture(windows_(), "users.json", "Access is denied.");
  auto users = GetLocalUsersThroughSSHBasedOS(ssh_, ConnTo(windows_()), true, {});
  ASSERT_FALSE(users);
  EXPECT_TRUE(errorOf(users).starts_with("Failed to parse local users results from server: 127.0.0.1, Error: "))
      << errorOf(users);
  EXPECT_TRUE(errorOf(users).ends_with("\n"));
}

TEST_F(InventoryOverSsh, AFailedCommandNamesTheServer) {
  auto svc = GetLinuxServices(ssh_, ConnTo(windows_()));  // the stand-in refuses everything else
  ASSERT_FALSE(svc);
  EXPECT_TRUE(errorOf(svc).starts_with("failed to list services on server: 127.0.0.1, Error: failure while running "
                                       "command: command '"))
      << errorOf(svc);
}

TEST_F(InventoryOverSsh, AHostThatDropsTheConnectionMidCommandGivesAnError) {
  auto out = ssh_.RunCommandWithSSH(ConnTo(linux_()), "kill -KILL $PPID; sleep 5");
  ASSERT_FALSE(out);
  EXPECT_TRUE(errorOf(out).starts_with("failure while running command: ")) << errorOf(out);
}

TEST_F(InventoryOverSsh, AnUnknownHostKeyIsRefusedBeforeAnyCommand) {
  KnownHostsHome empty;  // no host recorded
  const size_t before = ReadLines(windows_().dir() + "/commands.log").size();
  auto out = ssh_.RunCommandWithSSH(ConnTo(windows_()), "uname");
  ASSERT_FALSE(out);
  EXPECT_NE(errorOf(out).find("ssh: host key of 127.0.0.1:" + windows_().port() + " is not known"),
            std::string::npos)
      << errorOf(out);
  EXPECT_EQ(ReadLines(windows_().dir() + "/commands.log").size(), before);
  EXPECT_FALSE(ssh_.ValidateSSHConnection(ConnTo(windows_())));
}

TEST_F(InventoryOverSsh, CertificateFilesWithTheirKeys) {
  auto [sudoOut, sudoRc] = RunCommand("sudo -n true");
  if (sudoRc != 0) MORVELIN_SKIP_UNLESS_CI("the certificate search runs \"sudo -n find\": " + sudoOut);
  pki_testing::TempDir tmp;
  const std::string dir = tmp.path() + "/it's certs";
  std::filesystem::create_directory(dir);
  const std::string q = "'" + tmp.path() + "/it'\\''s certs'";
  auto [out, rc] = RunCommand(
      "cd " + q + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout a.key -out a.crt -days 2 -subj /CN=a "
      ">/dev/null 2>&1 && cp a.crt lone.crt && cat a.crt a.key > both.pem && cp a.crt only.pem && "
      "openssl x509 -in a.crt -outform DER -out d.cer && cp a.crt e.cer && "
      "openssl pkcs12 -export -in a.crt -inkey a.key -passout pass:x -out f.p12 && cp f.p12 g.pfx && "
      "chmod -R a+rX " + tmp.path());
  ASSERT_EQ(rc, 0) << out;
  auto certs = GetLinuxCertificatesFromPaths(ssh_, ConnTo(linux_()), {"  " + dir + "  ", "/etc/", "relative"});
  ASSERT_TRUE(certs) << errorOf(certs);
  std::map<std::string, LinuxCertificate> byName;
  for (const auto& c : *certs) byName[c.Path.substr(dir.size() + 1)] = c;
  std::vector<std::string> names;
  for (const auto& [n, _] : byName) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"a.crt", "both.pem", "d.cer", "e.cer", "f.p12", "g.pfx", "lone.crt",
                                             "only.pem"}));
  struct Want {
    std::string name;
    bool hasKey;
    std::string keyPath;
  } wants[] = {
      {"a.crt", true, dir + "/a.key"}, {"lone.crt", false, ""}, {"both.pem", true, dir + "/both.pem"},
      {"only.pem", false, ""},         {"d.cer", false, ""},    {"e.cer", false, ""},
      {"f.p12", false, ""},            {"g.pfx", false, ""},
  };
  for (const auto& w : wants) {
    const auto& c = byName[w.name];
    EXPECT_TRUE(c.IsReadable) << w.name;
    EXPECT_EQ(c.HasPrivateKey, w.hasKey) << w.name;
    EXPECT_EQ(c.PrivateKeyPath, w.keyPath) << w.name;
  }
  EXPECT_NE(byName["a.crt"].Content.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
  auto key = ReadLinuxPrivateKey(ssh_, ConnTo(linux_()), dir + "/a.key");
  ASSERT_TRUE(key) << errorOf(key);
  EXPECT_NE(key->find("PRIVATE KEY-----"), std::string::npos);
}

TEST_F(InventoryOverSsh, RunningLinuxServicesWithTheirPrograms) {
  const std::string bin = linux_().dir() + "/bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin + "/systemctl") << "#!/bin/sh\n"
                                       "echo 'nginx.service   loaded active running A high performance web server'\n"
                                       "echo 'cron.service    loaded active running Regular background jobs'\n"
                                       "echo 'sshd.service    loaded active running OpenBSD Secure Shell server'\n";
  std::ofstream(bin + "/ps") << "#!/bin/sh\n"
                                "echo 'nginx /usr/sbin/nginx -g daemon on;'\n"
                                "echo 'nginx /usr/sbin/nginx-worker'\n"
                                "echo 'sshd /usr/sbin/sshd -D'\n";
  std::filesystem::permissions(bin + "/systemctl", std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  std::filesystem::permissions(bin + "/ps", std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  auto services = GetLinuxServices(ssh_, ConnTo(linux_()));
  std::filesystem::remove_all(bin);
  ASSERT_TRUE(services) << errorOf(services);
  EXPECT_EQ(*services, (std::map<std::string, std::string>{
                           {"cron", ""}, {"nginx", "/usr/sbin/nginx"}, {"sshd", "/usr/sbin/sshd"}}));
}

TEST_F(InventoryOverSsh, NoSearchPathLeftRunsNothing) {
  const size_t before = ReadLines(windows_().dir() + "/commands.log").size();
  auto certs = GetLinuxCertificatesFromPaths(ssh_, ConnTo(windows_()), {"/etc", "/opt/", "rel/path", ""});
  ASSERT_TRUE(certs) << errorOf(certs);
  EXPECT_TRUE(certs->empty());
  EXPECT_EQ(ReadLines(windows_().dir() + "/commands.log").size(), before);
}

// The throwaway accounts scripts/test makes as root.
TEST(InventoryMachineAccounts, TheMachinesPasswdAndGroupThroughSsh) {
  auto [idOut, idRc] = RunCommand(
      "id morvelin-inv-alice && id morvelin-inv-nologin && id morvelin-inv-srv && getent group morvelin-inv-mixed");
  if (idRc != 0) MORVELIN_SKIP_UNLESS_CI("the throwaway accounts of scripts/test are missing: " + idOut);
  Sshd& host = importer::testing::plainHost();
  if (!host.error.empty()) MORVELIN_SKIP_UNLESS_CI(host.error);
  KnownHostsHome home;
  home.Record(host);
  RunSSHCommand ssh;
  auto users = GetLocalUsersThroughSSHBasedOS(ssh, ConnTo(host), false, {});
  ASSERT_TRUE(users) << errorOf(users);
  auto has = [&](const std::string& n) { return std::find(users->begin(), users->end(), n) != users->end(); };
  EXPECT_TRUE(has("root"));
  EXPECT_TRUE(has("morvelin-inv-alice"));
  EXPECT_FALSE(has("morvelin-inv-nologin"));
  EXPECT_FALSE(has("morvelin-inv-srv"));
  for (const char* group : {"morvelin-inv-group", "morvelin-inv-mixed"}) {
    auto members = GetLocalGroupUsersMemberFromLinuxServerWithSSH(ssh, ConnTo(host), {}, {group});
    ASSERT_TRUE(members) << errorOf(members);
    EXPECT_EQ(*members, std::vector<std::string>{"morvelin-inv-alice"}) << group;
  }
}

TEST(InventoryPaths, LinuxFilter) {
  std::vector<std::string> sixty;
  for (int i = 0; i < 60; i++) sixty.push_back("/srv/certs/" + std::to_string(i));
  auto kept = filterAbsoluteFindPaths(sixty);
  EXPECT_EQ(kept, std::vector<std::string>(sixty.begin(), sixty.begin() + 50));
  EXPECT_EQ(filterAbsoluteFindPaths({"/etc/", "/opt", "/ETC", "/var//", "etc/ssl", "", "  /srv/a  ", "/srv/a",
                                     "/srv/b\nrm -rf /", std::string("/srv/c\0d", 8), "/etc/ssl"}),
            (std::vector<std::string>{"/srv/a", "/etc/ssl"}));
}

TEST(InventoryPaths, WindowsFilter) {
  EXPECT_EQ(filterAbsoluteWindowsPaths({"C:\\", "D:/", "C:\\Program Files\\", "c:\\users", "C:\\Tools\\OpenSSL\\bin",
                                        "C:\\ProgramData\\chocolatey\\lib", "relative\\certs",
                                        "\\\\fileserver\\share\\certs", "Cert:\\LocalMachine\\My",
                                        "E:\\certs", " E:\\certs ", "E:\\certs\r\nx"}),
            (std::vector<std::string>{"\\\\fileserver\\share\\certs", "Cert:\\LocalMachine\\My", "E:\\certs"}));
  std::vector<std::string> sixty;
  for (int i = 0; i < 60; i++) sixty.push_back("E:\\certs\\" + std::to_string(i));
  EXPECT_EQ(filterAbsoluteWindowsPaths(sixty).size(), 50u);
  struct {
    std::string path;
    bool abs;
  } cases[] = {{"C:\\x", true},   {"c:/x", true},       {"1:\\x", false},     {"\\\\srv\\x", true},
               {"HKLM:\\SOFTWARE", true}, {"C:", false}, {"x\\y", false},    {"a1:\\x", false}};
  for (const auto& c : cases) EXPECT_EQ(isAbsoluteWindowsPath(c.path), c.abs) << c.path;
}

TEST(InventoryPaths, ShellQuoting) {
  EXPECT_EQ(ShellQuote("/a b/c"), "'/a b/c'");
  EXPECT_EQ(ShellQuote("/it's"), "'/it'\\''s'");
  EXPECT_EQ(ShellQuote("$(rm -rf /)"), "'$(rm -rf /)'");
}

TEST(InventoryStartNames, DomainUserAgainstAServiceStartName) {
  struct {
    std::string startName;
    bool want;
  } cases[] = {
      {"u@d", true},        {"DOMAIN\\u", true},   {".\\u", false},          {"u", false},
      {"DOMAIN\\u_adm", false}, {"DOMAIN\\U", false}, {"A\\B\\u", true},     {"u@other", false},
      {"DOMAIN\\xu", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDomainUserEqualToServiceStartName(c.startName, "u", "d"), c.want) << c.startName;
}

class InventoryOverWinrm : public ::testing::Test {
 protected:
  WinrmConn conn() { return {.Runner = &winrm_, .Address = "10.0.0.5:5986", .User = "adm", .Password = "pw", .UseTLS = true}; }
  void replay(std::string out) {
    winrm_.reply = [out](const WinrmCall&) -> Result<std::string> { return out; };
  }
  ReplayWinrm winrm_;
};

TEST_F(InventoryOverWinrm, UserListings) {
  struct {
    std::string name, output;
    std::vector<std::string> want;
  } cases[] = {
      {"one user is an object", "{\"Name\":\"alice\"}", {"alice"}},
      {"an array, the ignored one left out", "[{\"Name\":\"a\"},{\"Name\":\"skip\"},{\"Name\":\"b\"},{\"Name\":\"a\"}]",
       {"a", "b"}},
      {"nothing printed", "", {}},
  };
  for (const auto& c : cases) {
    replay(c.output);
    auto users = GetLocalUsersFromWindowsServerWithWinrm(conn(), {{"skip", true}});
    ASSERT_TRUE(users) << c.name << ": " << errorOf(users);
    EXPECT_EQ(sorted(*users), c.want) << c.name;
  }
  auto calls = winrm_.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].kind, "powershell");
  EXPECT_EQ(calls[0].command, "powershell -command \"get-localuser | ConvertTo-Json\"");
  EXPECT_EQ(calls[0].host, "10.0.0.5:5986");
  EXPECT_TRUE(calls[0].useTLS);
}

TEST_F(InventoryOverWinrm, GroupNamesArriveInsideTheScriptUnchanged) {
  replay("[{\"Name\":\"svc\"}]");
  auto users = GetLocalGroupUsersMemberFromWindowsServerWithWinrm(conn(), {}, {"O'Brien", "say \"hi\""});
  ASSERT_TRUE(users) << errorOf(users);
  const std::string script = winrm_.Calls().at(0).command;
  EXPECT_TRUE(script.starts_with("$groups = @('O''Brien', 'say \"hi\"'); ")) << script;
  EXPECT_NE(script.find("$_.ObjectClass -eq 'User' -and $_.PrincipalSource -eq 'Local'"), std::string::npos);
  EXPECT_NE(script.find("-replace '^[^\\\\]+\\\\', ''"), std::string::npos) << script;
}

TEST_F(InventoryOverWinrm, ServicesAndPools) {
  replay("{\"Name\":\"AppSvc\",\"StartName\":\"CORP\\\\svc\"}");
  auto one = GetWindowsServicesFromWindowsServerWithWinrm(conn());
  ASSERT_TRUE(one) << errorOf(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].StartName, "CORP\\svc");
  auto call = winrm_.Calls().back();
  EXPECT_EQ(call.kind, "cmd");
  EXPECT_TRUE(call.command.starts_with("powershell.exe -command \"  $services = Get-WmiObject Win32_Service")) << call.command;
  EXPECT_EQ(call.command.find('\n'), std::string::npos);

  replay("services not found\r\n");
  auto none = GetAllWindowsServicesFromWindowsServerWithWinrm(conn());
  ASSERT_TRUE(none) << errorOf(none);
  EXPECT_TRUE(none->empty());

  replay("[{\"Name\":\"DefaultAppPool\",\"StartName\":\"\"},{\"Name\":\"Shop\",\"StartName\":\"CORP\\\\web\"}]");
  auto pools = GetIISAppPoolsFromWindowsServerWithWinrm(conn());
  ASSERT_TRUE(pools) << errorOf(pools);
  ASSERT_EQ(pools->size(), 2u);
  EXPECT_EQ((*pools)[0].Name, "__IIS__|DefaultAppPool");
  EXPECT_EQ((*pools)[1].Name, "__IIS__|Shop");
  EXPECT_EQ(winrm_.Calls().back().command.find('\n'), std::string::npos);

  for (const char* marker : {"apppools not found", "apppools not found via appcmd.exe",
                             "apppools not found via WebAdministration module"}) {
    replay(marker);
    auto p = GetIISAppPoolsFromWindowsServerWithWinrm(conn());
    ASSERT_TRUE(p) << marker;
    EXPECT_TRUE(p->empty()) << marker;
  }
  replay("");
  auto empty = GetWindowsServicesFromWindowsServerWithWinrm(conn());
  ASSERT_FALSE(empty);
  EXPECT_TRUE(errorOf(empty).starts_with("failed to parse get windows services output from server: 10.0.0.5:5986, error: "))
      << errorOf(empty);

  winrm_.reply = [](const WinrmCall&) -> Result<std::string> { return Fail("http 401"); };
  auto failed = GetIISAppPoolsFromWindowsServerWithWinrm(conn());
  EXPECT_EQ(errorOf(failed), "failed to run command to get IIS app pools on server: 10.0.0.5:5986, Error: http 401");
}

TEST_F(InventoryOverWinrm, InstallingOpenSsh) {
  struct {
    std::string name, output;
    std::optional<bool> already;
    std::string err;
  } cases[] = {
      {"already running", "sshd service already running \n", true, ""},
      {"task created, polled, running",
       "Schedule Task Created successfully \nTask State: Running \nTask State: Ready \nsshd service running \n", false,
       ""},
      {"start failed", "Schedule Task Created successfully \nfailed to start sshd service \n", std::nullopt,
       "failed to start sshd service"},
      {"start-up type failed", "Schedule Task Created successfully \nfailed to set sshd service automatic startup \n",
       std::nullopt, "failed to set sshd service automatic startup"},
      {"task not created", "failed to create Scheduled Task to install sshd service \n", std::nullopt,
       "failed to create Scheduled Task to install sshd service"},
      {"unknown output", "hmm", std::nullopt, "sshd installation failed, commandOutput: hmm"},
  };
  for (const auto& c : cases) {
    replay(c.output);
    auto r = TryInstallSSHOnServer(conn());
    if (c.already) {
      ASSERT_TRUE(r) << c.name << ": " << errorOf(r);
      EXPECT_EQ(*r, *c.already) << c.name;
    } else {
      EXPECT_EQ(errorOf(r), c.err) << c.name;
    }
  }
  const std::string script = winrm_.Calls().back().command;
  EXPECT_EQ(script, installSshdScript());
  for (const char* marker : {"Write-Host \"sshd service already running\" `n",
                             "Write-Host \"failed to create Scheduled Task to install sshd service\" `n",
                             "Write-Host \"Schedule Task Created successfully\" `n", "Write-Host \"Task State: ",
                             "Write-Host \"failed to start sshd service\" `n",
                             "Write-Host \"failed to set sshd service automatic startup\" `n",
                             "Write-Host \"sshd service running\" `n", "'NT AUTHORITY\\SYSTEM' -RunLevel Highest",
                             "-Argument 'Add-WindowsCapability -Online -Name OpenSSH.Server~~~~0.0.1.0'"}) {
    EXPECT_NE(script.find(marker), std::string::npos) << marker;
  }
  winrm_.reply = [](const WinrmCall&) -> Result<std::string> { return Fail("dial tcp: refused"); };
  EXPECT_EQ(errorOf(TryInstallSSHOnServer(conn())),
            "failed to run command on host: 10.0.0.5:5986, Error : dial tcp: refused\n");
}

TEST_F(InventoryOverWinrm, RemovingOpenSsh) {
  struct {
    std::string output, err;
  } cases[] = {
      {"try to stop sshd service \nOpenSSH feature removed \nsshd service removed successfully \nOpenSSH removed "
       "successfully \n",
       ""},
      {"failed to stopp sshd \nsshd service still exist \n", "failed to stopp sshd"},
      {"failed to remove OpenSSH \nsshd service still exist \nOpenSSH is still installed \n",
       "failed to remove OpenSSH"},
      {"sshd service still exist \nOpenSSH removed successfully \n", "sshd service still running"},
      {"sshd service removed successfully \nOpenSSH is still installed \n", "OpenSSH is still installed"},
      {"??", "sshd uninstallation failed, commandOutput: ??"},
  };
  for (const auto& c : cases) {
    replay(c.output);
    auto r = UninstallSSHFromServer(conn());
    EXPECT_EQ(errorOf(r), c.err) << c.output;
  }
  EXPECT_EQ(winrm_.Calls().back().command, uninstallSshdScript());
}

TEST_F(InventoryOverWinrm, CertificatesUnderPaths) {
  EXPECT_TRUE(GetWindowsCertificatesFromPaths(conn(), {"C:\\", "relative"})->empty());
  EXPECT_TRUE(winrm_.Calls().empty());
  replay("{\"Thumbprint\":\"AB\",\"Subject\":\"CN=web\",\"HasPrivateKey\":true,\"PEM\":\"MIIB\","
         "\"StorePath\":\"E:\\\\certs\\\\web.pfx\",\"SignatureAlgorithm\":\"sha256RSA\"}");
  auto one = GetWindowsCertificatesFromPaths(conn(), {"E:\\certs", "E:\\it's"});
  ASSERT_TRUE(one) << errorOf(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].StorePath, "E:\\certs\\web.pfx");
  EXPECT_EQ((*one)[0].SignatureAlg, "sha256RSA");
  EXPECT_TRUE((*one)[0].HasPrivateKey);
  EXPECT_TRUE(winrm_.Calls().back().command.starts_with("$paths = @('E:\\certs','E:\\it''s')\n"))
      << winrm_.Calls().back().command;
  replay("certificates not found\r\n");
  EXPECT_TRUE(GetWindowsCertificatesFromPaths(conn(), {"E:\\certs"})->empty());
  replay("[1,2");
  EXPECT_TRUE(errorOf(GetWindowsCertificatesFromPaths(conn(), {"E:\\certs"})).starts_with(
      "failed to parse Windows file certificates: "));
}

}  // namespace
}  // namespace morvelin::importer::common
