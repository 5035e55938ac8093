#include "gateway/kvt/remote_host.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "core/testing/skip.h"
#include "core/testing/thread_count.h"
#include "infra/routines/routines.h"
#include "remote/ldap/slapd_testing.h"

namespace morvelin::kvt {
namespace {

const std::string kClient = "target query client input: ";
const auto ctx = http_ex::CancelContext::Background();

RemoteHostInput sshInput(const std::string& secret) {
  RemoteHostInput in;
  in.TargetType = "ssh";
  in.SecretValue = secret;
  types::SSHTargetDetails d;
  d.HostName = "web1.corp";
  d.HostPort = "22";
  d.AdminName = "admin";
  in.TargetDetails.Value.emplace();
  in.TargetDetails.Value->SSHTargetDetails = d;
  return in;
}

RemoteHostInput windowsInput(const std::string& secret, const std::string& port, bool tls) {
  RemoteHostInput in;
  in.TargetType = "windows";
  in.SecretValue = secret;
  types::WindowsTargetDetails d;
  d.Hostname = "win1.corp";
  d.Port = port;
  d.UseTLS = tls;
  d.Username = "target-admin";
  d.Password = "target-password";
  d.Certificate = "-----BEGIN CERTIFICATE-----";
  in.TargetDetails.Value.emplace();
  in.TargetDetails.Value->WindowsTargetDetails = d;
  return in;
}

TEST(RemoteHostResolve, SSHTarget) {
  auto host = ResolveRemoteHost(ctx, sshInput(R"({"password":"pw"})"));
  ASSERT_TRUE(host.has_value()) << host.error().Message();
  EXPECT_EQ(host->Protocol, "ssh");
  EXPECT_EQ(host->Host, "web1.corp");
  EXPECT_EQ(host->Port, "22");
  EXPECT_EQ(host->Username, "admin");  // the target's user name when the secret has none
  EXPECT_EQ(host->Password, "pw");
  EXPECT_TRUE(host->PrivateKey.empty());
  EXPECT_FALSE(host->CertSigner.has_value());

  RemoteHostInput in = sshInput(R"({"user":"deploy","private_key":"PEM"})");
  in.WindowsOverSSH = true;
  in.Call.HostKeyFingerprint = "SHA256:abc";
  auto keyed = ResolveRemoteHost(ctx, in);
  ASSERT_TRUE(keyed.has_value()) << keyed.error().Message();
  EXPECT_EQ(keyed->Username, "deploy");
  EXPECT_EQ(keyed->PrivateKey, "PEM");
  EXPECT_TRUE(keyed->WindowsOverSSH);
  EXPECT_EQ(keyed->HostKeyFingerprint, "SHA256:abc");
}

TEST(RemoteHostResolve, LinkedHostCredentialsWin) {
  RemoteHostInput in = sshInput(R"({"user":"deploy","password":"secret-pw"})");
  in.Linked = true;
  types::RotatedSecretValue rotated, own;
  own.PrivateKey = "LINKED-PEM";  // no password of its own
  rotated.LinkedHosts["db1.corp:2222"] = own;
  in.RotatedValue = rotated;
  auto host = ResolveRemoteHost(ctx, in);
  ASSERT_TRUE(host.has_value()) << host.error().Message();
  EXPECT_EQ(host->Host, "db1.corp");
  EXPECT_EQ(host->Port, "2222");
  EXPECT_EQ(host->Username, "deploy");  // the linked value has no user of its own
  EXPECT_EQ(host->PrivateKey, "LINKED-PEM");
  EXPECT_TRUE(host->Password.empty());

  // The linked target's host names come after the linked hosts and carry
  // no credentials: the secret's apply.
  in.RotatedValue.reset();
  in.LinkedTargetHosts = {"app1.corp"};
  auto named = ResolveRemoteHost(ctx, in);
  ASSERT_TRUE(named.has_value()) << named.error().Message();
  EXPECT_EQ(named->Host, "app1.corp");
  EXPECT_EQ(named->Port, "22");  // the target's port
  EXPECT_EQ(named->Password, "secret-pw");
}

TEST(RemoteHostResolve, WindowsTarget) {
  struct Case {
    std::string port;
    bool tls;
    std::string wantPort;
  };
  for (const Case& c : {Case{"", true, "5986"}, Case{"", false, "5985"}, Case{"6000", false, "6000"}}) {
    auto host = ResolveRemoteHost(ctx, windowsInput(R"({"user":"ops","password":"pw"})", c.port, c.tls));
    ASSERT_TRUE(host.has_value()) << host.error().Message();
    EXPECT_EQ(host->Protocol, "winrm");
    EXPECT_EQ(host->Port, c.wantPort);
    EXPECT_EQ(host->UseTLS, c.tls);
    EXPECT_EQ(host->Username, "ops");  // never the target's own login
    EXPECT_EQ(host->Password, "pw");
    EXPECT_EQ(host->Shell, "powershell");
    EXPECT_EQ(host->CACertPEM, "-----BEGIN CERTIFICATE-----");
  }
  RemoteHostInput cmd = windowsInput(R"({"user":"ops","password":"pw"})", "", false);
  cmd.Call.Shell = "cmd";
  auto withShell = ResolveRemoteHost(ctx, cmd);
  ASSERT_TRUE(withShell.has_value());
  EXPECT_EQ(withShell->Shell, "cmd");
}

TEST(RemoteHostResolve, Refusals) {
  struct Case {
    std::string label;
    RemoteHostInput in;
    std::string want;
  };
  RemoteHostInput remoteUser = sshInput(R"({"password":"pw"})");
  remoteUser.Call.RemoteUser = "root";
  remoteUser.TargetDetails = {};  // refused before the target is looked at
  RemoteHostInput sshShell = sshInput(R"({"password":"pw"})");
  sshShell.Call.Shell = "cmd";
  RemoteHostInput sshCmdCwd = sshInput(R"({"password":"pw"})");
  sshCmdCwd.WindowsOverSSH = true;
  sshCmdCwd.Call.Cwd = "C:\\work";
  RemoteHostInput winFp = windowsInput(R"({"user":"ops","password":"pw"})", "", true);
  winFp.Call.HostKeyFingerprint = "SHA256:abc";
  RemoteHostInput noUser = sshInput(R"({"password":"pw"})");
  noUser.TargetDetails.Value->SSHTargetDetails->AdminName = "";
  RemoteHostInput noSshDetails = sshInput("{}");
  noSshDetails.TargetDetails.Value->SSHTargetDetails.reset();
  RemoteHostInput noPort = sshInput("{}");
  noPort.TargetDetails.Value->SSHTargetDetails->HostPort = "";
  RemoteHostInput noHostname = windowsInput("{}", "", false);
  noHostname.TargetDetails.Value->WindowsTargetDetails->Hostname = "";
  RemoteHostInput mysql = sshInput("{}");
  mysql.TargetType = "mysql";
  const Case cases[] = {
      {"remote_user", remoteUser, kClient + "remote_user applies to SSH certificate issuers only"},
      {"ssh shell", sshShell, kClient + "shell applies to WinRM items only"},
      {"cmd cwd", sshCmdCwd, kClient + "cwd is not supported on this host: its SSH shell is cmd"},
      {"winrm fingerprint", winFp, kClient + "host_key_fingerprint applies to SSH items only"},
      {"ssh no user", noUser, kClient + "secret carries no username"},
      {"ssh no secret", sshInput(R"({"user":"a"})"),
       kClient + "secret carries neither a password nor a private key for this host"},
      {"ssh bad secret", sshInput("not json"),
       "failed to parse secret credentials: invalid character 'o' in literal null (expecting 'u')"},
      {"ssh details", noSshDetails, "target does not contain ssh details"},
      {"ssh port", noPort, "ssh target has no host or port"},
      {"windows no user", windowsInput(R"({"password":"pw"})", "", false), kClient + "secret carries no username"},
      {"windows no password", windowsInput(R"({"user":"ops"})", "", false),
       kClient + "secret carries no password for this host"},
      {"windows port", windowsInput(R"({"user":"ops","password":"pw"})", "59a5", false),
       "windows target port \"59a5\" is not a number"},
      {"windows hostname", noHostname, "windows target has no hostname"},
      {"other type", mysql, kClient + "target type mysql is not a remote command target"},
  };
  for (const Case& c : cases) {
    auto host = ResolveRemoteHost(ctx, c.in);
    ASSERT_FALSE(host.has_value()) << c.label;
    EXPECT_EQ(host.error().Message(), c.want) << c.label;
  }
}

TEST(RemoteHostResolve, ProducerHost) {
  RemoteHostInput in = sshInput("");
  in.LinkedTargetHosts = {"fe80--1.corp:2200"};
  in.Call.Host = "fe80--1.corp";
  auto chosen = ProducerHost(ctx, in);
  ASSERT_TRUE(chosen.has_value()) << chosen.error().Message();
  EXPECT_EQ(chosen->entry, "fe80--1.corp:2200");
  EXPECT_EQ(chosen->address, "fe80--1.corp:2200");

  in.Call.Host = "";
  in.LinkedTargetHosts.clear();
  auto own = ProducerHost(ctx, in);
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->entry, "");
  EXPECT_EQ(own->address, "web1.corp:22");

