#include "importers/active_directory/host_discovery.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "importers/testing/hosts_testing.h"
#include "importers/testing/runner_testing.h"

namespace morvelin::importer::active_directory {
namespace {

using importer::testing::RecordingLog;
using importer::testing::ReplayWinrm;
using importer::testing::WinrmCall;

// The directory's computer listing, as given.
class Computers final : public remote::ldap::LdapManager {
 public:
  std::vector<remote::ldap::Computer> computers;
  std::optional<Error> failure;
  Result<void> CheckConnectivity(const remote::ldap::Config&) override { return {}; }
  Result<std::map<std::string, remote::ldap::AttributeSchema>> GetAttributesSchema(
      const remote::ldap::Config&, const std::vector<std::string>&) override {
    return Fail("not used");
  }
  Result<remote::ldap::User> GetUser(const remote::ldap::Config&, const std::string&) override {
    return Fail("not used");
  }
  Result<std::vector<remote::ldap::Computer>> ListComputers(const remote::ldap::Config&,
                                                            const std::string&) override {
    if (failure) return Fail(*failure);
    return computers;
  }
  Result<std::vector<remote::ldap::User>> ListUsersAD(const remote::ldap::Config&, const std::string&,
                                                      const std::vector<std::string>&) override {
    return Fail("not used");
  }
  Result<std::vector<remote::ldap::User>> ListUsersGroupMembers(const remote::ldap::Config&, const std::string&,
                                                                const std::string&,
                                                                const std::vector<std::string>&) override {
    return Fail("not used");
  }
};

// Hosts over SSH: the hosts named in `refused` do not answer; every other
// host answers the user listing from `passwd` (or the Windows listing from
// `windowsUsers`) and the service listings from `services`.
class ScriptedSsh final : public common::SshCommand {
 public:
  std::set<std::string> refused;
  std::string passwd = "root:x:0:0:root:/root:/bin/bash\nsvc:x:1000:1000::/home/svc:/bin/bash\n";
  std::string windowsUsers = R"([{"Name":"Administrator","Enabled":true},{"Name":"svc","Enabled":true}])";
  std::string services = R"([{"Name":"Spooler","StartName":".\\svc"}])";
  Result<std::string> GetOperatingSystemType(const common::SSHConn&) override { return std::string("Linux"); }
  Result<std::string> RunCommandWithSSH(const common::SSHConn& c, const std::string& command) override {
    note(c);
    if (command == "cat /etc/passwd") return passwd;
    if (command.find("get-localuser") != std::string::npos) return windowsUsers;
    if (command.find("Win32_Service") != std::string::npos) return services;
    return std::string();
  }
  Result<void> ValidateSSHConnection(const common::SSHConn& c) override {
    note(c);
    if (refused.contains(c.Host)) return Fail("dial tcp {}:{}: connect: connection refused", c.Host, c.Port);
    return {};
  }
  std::set<std::thread::id> threads() {
    std::lock_guard lock(mu_);
    return threads_;
  }
  std::vector<common::SSHConn> conns() {
    std::lock_guard lock(mu_);
    return conns_;
  }

 private:
  void note(const common::SSHConn& c) {
    std::lock_guard lock(mu_);
    threads_.insert(std::this_thread::get_id());
    conns_.push_back(c);
  }
  std::mutex mu_;
  std::set<std::thread::id> threads_;
  std::vector<common::SSHConn> conns_;
};

remote::ldap::Computer computer(const std::string& cn, const std::string& host, const std::string& os) {
  remote::ldap::Computer c{.DN = "CN=" + cn + ",OU=Servers,DC=corp,DC=com", .Attributes = {}};
  if (!host.empty()) c.Attributes["dNSHostName"] = host;
  if (!os.empty()) c.Attributes["operatingSystem"] = os;
  return c;
}

class HostDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    f.DomainName = "corp.com";
    f.ComputerBaseDN = "DC=corp,DC=com";
    f.AdminUser = "binder";
    f.AdminPassword = "Bind-Secret-1";
    f.adminNetBIOSDomain = "CORP";
    f.DomainServerTargetsPathTemplate = "/AD/{{OU}}/{{COMPUTER_NAME}}";
    f.LocalUsersRotatedSecretsPathTemplate = "/AD/{{COMPUTER_NAME}}/{{USERNAME}}";
    f.DiscoveryTypes = {"computers", "local_users"};
    f.SSH = &ssh;
    f.Winrm = &winrm;
    winrm.reply = [this](const WinrmCall& c) -> Result<std::string> { return winrmReply(c); };
  }
  void validate() { ASSERT_TRUE(validateInputs(f)); }
  Result<std::string> winrmReply(const WinrmCall& c) {
    if (c.command.find("get-localuser") != std::string::npos) return std::string(R"({"Name":"svc","Enabled":true})");
    if (c.command.find("Win32_Service") != std::string::npos) return std::string(R"({"Name":"Backup","StartName":"CORP\\svc"})");
    if (c.command.find("AppPools") != std::string::npos) return std::string(R"([{"Name":"Shop","StartName":"CORP\\svc"},{"Name":"Api","StartName":".\\svc"}])");
    if (c.command.find("Stop-Service -Name sshd") != std::string::npos) return std::string("sshd service removed successfully\nOpenSSH removed successfully\n");
    if (c.command.find("Get-Service -Name sshd") != std::string::npos) return install;
    return std::string();
  }
  std::vector<Target> run(std::vector<remote::ldap::Computer> list) {
    directory.computers = std::move(list);
    Queue<Target> q(1000);
    int lowered = 0;
    got = discoverComputersLocalUsersAndServices(directory, {}, f, &log, [&] { lowered++; }, q,
                                                 http_ex::CancelContext::Background(), "corp-ldap");
    EXPECT_EQ(lowered, 1);
    q.Close();
    std::vector<Target> out;
    for (auto r = q.Receive(); r.value; r = q.Receive()) out.push_back(std::move(*r.value));
    std::sort(out.begin(), out.end(), [](const Target& a, const Target& b) { return a.Name < b.Name; });
    return out;
  }

