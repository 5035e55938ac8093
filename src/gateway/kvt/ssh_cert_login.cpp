/*
 * Turns an SSH certificate issuer into a login for one remote call, in two stages.
 * resolveRemoteHostFromCertIssuer checks the issuer, picks the user and the host, and returns a
 * RemoteHost without credentials. SignForRemoteHost later makes a key pair, has the issuer sign
 * the public half, checks the answer and stores key and certificate in that host. Errors that the
 * caller or the issuer's configuration can cure are marked as client input; a failed key
 * generation or an unusable answer is not.
 */
#include "gateway/kvt/ssh_cert_login.h"

#include <openssl/evp.h>

#include <memory>

#include "core/urlx.h"
#include "gateway/kvt/errors.h"
#include "gateway/kvt/host_policy.h"
#include "infra/pki_utils/ssh_cert.h"
#include "infra/pki_utils/ssh_public_key.h"
#include "remote/ssh/ssh_client.h"

namespace morvelin::kvt {

namespace {

Error clientErr(std::string text) { return TargetQueryClientErr(Error(std::move(text))); }

constexpr const char* kSessionPrefix = "session_";
constexpr const char* kRemoteUserExample = R"({"tool":"run","arguments":{"command":"<command>","remote_user":"<user>"}})";

// The star counts only at the end of an entry: "dev*" allows "dev-1" and also "dev" itself, "*"
// allows any name, and "a*b" matches nothing but that exact text.
bool allows(const std::string& entry, const std::string& name) {
  if (entry == name) return true;
  return !entry.empty() && entry.back() == '*' && name.starts_with(std::string_view(entry).substr(0, entry.size() - 1));
}

Result<remote::ssh::Signer> newEd25519Signer() {
  EVP_PKEY* raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (raw == nullptr) return Fail("the system's random source or Ed25519 key generation failed");
  // The shared pointer takes ownership at once, so the key is freed on the failing return below as
  // well.
  std::shared_ptr<evp_pkey_st> key(raw, EVP_PKEY_free);
  auto wire = pki_utils::MarshalSshPublicKey(key.get());
  if (!wire) return Fail(wire.error());
  return remote::ssh::Signer{key, pki_utils::SshPublicKey{wire->first, wire->second}};
}

}  // namespace

Result<std::string> pickRemoteUser(const std::string& requested, const std::vector<std::string>& allowed) {
  if (allowed.empty()) return Fail(clientErr("this issuer allows no users"));
  if (!requested.empty()) {
    // Checked ahead of the entries, so that even an issuer with "*" refuses "a,b" and "session_1".
    if (requested.find(',') != std::string::npos || requested.starts_with(kSessionPrefix)) {
      return Fail(clientErr(
          fmt::format("remote_user must be a single name and must not start with {}", kSessionPrefix)));
    }
    for (const auto& entry : allowed) {
      if (allows(entry, requested)) return requested;
    }
    return Fail(clientErr(fmt::format("remote_user {} is not allowed by this issuer", requested)));
  }
  // A lone pattern such as "dev*" is not itself a login name, so it falls through to the error
  // that lists the choices.
  if (allowed.size() == 1 && !allowed[0].ends_with("*")) return allowed[0];
  std::string list;
  for (const auto& entry : allowed) list += (list.empty() ? "" : ", ") + entry;
  return Fail(clientErr(fmt::format("the payload must name remote_user, one of: {}. Send {}", list, kRemoteUserExample)));
}

Result<int64_t> remoteCertTTL(int64_t maxTTL) {
  if (maxTTL < 0) return Fail(clientErr("issuer has an unbounded max TTL; set a bounded max TTL to use it with KVT"));
  // 120 stays 120, while 0 and 86400 both become 300. An issuer can shorten the lifetime but not
  // lengthen it.
  if (maxTTL >= 1 && maxTTL <= 299) return maxTTL;
  return int64_t{300};
}

Result<RemoteHost> resolveRemoteHostFromCertIssuer(const http_ex::CancelContext& ctx, const RemoteHostInput& in) {
  // The caller must have set CertIssuer before coming here.
  const CertIssuer& issuer = *in.CertIssuer;
  if (issuer.ExternallyProvidedUser) {
    return Fail(clientErr("this issuer takes the user from the caller's token claims, so it cannot run remote commands"));
  }
  // The lifetime itself is dropped here; the call serves to refuse an unbounded issuer early.
  // SignForRemoteHost works it out again when it signs.
  MORVELIN_TRY_VOID(remoteCertTTL(issuer.MaxTTL));
  MORVELIN_TRY(user, pickRemoteUser(in.Call.RemoteUser, issuer.AllowedUsers));
  MORVELIN_TRY(chosen, selectTVXHost(ctx, "22", in));
  RemoteHost host;
  host.Protocol = kRemoteSSH;
  host.Host = chosen.host;
  host.Port = chosen.port;
  host.Username = user;
  return host;
}

Result<pki_utils::SshCertificate> parseSignedCert(const std::string& text, const pki_utils::SshPublicKey& sent) {
  // One authorized-key line: "<type> <base64> [comment]".
  std::string_view line(text);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  // Without a blank the whole line becomes the type and the base64 part stays empty.
  const size_t sp = line.find_first_of(" \t");
  const std::string type(line.substr(0, sp));
  std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  const std::string b64(rest.substr(0, rest.find_first_of(" \t\r\n")));
  // The line is read as a plain key only to choose the message: a valid key was returned in place
  // of a certificate, or the text is no key at all.
  if (type.find("-cert-v01@openssh.com") == std::string::npos) {
    auto plain = pki_utils::ParseAuthorizedKey(text);
    if (!plain) return Fail(Wrapf(plain.error(), "failed to parse the ssh certificate: {}"));
    return Fail("ssh certificate issuer returned a key, not a certificate");
  }
  auto blob = urlx::Base64StdDecode(b64);
  if (!blob) return Fail(Wrapf(blob.error(), "failed to parse the ssh certificate: {}"));
  auto cert = pki_utils::ParseCertificate(std::span(reinterpret_cast<const uint8_t*>(blob->data()), blob->size()));
  if (!cert) return Fail(Wrapf(cert.error(), "failed to parse the ssh certificate: {}"));
  // The certificate is usable only with the private key made for this query, so one for another
  // pair is refused here and not at login.
  if (cert->Key.Blob != sent.Blob) return Fail("ssh certificate does not certify the requested key");
  return cert;
}

Result<void> SignForRemoteHost(CertSigner& signer, const CertIssuer& issuer, const std::string& onBehalfAccessID,
                               const std::string& onBehalfUniqueID, RemoteHost& host) {
  MORVELIN_TRY(ttl, remoteCertTTL(issuer.MaxTTL));
  auto key = newEd25519Signer();
  if (!key) return Fail(Wrapf(key.error(), "failed to generate an ssh key: {}"));
  const std::string pub = pki_utils::MarshalAuthorizedKey(key->PublicKey);
  types::SignSSHCertInput in;
  in.IssuerName = issuer.Name;
  in.Username = host.Username;
  in.ClientPublicKey.assign(pub.begin(), pub.end());
  in.Ttl = ttl;
  in.OnBehalfIdentity.OnBehalfAccessID = onBehalfAccessID;
  in.OnBehalfIdentity.OnBehalfUniqueID = onBehalfUniqueID;
  auto out = signer.SignSSHCert(in);
  if (!out) {
    // A refusal by the issuer is reported as client input and names both issuer and user.
    return Fail(TargetQueryClientErr(Wrapf(out.error(), "ssh certificate issuer {} did not sign for {}: {}",
                                           issuer.Name, host.Username)));
  }
  if (out->Result.empty()) return Fail("ssh certificate issuer returned no certificate");
  MORVELIN_TRY(cert, parseSignedCert(std::string(out->Result.begin(), out->Result.end()), key->PublicKey));
  // The login method is built only to see whether key and certificate work together. The host is
  // assigned last, after the final step that can fail.
  auto method = remote::ssh::PublicKeysWithCertificate(*key, cert);
  if (!method) return Fail(Wrapf(method.error(), "failed to use the ssh certificate: {}"));
  host.CertSigner = RemoteCertSigner{std::move(*key), std::move(cert)};
  return {};
}

}  // namespace morvelin::kvt