  RemoteHostInput win = windowsInput("", "", true);
  auto w = ProducerHost(ctx, win);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->address, "win1.corp:5986");

  in.TargetType = "ldap";
  auto refused = ProducerHost(ctx, in);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), kClient + "target type ldap does not create users on a host");
}

TEST(RemoteHostTexts, SessionRecordAndPromptContext) {
  RemoteHost host;
  host.Host = "10.0.0.5";
  host.Port = "22";
  host.Username = "ops";
  RemoteCall call;
  call.Cwd = "/srv";
  EXPECT_EQ(host.SessionRecord(call, "ls -la"), "[10.0.0.5:22 cwd=/srv] ls -la");
  call.Shell = "cmd";
  EXPECT_EQ(host.SessionRecord(call, "dir"), "[10.0.0.5:22 shell=cmd cwd=/srv] dir");
  host.Host = "fe80::1";
  EXPECT_EQ(host.SessionRecord(RemoteCall{}, "uptime"), "[[fe80::1]:22] uptime");

  EXPECT_EQ(host.PromptContext(""), "Remote host: fe80::1:22 (login user: ops)");
  host.Host = "web1\n<evil>";
  host.Username = "ops\r";
  EXPECT_EQ(host.PromptContext("/srv/a\tb"),
            "Remote host: web1  evil :22 (login user: ops )\nWorking directory: /srv/a b");
}

