/*
 * Turns a fetch into one SDK request and the reply into the type that the Store interface asks
 * for. The SDK methods used here take no context, so the requests go through BoundedCall, which
 * gets the caller's context and the store's shared calls_. The lambdas own copies of what they use
 * and do not refer back to the store. The client arrives ready made; NewClientFromConfig builds
 * one from the agent's login settings.
 */
#include "client/agent/direct_store.h"

#include <utility>

#include "client/agent/agent_log.h"
#include "client/client_from_profile.h"
#include "client/config/access_type.h"
#include "client/config/profile.h"
#include "client/config/settings.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/pki_utils/csr.h"
#include "infra/types/dynamic_secrets.h"
#include "infra/types/keys.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/secret_values.h"

namespace morvelin::agent {

// Gives one entry more than there are commas and keeps empty ones: "a,,b" becomes "a", "", "b".
// Blanks around an entry are not trimmed.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    // After a trailing comma start equals the text's size. That is still a legal position for
    // substr, which then gives the last, empty entry.
    start = comma + 1;
  }
}

// Runs from the cheapest check to the real client, and a failing step ends it with an error.
Result<std::shared_ptr<sdk::AdminClient>> NewClientFromConfig(std::vector<sdk::ClientOption> opts,
                                                              const AuthConfig& auth) {
  // The access type first: a wrong word is the user's to fix whatever the
  // settings file holds.
  auto accessType = config::NewAccessType(auth.AccessType);
  if (!accessType) return Fail(Wrapf(accessType.error(), "invalid access_type: {}"));
  if (auto dns = config::InitDuzDns(); !dns) return Fail(Wrapf(dns.error(), "failed to init DNS: {}"));
  config::ClientProfile profile;
  profile.AccessId = auth.AccessID;
  profile.AccessType = *accessType;
  profile.AccessKey = auth.AccessKey;
  profile.K8SAuthParams.K8SAuthConfigName = auth.K8sAuthConfigName;
  // Only the K8S login gets the gateway URL through the profile; for other access types the
  // setting is left out here.
  if (*accessType == config::kK8S) profile.GatewayURL = auth.GatewayURL;
  // Added after the caller's own options, whatever they are.
  opts.push_back(sdk::WithTmpToken());
  MORVELIN_TRY(cfg, client::GetClientConfByAccessType(profile, false, std::move(opts)));
  // A null config can arrive without an error. It has to be caught here, before it is moved into
  // the client.
  if (!cfg) return Fail("access type has no login of its own");
  return sdk::NewClient(std::move(cfg));
}

namespace {

Attrs named(const std::string& name) { return {{"name", name}}; }

}  // namespace

// Returns the whole output marshalled as JSON text, not the bare secret, so whoever reads it must
// parse it first.
Result<std::string> DirectStore::GetSecretValue(const Context& ctx, const std::string& name) {
  LogInfo("Getting static secret value", named(name));
  // The lambda holds its own reference to the client instead of this. A call still running when
  // the shutdown wait is over therefore keeps its client alive.
  auto c = client_;
  auto out = BoundedCall<types::GetSecretValueOutput>(calls_, ctx, "get secret value " + name, [c, name](const Context&) {
    types::GetSecretValueInput in;
    in.Name = name;
    return c->GetSecretValue(in);
  });
  if (!out) return Fail(Wrapf(out.error(), "failed to get secret value: {}"));
  auto text = json::Marshal(*out);
  if (!text) return Fail(Wrapf(text.error(), "failed to marshal secret value for {}: {}", Q(name)));
  LogInfo("Got secret value successfully", named(name));
  return *text;
}

// The reply is already typed, so no JSON step is needed; only the username and password are passed
// on.
Result<RotatedSecretValues> DirectStore::GetRotatedSecretValue(const Context& ctx, const std::string& name) {
  LogInfo("Getting rotated secret value", named(name));
  auto c = client_;
  auto out = BoundedCall<types::GetRotatedSecretValueOutput>(calls_, ctx, "get rotated secret value " + name, [c, name](const Context&) {
    types::GetRotatedSecretValueInput in;
    in.Name = name;
    return c->GetRotatedSecretValue(in);
  });
  if (!out) return Fail(Wrapf(out.error(), "failed to get rotated secret value: {}"));
  LogInfo("Got rotated secret value successfully", named(name));
  return RotatedSecretValues{out->Value.Username, out->Value.Password};
}