  ADFetcher f;
  ScriptedSsh ssh;
  ReplayWinrm winrm;
  Computers directory;
  RecordingLog log;
  std::string install = "sshd service running";
  std::optional<HostServices> got;
};

TEST_F(HostDiscovery, TwentyFiveComputersOverTenWorkers) {
  validate();
  std::vector<remote::ldap::Computer> list;
  for (int i = 0; i < 25; i++) list.push_back(computer(fmt::format("L{}", i), fmt::format("l{:02}.corp.com", i), "Linux"));
  auto targets = run(list);
  ASSERT_EQ(targets.size(), 25u);
  EXPECT_EQ(targets[0].Name, "/AD/Servers/l00.corp.com");
  EXPECT_EQ(targets[0].LocalUsersRotatedSecrets.size(), 2u);
  EXPECT_FALSE(targets[0].OnFailureFunc) << "SSH worked: nothing to remove";
  EXPECT_LE(ssh.threads().size(), 10u);
  EXPECT_FALSE(ssh.threads().contains(std::this_thread::get_id()));
  // SSH logs on as user@domain with the bind password; WinRM was not needed.
  EXPECT_EQ(ssh.conns()[0].User, "binder@corp.com");
  EXPECT_EQ(ssh.conns()[0].Password, "Bind-Secret-1");
  EXPECT_EQ(ssh.conns()[0].Port, "22");
  EXPECT_TRUE(winrm.Calls().empty());
  ASSERT_TRUE(got);
}

TEST_F(HostDiscovery, ComputersWithoutHostOrOsAndFilteredOnes) {
  f.OsFilter = "Linux*";
  validate();
  auto targets = run({computer("A", "", "Linux"), computer("B", "b.corp.com", ""), computer("C", "c.corp.com", "Windows 10"),
                      computer("D", "d.corp.com", "Linux")});
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].Name, "/AD/Servers/d.corp.com");
  EXPECT_EQ(ssh.conns().size(), 2u) << "only d was contacted (check and listing)";
}

TEST_F(HostDiscovery, WindowsTargetsSkipLinuxHosts) {
  f.TargetsType = "windows";
  f.WinrmOverHttp = true;
  validate();
  auto targets = run({computer("L", "l.corp.com", "Linux"), computer("W", "w.corp.com", "Windows Server 2019")});
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].Name, "/AD/Servers/w.corp.com");
  ASSERT_TRUE(targets[0].WindowsDetails);
  EXPECT_FALSE(targets[0].WindowsDetails->UseTLS);
  ASSERT_EQ(targets[0].LocalUsersRotatedSecrets.size(), 1u);
  EXPECT_EQ(targets[1].Name, "l.corp.com");
  EXPECT_TRUE(targets[1].SkippedImport);
  EXPECT_NE(log.Joined().find("INFO Skipping on server: l.corp.com with non-windows os: Linux"), std::string::npos)
      << log.Joined();
  for (const auto& c : winrm.Calls()) {
    EXPECT_EQ(c.host, "w.corp.com:5986");
    EXPECT_EQ(c.user, "CORP\\binder");
    EXPECT_FALSE(c.useTLS);
  }

  // With only services asked for, a Linux host gives nothing at all.
  f.DiscoveryTypes = {"domain_users"};
  f.DiscoverServices = true;
  EXPECT_TRUE(run({computer("L", "l.corp.com", "Linux")}).empty());
}