// ---- Active Directory ----

RemoteHostInput ldapInput(const std::string& user, const std::string& bindDn, const std::string& url) {
  RemoteHostInput in;
  in.TargetType = "ldap";
  in.SecretValue = R"({"user":")" + user + R"(","password":"pw"})";
  in.TVXHosts = {"dc1.corp.com"};
  types::LdapTargetDetails d;
  d.ImplementationType = "ActiveDirectory";
  d.BindDn = bindDn;
  d.BindPass = "adminpw-Lv8Kq2Dy6J";
  d.Url = url;
  in.TargetDetails.Value.emplace();
  in.TargetDetails.Value->LdapTargetDetails = d;
  return in;
}

// A directory client whose user look-up answers only when released, and
// that says when its look-up has returned.
class HeldDirectory : public remote::ldap::LdapManager {
 public:
  Result<void> CheckConnectivity(const remote::ldap::Config&) override { return {}; }
  Result<std::map<std::string, remote::ldap::AttributeSchema>> GetAttributesSchema(
      const remote::ldap::Config&, const std::vector<std::string>&) override {
    return std::map<std::string, remote::ldap::AttributeSchema>{};
  }
  Result<remote::ldap::User> GetUser(const remote::ldap::Config&, const std::string& dn) override {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return released; });
    remote::ldap::User u;
    u.DN = dn;
    u.Attributes["sAMAccountName"] = "late";
    finished = true;
    cv.notify_all();
    return u;
  }
  Result<std::vector<remote::ldap::Computer>> ListComputers(const remote::ldap::Config&, const std::string&) override {
    return std::vector<remote::ldap::Computer>{};
  }
  Result<std::vector<remote::ldap::User>> ListUsersAD(const remote::ldap::Config&, const std::string&,
                                                      const std::vector<std::string>&) override {
    return std::vector<remote::ldap::User>{};
  }
  Result<std::vector<remote::ldap::User>> ListUsersGroupMembers(const remote::ldap::Config&, const std::string&,
                                                                const std::string&,
                                                                const std::vector<std::string>&) override {
    return std::vector<remote::ldap::User>{};
  }
  void Release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  bool WaitFinished() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return finished; });
  }
  std::mutex mu;
  std::condition_variable cv;
  bool released = false, finished = false;
};

