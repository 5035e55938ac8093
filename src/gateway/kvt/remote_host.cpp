#include "gateway/kvt/remote_host.h"

#include <string>
#include <utility>

#include "core/ascii.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/strconv.h"
#include "gateway/kvt/errors.h"
#include "gateway/kvt/host_policy.h"
#include "gateway/requests/target_lookup.h"
#include "infra/routines/pooled_wait.h"
#include "infra/types/raw_message.h"
#include "remote/common/dial.h"
#include "remote/ldap/dn.h"
#include "targets/ldap_connector.h"

namespace morvelin::kvt {

namespace {

Error clientErr(std::string text) { return TargetQueryClientErr(Error(std::move(text))); }

using Credentials = gateway::requests::common_util::Credentials;

Result<hostCandidate> sshTargetEndpoint(const RemoteHostInput& in) {
  const auto& value = in.TargetDetails.Value;
  if (!value || !value->SSHTargetDetails) return Fail(Error("target does not contain ssh details"));
  const auto& d = *value->SSHTargetDetails;
  if (d.HostName.empty() || d.HostPort.empty()) return Fail(Error("ssh target has no host or port"));
  return hostCandidate{d.HostName, d.HostPort, "", std::nullopt};
}

Result<hostCandidate> windowsTargetEndpoint(const RemoteHostInput& in) {
  const auto& value = in.TargetDetails.Value;
  if (!value || !value->WindowsTargetDetails) return Fail(Error("target does not contain windows details"));
  const auto& d = *value->WindowsTargetDetails;
  if (d.Hostname.empty()) return Fail(Error("windows target has no hostname"));
  std::string port = d.Port.empty() ? (d.UseTLS ? "5986" : "5985") : d.Port;
  if (!strconv::Atoi(port)) return Fail(Errorf("windows target port {} is not a number", Q(port)));
  return hostCandidate{d.Hostname, port, "", std::nullopt};
}

// The target's own endpoint followed by the linked hosts (their own
// credentials first, then the linked target's host names), and the choice.
Result<hostCandidate> chooseTargetHost(const http_ex::CancelContext& ctx, const hostCandidate& endpoint,
                                       const RemoteHostInput& in) {
  std::vector<hostCandidate> extra = linkedHostCandidates(in.RotatedValue, endpoint.port);
  for (hostCandidate& c : hostNameCandidates(in.LinkedTargetHosts, endpoint.port)) extra.push_back(std::move(c));
  return selectTargetHost(ctx, endpoint, in, extra);
}

struct Login {
  std::string user, password, privateKey;
};

Result<Login> targetLogin(const RemoteHostInput& in, const hostCandidate& chosen) {
  Credentials creds;
  if (auto r = json::Unmarshal(in.SecretValue, creds); !r) {
    return Fail(Wrapf(r.error(), "failed to parse secret credentials: {}"));
  }
  Login login{creds.User, creds.Password, creds.PrivateKey};
  if (chosen.creds) {
    login.password = chosen.creds->Password;
    login.privateKey = chosen.creds->PrivateKey;
    if (!chosen.creds->Username.empty()) login.user = chosen.creds->Username;
  }
  return login;
}

Result<RemoteHost> resolveRemoteHostFromSSHTarget(const http_ex::CancelContext& ctx, const RemoteHostInput& in) {
  MORVELIN_TRY(endpoint, sshTargetEndpoint(in));
  MORVELIN_TRY(chosen, chooseTargetHost(ctx, endpoint, in));
  MORVELIN_TRY(login, targetLogin(in, chosen));
  if (login.user.empty()) login.user = in.TargetDetails.Value->SSHTargetDetails->AdminName;
  if (login.user.empty()) return Fail(clientErr("secret carries no username"));
  if (login.password.empty() && login.privateKey.empty()) {
    return Fail(clientErr("secret carries neither a password nor a private key for this host"));
  }
  RemoteHost host;
  host.Protocol = kRemoteSSH;
  host.Host = chosen.host;
  host.Port = chosen.port;
  host.Username = login.user;
  host.Password = login.password;
  host.PrivateKey = login.privateKey;
  host.WindowsOverSSH = in.WindowsOverSSH;
  return host;
}

Result<RemoteHost> resolveRemoteHostFromWindowsTarget(const http_ex::CancelContext& ctx, const RemoteHostInput& in) {
  MORVELIN_TRY(endpoint, windowsTargetEndpoint(in));
  MORVELIN_TRY(chosen, chooseTargetHost(ctx, endpoint, in));
  MORVELIN_TRY(login, targetLogin(in, chosen));
  if (login.user.empty()) return Fail(clientErr("secret carries no username"));
  if (login.password.empty()) return Fail(clientErr("secret carries no password for this host"));
  const auto& d = *in.TargetDetails.Value->WindowsTargetDetails;
  RemoteHost host;
  host.Protocol = kRemoteWinRM;
  host.Host = chosen.host;
  host.Port = chosen.port;
  host.Username = login.user;
  host.Password = login.password;
  host.Shell = "powershell";
  host.UseTLS = d.UseTLS;
  host.CACertPEM = d.Certificate;
  return host;
}

// A reply of a fixed-user LDAP dynamic secret: {"type":"ldap_fixed_user",...}.
bool isLDAPFixedUserValue(const std::string& value) {
  std::map<std::string, types::RawMessage> obj;
  if (!json::Unmarshal(value, obj)) return false;
  for (const auto& [k, v] : obj) {
    if (AsciiLower(k) != "type") continue;
    std::string type;
    return json::Unmarshal(v.text, type) && type == "ldap_fixed_user";
  }
  return false;
}

// The directory client takes no context, so a look-up of a directory that
// never answers runs on until its connection ends: the look-ups run on one
// bounded pool, where such a look-up holds a worker, never a thread of its
// own. The pool is never destroyed; ShutdownLoginNameLookups ends it.
routines::TaskPool& loginNameLookups() {
  static auto* pool = new routines::TaskPool("KVT: ldap login-name look-ups", kLoginNameLookupThreads, 16);
  return *pool;
}

}  // namespace

std::vector<std::string> ShutdownLoginNameLookups(Duration bound) { return loginNameLookups().Shutdown(bound); }

namespace {

Result<std::string> samAccountName(const http_ex::CancelContext& ctx,
                                   const std::shared_ptr<remote::ldap::LdapManager>& manager,
                                   const types::LdapTargetDetails& details, const std::string& userDn) {
  MORVELIN_TRY(config, targets::LdapConfigFromTarget(details));
  auto answer = routines::WaitOnPool<std::string>(
      loginNameLookups(), ctx.WithTimeout(Seconds(10)), "ldap login-name look-up",
      [manager, config = std::move(config), userDn](const http_ex::CancelContext&) -> Result<std::string> {
        MORVELIN_TRY(names, remote::ldap::LogonNamesForDN(*manager, config, userDn));
        return names.first;
      });
  if (!answer && (Is(answer.error(), http_ex::ErrDeadlineExceeded()) || Is(answer.error(), http_ex::ErrCanceled())))
    return Fail(Wrapf(answer.error(), "ldap lookup of the login name did not complete: {}"));
  return answer;
}

Result<std::string> ldapLoginName(const http_ex::CancelContext& ctx,
                                  const std::shared_ptr<remote::ldap::LdapManager>& manager,
                                  const types::LdapTargetDetails& details, const std::string& user) {
  std::string name = user;
  if (user.find('=') != std::string::npos) {
    MORVELIN_TRY(sam, samAccountName(ctx, manager, details, user));
    name = std::move(sam);
  } else if (user.find_first_of("\\@") != std::string::npos) {
    return user;
  }
  return name + "@" + remote::ldap::ExtractDomainNameFromActiveDirectoryUserDN(details.BindDn);
}

Result<RemoteHost> resolveRemoteHostFromLDAPTarget(const http_ex::CancelContext& ctx, const RemoteHostInput& in) {
  const auto& value = in.TargetDetails.Value;
  if (!value || !value->LdapTargetDetails) return Fail(Error("target does not contain ldap details"));
  const auto& d = *value->LdapTargetDetails;
  if (d.ImplementationType != "ActiveDirectory") {
    return Fail(clientErr("only Active Directory ldap items can run remote commands"));
  }
  if (isLDAPFixedUserValue(in.SecretValue)) {
    return Fail(clientErr("fixed-user ldap dynamic secrets carry no password and cannot run remote commands"));
  }
  Credentials creds;
  if (!json::Unmarshal(in.SecretValue, creds) || creds.User.empty() || creds.Password.empty()) {
    return Fail(clientErr("secret carries no username or password"));
  }
  MORVELIN_TRY(chosen, selectTVXHost(ctx, "5986", in));
  std::shared_ptr<remote::ldap::LdapManager> manager =
      in.LdapManager ? in.LdapManager : std::make_shared<remote::ldap::Manager>();
  MORVELIN_TRY(login, ldapLoginName(ctx, manager, d, creds.User));
  RemoteHost host;
  host.Protocol = kRemoteWinRM;
  host.Host = chosen.host;
  host.Port = chosen.port;
  host.Username = login;
  host.Password = creds.Password;
  host.Shell = "powershell";
  host.UseTLS = true;
  return host;
}

}  // namespace

Result<void> applyCallOptions(RemoteHost& host, const RemoteCall& call) {
  if (host.Protocol == kRemoteSSH) {
    if (!call.Shell.empty()) return Fail(clientErr("shell applies to WinRM items only"));
    if (!call.Cwd.empty() && host.WindowsOverSSH) {
      return Fail(clientErr("cwd is not supported on this host: its SSH shell is cmd"));
    }
    host.HostKeyFingerprint = call.HostKeyFingerprint;
    return {};
  }
  if (!call.HostKeyFingerprint.empty()) return Fail(clientErr("host_key_fingerprint applies to SSH items only"));
  if (!call.Shell.empty()) host.Shell = call.Shell;
  return {};
}

Result<RemoteHost> ResolveRemoteHost(const http_ex::CancelContext& ctx, const RemoteHostInput& in) {
  Result<RemoteHost> host = [&]() -> Result<RemoteHost> {
    if (in.CertIssuer) return resolveRemoteHostFromCertIssuer(ctx, in);
    if (!in.Call.RemoteUser.empty()) return Fail(clientErr("remote_user applies to SSH certificate issuers only"));
    if (in.TargetType == "ssh") return resolveRemoteHostFromSSHTarget(ctx, in);
    if (in.TargetType == "windows") return resolveRemoteHostFromWindowsTarget(ctx, in);
    if (in.TargetType == "ldap") return resolveRemoteHostFromLDAPTarget(ctx, in);
    return Fail(clientErr("target type " + in.TargetType + " is not a remote command target"));
  }();
  if (!host) return host;
  MORVELIN_TRY_VOID(applyCallOptions(*host, in.Call));
  return host;
}

Result<ProducerHostChoice> ProducerHost(const http_ex::CancelContext& ctx, const RemoteHostInput& in) {
  Result<hostCandidate> endpoint = in.TargetType == "ssh"       ? sshTargetEndpoint(in)
                                   : in.TargetType == "windows" ? windowsTargetEndpoint(in)
                                                                : Result<hostCandidate>(Fail(clientErr(
                                                                      "target type " + in.TargetType +
                                                                      " does not create users on a host")));
  if (!endpoint) return Fail(endpoint.error());
  MORVELIN_TRY(chosen, chooseTargetHost(ctx, *endpoint, in));
  return ProducerHostChoice{chosen.entry, remote::JoinHostPort(chosen.host, chosen.port)};
}

std::string RemoteHost::PromptContext(const std::string& cwd) const {
  std::string out = "Remote host: " + promptField(Host) + ":" + promptField(Port) +
                    " (login user: " + promptField(Username) + ")";
  if (!cwd.empty()) out += "\nWorking directory: " + promptField(cwd);
  return out;
}

std::string RemoteHost::SessionRecord(const RemoteCall& call, const std::string& summary) const {
  std::string options;
  if (!call.Shell.empty()) options += " shell=" + call.Shell;
  if (!call.Cwd.empty()) options += " cwd=" + call.Cwd;
  return "[" + remote::JoinHostPort(Host, Port) + options + "] " + summary;
}

}  // namespace morvelin::kvt
