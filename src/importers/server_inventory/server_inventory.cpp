#include "importers/server_inventory/server_inventory.h"

#include <fmt/format.h>

#include "core/gofmt.h"
#include "gateway/requests/target_lookup.h"
#include "sdk/client.h"

namespace morvelin::importer::server_inventory {
namespace {

void info(const FetcherInput& in, const std::string& line) {
  if (in.Logger) in.Logger->Infof(line);
}
void error(const FetcherInput& in, const std::string& line) {
  if (in.Logger) in.Logger->Errorf(line);
}

Result<types::GetTargetDetailsOutput> getMainTargetByTargetId(int64_t id, sdk::AdminClient& client) {
  auto target = client.GetTarget(types::GetTargetInput{.Id = id});
  if (!target) {
    return Fail("failed to get migration target by id, target_id: {}, Error: {}\n", id, target.error().Message());
  }
  types::GetTargetDetailsInput in;
  in.Name = target->Target ? target->Target->TargetName : "";
  auto details = client.GetTargetDetails(in);
  if (!details) {
    return Fail("failed to get migration target by id, target_id: {}, Error: {}\n", id, details.error().Message());
  }
  return *details;
}

std::string targetHost(const types::GetTargetDetailsOutput& t) {
  const std::string type = t.Target ? std::string(t.Target->TargetType) : "";
  if (!t.Value) return "";
  if (type == "ssh" && t.Value->SSHTargetDetails) return t.Value->SSHTargetDetails->HostName;
  if (type == "windows" && t.Value->WindowsTargetDetails) return t.Value->WindowsTargetDetails->Hostname;
  return "";
}

}  // namespace

types::CreateRotatedSecretInput ServerInventoryFetcher::CreateRotatedSecretObject(
    const std::string& name, const std::string& user, const types::GetTargetDetailsOutput& target) const {
  const std::string host = targetHost(target);
  types::CreateRotatedSecretInput r;
  r.Name = name;
  r.Value = types::RotatedSecretValue{.Username = user};
  r.Tags = {host, target.Target ? std::string(target.Target->TargetType) : ""};
  r.Metadata = "Local User, Migrated by Server Inventory migration";
  r.RotatedSecretDetails.RotatorType = types::RotatorType("user-pass-rotator");
  r.RotatedSecretDetails.RotatorCredsType = types::RotatorCredsType("use-target-creds");
  r.RotatedSecretDetails.RotationHour = AutoRotateRotationHour;
  r.RotatedSecretDetails.RotationInterval = AutoRotateIntervalInDays;
  r.RotatedSecretDetails.AutoRotate = AutoRotate;
  r.TargetName = target.Target ? target.Target->TargetName : "";
  if (EnableRdpTVX) {
    types::Trellant t;
    t.Enable = true;
    t.AccessCategory = types::TrellantCategory("rdp");
    t.Host = {host};
    r.TrellantInfo = t;
  }
  return r;
}

namespace {

// One rotated secret per user but the target's own account.
Result<void> createLocalUsersRotatedSecrets(const std::vector<std::string>& users, const ServerInventoryFetcher& f,
                                            const FetcherInput& in, const types::GetTargetDetailsOutput& target) {
  const std::string host = targetHost(target);
  for (const auto& user : users) {
    std::string name = gateway::requests::QueryHelper(f.UsersRotatedSecretsPathTemplate,
                                                      {{"COMPUTER_NAME", host}, {"USERNAME", user}});
    if (user == f.AdminUser) continue;
    if (!in.RotatedChan->Send(f.CreateRotatedSecretObject(name, user, target), in.Ctx)) {
      return Fail(in.Ctx.Err().value_or(Error("the rotated secrets queue is closed")));
    }
  }
  return {};
}

Result<void> reportUsers(const Result<std::vector<std::string>>& users, const std::string& host,
                         const std::string& port, const std::string& os, const ServerInventoryFetcher& f,
                         const FetcherInput& in, const types::GetTargetDetailsOutput& target) {
  if (!users) {
    return Fail("Failed to get local users list from server: {}, port: {}, os: {}, Error: {}", host, port, os,
                users.error().Message());
  }
  if (users->empty()) {
    info(in, fmt::format("No local users found on server: {}", host));
    return {};
  }
  info(in, fmt::format("Successfully got local users from server: {}, port: {}, os: {}", host, port, os));
  return createLocalUsersRotatedSecrets(*users, f, in, target);
}

}  // namespace

Result<void> ServerInventoryFetcher::Fetch(FetcherInput in) {
  if (!in.SdkClient) return Fail("no platform client");
  if (!in.RotatedChan) return Fail("no rotated secrets queue");
  MORVELIN_TRY(target, getMainTargetByTargetId(MigrationTargetID, *in.SdkClient));
  const std::string type = target.Target ? std::string(target.Target->TargetType) : "";
  info(in, fmt::format("Successfully got migration target, target_id: {}, target_name: {}, target_type: {},",
                       target.Target ? target.Target->TargetID : 0, target.Target ? target.Target->TargetName : "",
                       type));
  common::SshCommand& ssh = SSH ? *SSH : common::ProcessSshCommand();
  if (type == "ssh") {
    const auto d = target.Value && target.Value->SSHTargetDetails ? *target.Value->SSHTargetDetails
                                                                   : types::SSHTargetDetails{};
    AdminUser = d.AdminName;
    AdminPassword = d.AdminPwd;
    const common::SSHConn c{.Host = d.HostName, .Port = d.HostPort, .User = d.AdminName, .Password = d.AdminPwd,
                            .PrivateKey = d.SshPrivateKey, .Passphrase = d.SshPrivateKeyPassword};
    info(in, fmt::format("Verifying SSH connection to server: {}, port: {}", c.Host, c.Port));
    if (auto ok = ssh.ValidateSSHConnection(c); !ok) {
      error(in, ok.error().Message());
      return ok;
    }
    auto os = ssh.GetOperatingSystemType(c);
    if (!os) {
      return Fail("Failed to get Operating system type for server: {}, port: {}, Error: {}", c.Host, c.Port,
                  os.error().Message());
    }
    const bool windows = common::IsWindowsOS(*os);
    Result<std::vector<std::string>> users;
    if (!UserGroups.empty()) {
      info(in, fmt::format("Try to get local users from groups: [{}], through SSH from server: {}, port: {}, os: {}",
                           V(UserGroups), c.Host, c.Port, *os));
      users = windows ? common::GetLocalGroupUsersMemberFromWindowsServerWithSSH(ssh, c, UsersIgnoreList, UserGroups)
                      : common::GetLocalGroupUsersMemberFromLinuxServerWithSSH(ssh, c, UsersIgnoreList, UserGroups);
    } else {
      info(in, fmt::format("Try to get local users through SSH from server: {}, port: {}, os: {}", c.Host, c.Port,
                           *os));
      users = common::GetLocalUsersThroughSSHBasedOS(ssh, c, windows, UsersIgnoreList);
    }
    return reportUsers(users, c.Host, c.Port, *os, *this, in, target);
  }
  if (type == "windows") {
    const auto d = target.Value && target.Value->WindowsTargetDetails ? *target.Value->WindowsTargetDetails
                                                                       : types::WindowsTargetDetails{};
    AdminUser = d.Username;
    AdminPassword = d.Password;
    const common::WinrmConn w{.Runner = Winrm ? Winrm : &common::ProcessWinrmCommand(), .Address = d.Hostname + ":" + d.Port,
                              .User = d.GetUsernameWithDomain(), .Password = d.Password, .UseTLS = d.UseTLS};
    Result<std::vector<std::string>> users;
    if (!UserGroups.empty()) {
      info(in, fmt::format(
                   "Try to get groups members users from groups: [{}], through WinRM from server: {}, port: {}, os: {}",
                   V(UserGroups), d.Hostname, d.Port, "windows"));
      users = common::GetLocalGroupUsersMemberFromWindowsServerWithWinrm(w, UsersIgnoreList, UserGroups);
    } else {
      info(in, fmt::format("Try to get local users through WinRM from server: {}, port: {}, os: {}", d.Hostname,
                           d.Port, "windows"));
      users = common::GetLocalUsersFromWindowsServerWithWinrm(w, UsersIgnoreList);
    }
    return reportUsers(users, d.Hostname, d.Port, "windows", *this, in, target);
  }
  return Fail("unspported target_type: {}, target_id: {}\n", type, MigrationTargetID);
}

void Register() {
  importer::Register(kRegistryName, [] { return std::make_unique<ServerInventoryFetcher>(); });
}

}  // namespace morvelin::importer::server_inventory