// The gateway's own directory client, telling when a look-up has returned.
class WatchedDirectory : public HeldDirectory {
 public:
  WatchedDirectory() { Release(); }
  Result<remote::ldap::User> GetUser(const remote::ldap::Config& config, const std::string& dn) override {
    auto user = real.GetUser(config, dn);
    std::lock_guard lock(mu);
    finished = true;
    cv.notify_all();
    return user;
  }
  remote::ldap::Manager real;
};

TEST(RemoteHostLdap, LoginNameForms) {
  using remote::ldap::testing::Slapd;
  if (!Slapd::Get().error.empty()) MORVELIN_SKIP_UNLESS_CI(Slapd::Get().error);
  struct Case {
    std::string user, want;
  };
  const Case cases[] = {
      {"uid=alice,ou=people,dc=corp,dc=com", "alice@corp.com"},  // its sAMAccountName, looked up
      {"CORP\\\\alice", "CORP\\alice"},
      {"alice@corp.example", "alice@corp.example"},
      {"alice", "alice@corp.com"},
  };
  for (const Case& c : cases) {
    RemoteHostInput in = ldapInput(c.user, "cn=admin,dc=corp,dc=com", Slapd::Get().ldapUrl());
    auto host = ResolveRemoteHost(ctx, in);
    ASSERT_TRUE(host.has_value()) << c.user << ": " << host.error().Message();
    EXPECT_EQ(host->Username, c.want);
    EXPECT_EQ(host->Protocol, "winrm");
    EXPECT_EQ(host->Host, "dc1.corp.com");
    EXPECT_EQ(host->Port, "5986");
    EXPECT_TRUE(host->UseTLS);
    EXPECT_EQ(host->Shell, "powershell");
    EXPECT_EQ(host->Password, "pw");
  }
  auto missing = ResolveRemoteHost(ctx, ldapInput("uid=bob,ou=people,dc=corp,dc=com", "cn=admin,dc=corp,dc=com",
                                                  Slapd::Get().ldapUrl()));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(),
            "failed to get user details, user_dn: uid=bob,ou=people,dc=corp,dc=com, Error: user not found, user_dn: "
            "uid=bob,ou=people,dc=corp,dc=com");
}

TEST(RemoteHostLdap, Refusals) {
  RemoteHostInput openLdap = ldapInput("alice", "cn=admin,dc=corp,dc=com", "ldap://127.0.0.1:1");
  openLdap.TargetDetails.Value->LdapTargetDetails->ImplementationType = "OpenLDAP";
  RemoteHostInput fixed = ldapInput("alice", "cn=admin,dc=corp,dc=com", "ldap://127.0.0.1:1");
  fixed.SecretValue = R"({"type":"ldap_fixed_user","user":"alice"})";
  RemoteHostInput noPassword = ldapInput("alice", "cn=admin,dc=corp,dc=com", "ldap://127.0.0.1:1");
  noPassword.SecretValue = R"({"user":"alice"})";
  RemoteHostInput noHosts = ldapInput("alice", "cn=admin,dc=corp,dc=com", "ldap://127.0.0.1:1");
  noHosts.TVXHosts.clear();
  RemoteHostInput noDetails = ldapInput("alice", "cn=admin,dc=corp,dc=com", "ldap://127.0.0.1:1");
  noDetails.TargetDetails.Value->LdapTargetDetails.reset();
  const std::pair<RemoteHostInput, std::string> cases[] = {
      {openLdap, kClient + "only Active Directory ldap items can run remote commands"},
      {fixed, kClient + "fixed-user ldap dynamic secrets carry no password and cannot run remote commands"},
      {noPassword, kClient + "secret carries no username or password"},
      {noHosts, kClient + "this item has no trellant hosts configured, so no host is allowed"},
      {noDetails, "target does not contain ldap details"},
  };
  for (const auto& [in, want] : cases) {
    auto host = ResolveRemoteHost(ctx, in);
    ASSERT_FALSE(host.has_value()) << want;
    EXPECT_EQ(host.error().Message(), want);
  }
}