TEST_F(HostDiscovery, AWindowsHostRefusingSshGetsOpenSshInstalled) {
  f.DiscoverServices = true;
  f.DiscoverIISApps = true;
  validate();
  ssh.refused = {"w.corp.com"};
  auto targets = run({computer("W", "w.corp.com", "Windows Server 2019")});
  ASSERT_EQ(targets.size(), 1u);
  const Target& t = targets[0];
  EXPECT_EQ(std::string_view(t.TargetType), "ssh");
  ASSERT_EQ(t.LocalUsersRotatedSecrets.size(), 1u);
  const auto& svc = t.LocalUsersRotatedSecrets[0];
  EXPECT_EQ(svc.Name, "/AD/w.corp.com/svc");
  ASSERT_EQ(svc.RotatedSecretDetails.IISApps.size(), 1u) << ".\\svc runs the Api pool";
  EXPECT_EQ(svc.RotatedSecretDetails.IISApps[0].Name, "Api");
  EXPECT_FALSE(svc.RotatedSecretDetails.AutoRotate);
  EXPECT_NE(log.Joined().find("INFO OpenSSH.Server installed successfully on server: w.corp.com:5986"),
            std::string::npos)
      << log.Joined();

  // The services found are kept per host; the domain user svc gets the
  // service and the pool run as CORP\svc, not the .\svc one.
  ASSERT_TRUE(got);
  auto domain = getDomainUserServices(f, "svc", *got);
  ASSERT_EQ(domain.size(), 2u);
  EXPECT_EQ(domain[0].Name, "Backup");
  EXPECT_EQ(domain[1].Name, "Shop");
  EXPECT_TRUE(domain[1].Attributes && domain[1].Attributes->IISAppPool);

  // The failure callback removes the installation over the same connection.
  ASSERT_TRUE(t.OnFailureFunc);
  const size_t before = winrm.Calls().size();
  ASSERT_TRUE(t.OnFailureFunc(t));
  auto calls = winrm.Calls();
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back().command, common::uninstallSshdScript());
  EXPECT_EQ(calls.back().host, "w.corp.com:5986");
  EXPECT_EQ(calls.back().user, "CORP\\binder");
  EXPECT_EQ(calls.back().password, "Bind-Secret-1");
  EXPECT_TRUE(calls.back().useTLS);

  // sshd already ran: nothing to remove on failure.
  install = "sshd service already running";
  targets = run({computer("W", "w.corp.com", "Windows Server 2019")});
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_FALSE(targets[0].OnFailureFunc);
}

TEST_F(HostDiscovery, FailedHostsGetAFailedMarker) {
  validate();
  ssh.refused = {"l.corp.com", "w.corp.com"};
  install = "garbage";
  auto targets = run({computer("L", "l.corp.com", "Ubuntu"), computer("W", "w.corp.com", "Windows Server 2019")});
  ASSERT_EQ(targets.size(), 2u);
  for (const auto& t : targets) {
    EXPECT_TRUE(t.FailedToImport) << t.Name;
    EXPECT_FALSE(t.SshDetails) << "a marker carries only its name";
  }
  const std::string lines = log.Joined();
  EXPECT_NE(lines.find("ERROR Failed to establish SSH connection to server: l.corp.com, os: Ubuntu, Error: dial tcp "
                       "l.corp.com:22: connect: connection refused"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("ERROR failed to install OpenSSH.Server on server: w.corp.com:5986, Error: sshd installation "
                       "failed, commandOutput: garbage"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("INFO Successfully revert OpenSSH.Server installation on server: w.corp.com:5986"),
            std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("Bind-Secret-1"), std::string::npos) << "the password never reaches the log";
}

TEST_F(HostDiscovery, ADirectoryFailureGivesNoMap) {
  validate();
  directory.failure = Error("LDAP Result Code 32 \"No Such Object\"");
  EXPECT_TRUE(run({}).empty());
  EXPECT_FALSE(got);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"ERROR Error Occurred while trying to get Computer Accounts, Error: "
                                                  "LDAP Result Code 32 \"No Such Object\""});
}

TEST_F(HostDiscovery, OnlyLocalUsersAndNoneFound) {
  f.DiscoveryTypes = {"local_users"};
  validate();
  ssh.passwd = "daemon:x:1:1::/usr/sbin:/usr/sbin/nologin\n";
  EXPECT_TRUE(run({computer("L", "l.corp.com", "Linux")}).empty());
}

}  // namespace
}  // namespace morvelin::importer::active_directory
