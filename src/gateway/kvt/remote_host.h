// Where and as whom a remote call runs: one RemoteHost built from the item's
// target, its secret value, its host lists and the call's own options.
//
//   MORVELIN_TRY(host, ResolveRemoteHost(ctx, in));
//   host.SessionScope = ...;                          // the pipeline's pool key
//   log(host.SessionRecord(call, texts.summary));
//   prompt(host.PromptContext(call.Cwd));
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/duration.h"

#include "core/error.h"
#include "gateway/kvt/remote_call.h"
#include "infra/http_ex/context.h"
#include "infra/pki_utils/ssh_cert.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/targets.h"
#include "remote/ldap/manager.h"
#include "remote/ssh/keys.h"

namespace morvelin::kvt {

using RemoteProtocol = std::string;
inline constexpr const char* kRemoteSSH = "ssh";
inline constexpr const char* kRemoteWinRM = "winrm";

// The login-name look-ups of Active Directory targets run on one pool of
// this many threads; a look-up waits at most 10 s (less when its context
// ends first), and one that finds the pool and its queue full fails at once.
inline constexpr size_t kLoginNameLookupThreads = 4;
// The gateway's stop: ends that pool (TaskPool::Shutdown), so that a
// look-up still running is counted among the abandoned workers.
std::vector<std::string> ShutdownLoginNameLookups(Duration bound);

// The login of an SSH certificate: the fresh key and the certificate that
// the issuer signed for it.
struct RemoteCertSigner {
  remote::ssh::Signer Key;
  pki_utils::SshCertificate Cert;
};

// An SSH certificate issuer item, as the pipeline reads it.
struct CertIssuer {
  std::string Name;
  std::vector<std::string> AllowedUsers;  // "dev*" allows every name beginning with "dev"
  bool ExternallyProvidedUser = false;
  int64_t MaxTTL = 0;  // seconds; negative: unbounded
};

struct RemoteHost {
  RemoteProtocol Protocol;  // "ssh" or "winrm"
  std::string Host;
  std::string Port;  // decimal text
  std::string Username;
  std::string Password;    // may be empty for SSH with a key or a certificate
  std::string PrivateKey;  // PEM (SSH)
  std::optional<RemoteCertSigner> CertSigner;
  std::string HostKeyFingerprint;  // copied from the call
  bool WindowsOverSSH = false;     // a Windows host reached over SSH, whose shell is cmd
  std::string Shell;               // "powershell" or "cmd" (WinRM)
  bool UseTLS = false;
  std::string CACertPEM;
  std::string WinRMTransport;  // empty: the WinRM client's default
  std::string CABundlePath;    // empty: the gateway's own bundle
  std::string SessionScope;    // key of the SSH session pool; empty: no pooling

  // "Remote host: host:port (login user: name)" and, with a working
  // directory, a line "Working directory: dir"; every field cleaned for a
  // prompt.
  std::string PromptContext(const std::string& cwd) const;
  // "[host:port shell=.. cwd=..] summary" ("[fe80::1]:22" for IPv6 hosts).
  std::string SessionRecord(const RemoteCall& call, const std::string& summary) const;
};

// Turns a host name into its addresses.
using HostLookup =
    std::function<Result<std::vector<std::string>>(const http_ex::CancelContext& ctx, const std::string& host)>;

struct RemoteHostInput {
  RemoteCall Call;
  std::string TargetType;  // "ssh", "windows" or "ldap"
  types::GetTargetDetailsOutput TargetDetails;
  std::string SecretValue;  // a credentials record in JSON
  std::optional<types::RotatedSecretValue> RotatedValue;
  bool Linked = false;  // only the linked hosts are allowed
  bool WindowsOverSSH = false;
  std::vector<std::string> LinkedTargetHosts;  // "host" or "host:port"
  std::vector<std::string> TVXHosts;           // "host" or "host:port"
  std::optional<kvt::CertIssuer> CertIssuer;
  HostLookup LookupHost;                                      // empty: the system's resolver
  std::shared_ptr<remote::ldap::LdapManager> LdapManager;     // empty: a new default client
};

// A new host for the call, or an error (client-input errors for what the
// agent sent or the item does not allow).
Result<RemoteHost> ResolveRemoteHost(const http_ex::CancelContext& ctx, const RemoteHostInput& in);

// The host on which an RDP dynamic secret creates its user, chosen before
// the secret value is fetched: the chosen entry as configured ("" for the
// target's own endpoint) and its "host:port".
struct ProducerHostChoice {
  std::string entry;
  std::string address;
};
Result<ProducerHostChoice> ProducerHost(const http_ex::CancelContext& ctx, const RemoteHostInput& in);

// The host of an SSH certificate issuer item, defined with the certificate
// login (ssh_cert_login.cpp). ResolveRemoteHost applies the call's options
// to the host it returns.
Result<RemoteHost> resolveRemoteHostFromCertIssuer(const http_ex::CancelContext& ctx, const RemoteHostInput& in);
// The call's options (shell, fingerprint, cwd) applied to a resolved host.
Result<void> applyCallOptions(RemoteHost& host, const RemoteCall& call);

}  // namespace morvelin::kvt