TEST(RemoteHostLdap, LateAnswerIsIgnoredAndItsTaskEnds) {
  auto directory = std::make_shared<HeldDirectory>();
  RemoteHostInput in = ldapInput("CN=user1,OU=Staff,DC=d1,DC=d2", "CN=svc,DC=d1,DC=d2", "ldap://127.0.0.1:1");
  in.LdapManager = directory;
  auto host = ResolveRemoteHost(ctx.WithTimeout(Milliseconds(200)), in);
  ASSERT_FALSE(host.has_value());
  EXPECT_EQ(host.error().Message(), "ldap lookup of the login name did not complete: context deadline exceeded");
  directory->Release();
  EXPECT_TRUE(directory->WaitFinished());

  // Answered in time, the same look-up gives the name and the bind DN's domain.
  auto prompt = std::make_shared<HeldDirectory>();
  prompt->Release();
  in.LdapManager = prompt;
  auto ok = ResolveRemoteHost(ctx, in);
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  EXPECT_EQ(ok->Username, "late@d1.d2");
}

// A directory that accepts connections and never answers: the resolution
// gives up at 10 seconds.
TEST(RemoteHostLdap, SilentDirectoryGivesUpAfterTenSeconds) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(fd, 8), 0);
  socklen_t len = sizeof sa;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  const std::string url = "ldap://127.0.0.1:" + std::to_string(ntohs(sa.sin_port));

  RemoteHostInput in = ldapInput("uid=alice,ou=people,dc=corp,dc=com", "cn=admin,dc=corp,dc=com", url);
  auto directory = std::make_shared<WatchedDirectory>();
  in.LdapManager = directory;
  const auto start = std::chrono::steady_clock::now();
  auto host = ResolveRemoteHost(ctx, in);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(host.has_value());
  EXPECT_EQ(host.error().Message(), "ldap lookup of the login name did not complete: context deadline exceeded");
  EXPECT_GE(waited, std::chrono::milliseconds(9900));
  close(fd);  // the waiting connection is reset and the look-up task ends
  EXPECT_TRUE(directory->WaitFinished());
}

// Look-ups of a directory that never answers, each given up after its
// caller's 100 ms: they hold the look-up pool's workers and no thread more,
// and once the directory goes the pool serves the next look-up.
TEST(RemoteHostLdap, LookUpsOfASilentDirectoryHoldNoMoreThanThePoolsThreads) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(fd, 64), 0);
  socklen_t len = sizeof sa;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  RemoteHostInput in = ldapInput("uid=alice,ou=people,dc=corp,dc=com", "cn=admin,dc=corp,dc=com",
                                 "ldap://127.0.0.1:" + std::to_string(ntohs(sa.sin_port)));
  const size_t before = test_env::ThreadCount();
  for (int i = 0; i < 40; ++i) {
    auto host = ResolveRemoteHost(ctx.WithTimeout(Milliseconds(100)), in);
    ASSERT_FALSE(host.has_value());
    EXPECT_EQ(host.error().Message(), "ldap lookup of the login name did not complete: context deadline exceeded");
  }
  EXPECT_LE(test_env::ThreadCount(), before + kLoginNameLookupThreads);
  close(fd);  // the waiting connections are reset and the workers are free again
  auto after = ldapInput("CN=user1,OU=Staff,DC=d1,DC=d2", "CN=svc,DC=d1,DC=d2", "ldap://127.0.0.1:1");
  auto prompt = std::make_shared<HeldDirectory>();
  prompt->Release();
  after.LdapManager = prompt;
  auto ok = ResolveRemoteHost(ctx, after);
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(ok->Username, "late@d1.d2");
  // The look-ups still queued meet the closed port and end: no worker is left
  // inside the directory library when the test ends (the process's end would
  // free the library's state under it).
  int quiet = 0;
  for (int i = 0; i < 1000 && quiet < 20; ++i) {
    quiet = routines::RunningPoolTasks() == 0 ? quiet + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(quiet, 20) << "look-ups still running 10 s after the directory went";
}

}  // namespace
}  // namespace morvelin::kvt
