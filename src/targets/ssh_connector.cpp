/*
 * Opens SSH connections whose host key is checked against known_hosts, and builds the Chef API
 * client. SSHClient is the common way in: it checks the arguments, loads known_hosts into a
 * callback, builds the login configuration and connects last, so a fault in an earlier step costs
 * no connection. The ssh and Chef checks go through it and close the client they get.
 */
#include "targets/ssh_connector.h"

#include <filesystem>
#include <utility>

#include "infra/types/text_ops.h"
#include "infra/fsutil/fsutil.h"
#include "remote/ssh/known_hosts.h"
#include "targets/validate_params.h"

namespace morvelin::targets {

namespace {

namespace ssh = remote::ssh;

constexpr const char* kSystemKnownHosts = "/etc/ssh/ssh_known_hosts";

// Picks the advice by what the check found. An error of another type is wrapped as it is; a
// KnownHostsKeyError with entries in Want means another key is on record; an empty Want means none
// is.
Error explainRefusal(const Error& err, const std::string& host, const std::string& port) {
  const auto* known = err.As<ssh::KnownHostsKeyError>();
  if (known == nullptr) return Wrapf(err, "ssh: host key of {}:{} refused: {}", host, port);
  if (!known->Want.empty()) {
    // Names the first of the recorded keys, which is enough to find the entry to look at.
    return Wrapf(err, "ssh: host key of {}:{} changed: known_hosts has another key at {}:{}: {}", host, port,
                 known->Want[0].File, known->Want[0].Line);
  }
  return Wrapf(err,
               "ssh: host key of {}:{} is not known: record it in ~/.ssh/known_hosts (ssh-keyscan -p {} {}) after "
               "checking its fingerprint: {}",
               host, port, port, host);
}

}  // namespace

// Files that do not exist are left out, and without a known home folder the user's file is passed
// over, so the list can be empty.
std::vector<std::string> gatewayKnownHostsFiles() {
  std::vector<std::string> out;
  if (auto home = fsutil::CurrentUserHome()) {
    const std::string user = (std::filesystem::path(*home) / ".ssh" / "known_hosts").string();
    if (fsutil::RegularFileExists(user)) out.push_back(user);
  }
  if (fsutil::RegularFileExists(kSystemKnownHosts)) out.push_back(kSystemKnownHosts);
  return out;
}

Result<ssh::HostKeyCallback> knownHostsCheck(const std::string& host, const std::string& port) {
  auto known = ssh::KnownHosts::Load(gatewayKnownHostsFiles());
  if (!known) return Fail(Wrapf(known.error(), "ssh: read known_hosts: {}"));
  // The callback owns the loaded entries and can run long after this function returns. The files
  // are read once, here; a later edit counts from the next call on.
  auto shared = std::make_shared<ssh::KnownHosts>(std::move(*known));
  return ssh::HostKeyCallback(
      [shared, host, port](const std::string&, const pki_utils::SshPublicKey& key) -> Result<void> {
        // Uses the host and port the caller asked for and ignores the address handed in. The host
        // is lowered for the lookup, so "Host.Example" and "22" become "host.example:22"; messages
        // keep the caller's spelling.
        auto ok = shared->Check(types::textops::ToLower(host) + ":" + port, key);
        if (!ok) return Fail(explainRefusal(ok.error(), host, port));
        return {};
      });
}

Result<std::unique_ptr<ssh::SSHClient>> SSHClient(const std::string& user, const std::string& password,
                                                  const std::string& privateKey, const std::string& passphrase,
                                                  const std::string& host, const std::string& port) {
  // Carries the fields SSHTargetValidateParams reads. The passphrase is not one of them and goes
  // straight to NewClientConfig.
  types::SSHTargetDetails d{.AdminName = user, .AdminPwd = password, .HostName = host, .HostPort = port,
                            .SshPrivateKey = privateKey};
  MORVELIN_TRY_VOID(SSHTargetValidateParams(&d));
  MORVELIN_TRY(check, knownHostsCheck(host, port));
  MORVELIN_TRY(config, ssh::NewClientConfig(user, password, privateKey, passphrase, std::move(check)));
  return ssh::NewSSHClient(host, port, std::move(config));
}

Result<std::unique_ptr<ssh::SSHClient>> SSHClientFromTarget(const types::SSHTargetDetails& d) {
  return SSHClient(d.AdminName, d.AdminPwd, d.SshPrivateKey, d.SshPrivateKeyPassword, d.HostName, d.HostPort);
}

Result<void> sshValidation(const types::SSHTargetDetails& d) {
  MORVELIN_TRY(client, SSHClientFromTarget(d));
  (void)client->Close();
  return {};
}

Result<ChefClient> ChefClientFromTarget(const types::ChefTargetDetails& d) {
  // The host name and port are not asked for here; they matter to the SSH fallback alone.
  if (d.ChefServerUsername.empty() || d.ChefServerKey.empty() || d.ChefServerURL.empty()) {
    return Fail("Invalid params for chef client");
  }
  auto key = jwt::ParsePrivateKeyFromPEM(d.ChefServerKey);
  if (!key) return Fail(Wrapf(key.error(), "chef: unusable private key: {}"));
  // A key can parse and still be of another kind, so the kind is tested apart from the parsing.
  if (key->kind() != jwt::Key::Kind::RsaPrivate) return Fail("chef: unusable private key: not an RSA private key");
  auto url = cli::URL::Parse(d.ChefServerURL);
  if (!url) return Fail(url.error());
  ChefClient c;
  c.name = d.ChefServerUsername;
  c.key = std::move(*key);
  c.url = std::move(*url);
  c.skipSSL = d.ChefSkipSSL;
  return c;
}

Result<std::unique_ptr<ssh::SSHClient>> ChefCSSHClientFromTarget(const types::ChefTargetDetails& d) {
  if (d.ChefServerUsername.empty() || d.ChefServerKey.empty() || d.ChefServerHostName.empty() ||
      d.ChefServerPort.empty()) {
    return Fail("Invalid params for chef ssh client");
  }
  // The Chef key is the sole credential: password and passphrase are passed empty.
  return SSHClient(d.ChefServerUsername, "", d.ChefServerKey, "", d.ChefServerHostName, d.ChefServerPort);
}

Result<void> ChefValidation(const types::ChefTargetDetails& d) {
  // The API client's error is dropped. When both ways fail the caller sees the one from SSH, so an
  // unreadable key is reported as an SSH key fault.
  if (ChefClientFromTarget(d)) return {};
  MORVELIN_TRY(client, ChefCSSHClientFromTarget(d));
  (void)client->Close();
  return {};
}

}  // namespace morvelin::targets