// Can fail at three levels: the call itself, an error reported inside a successful reply, and a
// value that is not a JSON object.
Result<AnyMap> DirectStore::GetDynamicSecretValue(const Context& ctx, const std::string& name) {
  LogInfo("Getting dynamic secret value", named(name));
  auto c = client_;
  auto out = BoundedCall<types::GetDynamicSecretValueOutput>(calls_, ctx, "get dynamic secret value " + name, [c, name](const Context&) {
    types::GetDynamicSecretValueInput in;
    in.Name = name;
    // This limit travels inside the request and is separate from the deadline in ctx, which
    // BoundedCall receives. Changing one does not change the other.
    in.Timeout = Seconds(30);
    return c->GetDynamicSecretValue(in);
  });
  if (!out) return Fail(Wrapf(out.error(), "failed to get dynamic secret value for {}: {}", Q(name)));
  // Tested before the value is parsed, so the message names the reported cause and not a parse
  // failure that follows from it.
  if (!out->Error.empty()) return Fail("failed to get dynamic secret value for {}: {}", Q(name), out->Error);
  auto parsed = json::ParseAny(out->Value);
  if (!parsed) return Fail(Wrapf(parsed.error(), "failed to parse dynamic secret value for {}: {}", Q(name)));
  auto m = parsed->As<AnyMap>();
  // Text such as [1] parses as JSON but is no object, and ends here.
  if (!m)
    return Fail("failed to parse dynamic secret value for {}: {}", Q(name), NotAnObject(*parsed).Message());
  LogInfo("Got dynamic secret value successfully", named(name));
  return *m;
}

Result<std::string> DirectStore::GetSSHCertificate(const Context& ctx, const std::string& issuer,
                                                   const std::string& username, const std::string& pubKeyData,
                                                   int64_t ttl) {
  LogInfo("Getting SSH certificate", named(issuer));
  auto c = client_;
  auto out = BoundedCall<types::SignSSHCertOutput>(calls_, ctx, "get SSH certificate " + issuer, [c, issuer, username, pubKeyData, ttl](const Context&) {
    types::SignSSHCertInput in;
    in.IssuerName = issuer;
    in.Username = username;
    // The key text is copied byte for byte, with no decoding. The ttl is likewise passed on as
    // given, zero included.
    in.ClientPublicKey.assign(pubKeyData.begin(), pubKeyData.end());
    in.Ttl = ttl;
    return c->SignSSHCert(in);
  });
  if (!out) return Fail(Wrapf(out.error(), "failed to get ssh certificate: {}"));
  LogInfo("Got SSH certificate successfully", named(issuer));
  return std::string(out->Result.begin(), out->Result.end());
}

// A CSR takes precedence: when csrData is present, keyData is not used and the key and names come
// from the CSR. The request is complete before BoundedCall starts, so a malformed CSR fails
// without a call to the platform.
Result<std::string> DirectStore::GetPKICertificate(const Context& ctx, const std::string& issuer,
                                                   const std::string& keyData, const std::string& csrData,
                                                   int64_t ttl) {
  LogInfo("Getting PKI certificate", named(issuer));
  types::SignPKICertInput in;
  in.IssuerName = issuer;
  in.Ttl = ttl;
  if (!csrData.empty()) {
    auto csr = pki_utils::ExtractCSRDataFromPem(pki_utils::ByteView(reinterpret_cast<const uint8_t*>(csrData.data()), csrData.size()));
    if (!csr) return Fail(Wrapf(csr.error(), "failed to extract CSR data: {}"));
    // The extracted key is base64 text while the request takes the decoded bytes. In the other
    // branch keyData is copied as it stands.
    auto key = urlx::Base64StdDecode(csr->KeyData);
    if (!key) return Fail(Wrapf(key.error(), "failed to decode key data: {}"));
    in.ClientPublicKey.assign(key->begin(), key->end());
    in.CommonName = csr->CommonName;
    // The names come as comma-separated text: "a,b" gives two entries, and an empty field gives
    // one empty entry.
    in.AltNames = SplitCommas(csr->AltNames);
    in.URISANs = SplitCommas(csr->URISANs);
    in.IpAddrs = SplitCommas(csr->IpAddrs);
    in.ExtraExtensions = csr->ExtraExtensions;
    in.ExtraExtensionsFromCsr = !csr->ExtraExtensions.empty();
  } else {
    in.ClientPublicKey.assign(keyData.begin(), keyData.end());
    // SplitCommas("") gives a list of one empty entry, not an empty list, so the request has the
    // same shape as one from a CSR without such names.
    in.AltNames = SplitCommas("");
    in.URISANs = SplitCommas("");
    in.IpAddrs = SplitCommas("");
  }
  auto c = client_;
  auto out = BoundedCall<types::SignPKICertOutput>(calls_, ctx, "get PKI certificate " + issuer,
                                                    [c, in](const Context&) { return c->SignPKICert(in); });
  if (!out) return Fail(Wrapf(out.error(), "failed to get PKI certificate: {}"));
  LogInfo("Got PKI certificate successfully", named(issuer));
  return std::string(out->CertPEM.begin(), out->CertPEM.end());
}

}  // namespace morvelin::agent
