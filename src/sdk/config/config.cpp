#include "sdk/config/config.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "core/json.h"
#include "core/received_text.h"
#include "core/urlx.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/env/env.h"
#include "infra/fsutil/fsutil.h"
#include "infra/http_ex/retry.h"

namespace morvelin::sdk {

namespace {

std::string lastChar(const std::string& s) { return s.empty() ? std::string() : s.substr(s.size() - 1); }

// Moves both service URLs to the environment named by an identifier's tag,
// unless the caller chose the account-service URL.
void setUrlsByTag(Config& c, const std::string& id, size_t validLength) {
  const char* env = std::getenv("MORVELIN_URL");
  if (env != nullptr && *env != '\0' && std::string_view(env) != kDefaultDUZServerURL) return;
  if (c.DUZServerURL.find(kDevelopmentDomain) != std::string::npos) return;
  if (id.size() != validLength) return;
  if (!c.DUZServerURL.empty() && c.DUZServerURL != kDefaultDUZServerURL) return;
  const std::string tag = lastChar(id);
  auto urls = env::GetEnvFromTag(tag);
  if (!urls) {
    log::Warnf("setUrlsByTag - failed to GetEnvFromTag: '{}'", tag);
    return;
  }
  c.DUZServerURL = urls->first;
  c.AuthServerURL = urls->second;
  c.usesTagOverride = true;
}

std::mutex gPublicMu;
std::optional<bool>& publicOverride() {
  static std::optional<bool> v;
  return v;
}
bool publicAtStartup() {
  static const bool v = std::getenv("MORVELIN_PUBLIC") != nullptr;
  return v;
}

}  // namespace

bool IsPublicMode() {
  std::lock_guard lock(gPublicMu);
  if (publicOverride()) return *publicOverride();
  return publicAtStartup();
}

void SetPublicModeForTesting(std::optional<bool> on) {
  std::lock_guard lock(gPublicMu);
  publicOverride() = on;
}

void Config::SetAccessID(const std::string& id) {
  AccessID = id;
  SetDuzUrlFromAccessID(id);
}
void Config::SetDuzUrlFromAccessID(const std::string& id) { setUrlsByTag(*this, id, 16); }
void Config::SetDuzUrlFromTToken(const std::string& token) { setUrlsByTag(*this, token, 35); }
std::string Config::GetTToken() const { return StaticCreds ? StaticCreds->Token : std::string(); }

std::shared_ptr<Config> NewConfig(std::string duzURL, const std::vector<Option>& opts) {
  auto c = std::make_shared<Config>();
  c->DUZServerURL = std::move(duzURL);
  c->DisableDNSOptimization = false;
  c->DynamicSecretPullLatency = Milliseconds(700);
  ApplyOptions(*c, opts);
  return c;
}

void ApplyOptions(Config& cfg, const std::vector<Option>& opts) {
  for (const auto& o : opts) {
    if (o) o(cfg);
  }
}

Option WithAuthURL(std::string url) {
  return [url = std::move(url)](Config& c) {
    if (!c.usesTagOverride) c.AuthServerURL = url;
  };
}
Option WithCertAuthURL(std::string url) {
  return [url = std::move(url)](Config& c) { c.CertAuthServerURL = url; };
}
Option WithDisableDNSOptimization(bool disable) {
  return [disable](Config& c) { c.DisableDNSOptimization = disable; };
}
Option WithCredsRenewalMode(std::string mode) {
  return [mode = std::move(mode)](Config& c) { c.CRMode = mode; };
}
Option WithCustomerFragments(std::shared_ptr<CustomerFragmentsConfigJson> fragments) {
  return [fragments = std::move(fragments)](Config& c) {
    if (fragments) c.CustomerFragments = fragments;
  };
}
Option WithCustomHeaders(Header headers) {
  return [headers = std::move(headers)](Config& c) {
    if (c.CustomHeaders.empty()) {
      c.CustomHeaders = headers;
      return;
    }
    for (const auto& [name, values] : headers) {
      auto& dst = c.CustomHeaders[urlx::CanonicalHeaderKey(name)];
      dst.insert(dst.end(), values.begin(), values.end());
    }
  };
}
Option WithAccessTokenFetchFn(std::string accessID, TokenFetchFn fetch, std::string authMethodType) {
  return [accessID = std::move(accessID), fetch = std::move(fetch),
          authMethodType = std::move(authMethodType)](Config& c) {
    c.SetAccessID(accessID);
    c.AccessTokenFetchFn = fetch;
    c.AccessType = std::string(kAccessTypeToken);
    c.AuthMethodType = authMethodType;
  };
}
Option WithOriginalClientIP(std::string ip) {
  return [ip = std::move(ip)](Config& c) { c.OriginalClientIP = ip; };
}
Option WithProxyCredsForwardingIP(std::string proxyJWT, std::string clientIP) {
  return [proxyJWT = std::move(proxyJWT), clientIP = std::move(clientIP)](Config& c) {
    c.ProxyJWT = proxyJWT;
    c.OriginalClientIP = clientIP;
  };
}
Option WithPreAuthFn(std::function<Result<void>(const std::string&)> fn) {
  return [fn = std::move(fn)](Config& c) { c.PreAuthFn = fn; };
}
Option WithSaasHealthCheck(std::function<bool()> fn) {
  return [fn = std::move(fn)](Config& c) { c.SaasHealthCheckFn = fn; };
}
Option WithTmpToken() {
  return [](Config& c) { c.TmpToken = true; };
}
Option WithRestrictClientAccount() {
  return [](Config& c) { c.RestrictClient = true; };
}
Option WithAPIKey(std::string accessID, std::string apiKey) {
  return [accessID = std::move(accessID), apiKey = std::move(apiKey)](Config& c) {
    c.SetAccessID(accessID);
    c.APIKey = apiKey;
    c.AccessType = std::string(kAccessTypeAPIKey);
  };
}
Option WithPass(std::string accessID, std::string accountID, std::string password) {
  return [accessID = std::move(accessID), accountID = std::move(accountID),
          password = std::move(password)](Config& c) {
    c.SetAccessID(accessID);
    c.AccountId = accountID;
    c.Pass = password;
    c.AccessType = std::string(kAccessTypeEmailPass);
  };
}
Option WithCertBasedAccess(std::string accessID, std::string cert, std::string key, std::string challengeB64,
                           std::string signedChallengeB64) {
  return [=](Config& c) {
    c.AccessType = std::string(kAccessTypeCertificate);
    c.SetAccessID(accessID);
    c.Cert = cert;
    c.Key = key;
    c.CertChallengeB64 = challengeB64;
    c.SignedCertChallengeB64 = signedChallengeB64;
  };
}
Option WithStaticCreds(std::optional<Credentials> creds, std::string accessID) {
  return [creds = std::move(creds), accessID = std::move(accessID)](Config& c) {
    c.StaticCreds = creds;
    c.SetAccessID(accessID);
    if (creds) c.SetDuzUrlFromTToken(creds->Token);
    c.AccessType = std::string(kAccessTypeStaticCreds);
  };
}
Option WithInternalOIDCStaticCreds(std::optional<Credentials> creds, std::string accessID,
                                   std::string provider) {
  return
      [creds = std::move(creds), accessID = std::move(accessID), provider = std::move(provider)](Config& c) {
        c.StaticCreds = creds;
        c.SetAccessID(accessID);
        c.OIDCProvider = provider;
        c.AccessType = std::string(kAccessTypeStaticCreds);
      };
}
Option WithTToken(std::string token) {
  return [token = std::move(token)](Config& c) { c.SetDuzUrlFromTToken(token); };
}
Option WithClientType(std::string clientType) {
  return [clientType = std::move(clientType)](Config& c) {
    if (clientType.empty()) return;
    c.ClientType = clientType;
    c.CustomHeaders[urlx::CanonicalHeaderKey(kClientTypeHeader)] = {clientType};
  };
}

std::shared_ptr<Config> NewConfigForUniversalIdentityAccess(std::string duzURL, std::string accessID,
                                                            TokenFetchFn fetch, std::vector<Option> opts) {
  opts.push_back(WithAccessTokenFetchFn(std::move(accessID), std::move(fetch), "universal_identity"));
  return NewConfig(std::move(duzURL), opts);
}

TokenFetchFn GetDefUniversalIdentityAccessTokenFetchFn(std::string token, std::string tokenFilePath) {
  return [token = std::move(token), path = std::move(tokenFilePath)]() -> Result<std::string> {
    if (!token.empty()) return token;
    // Read as the program's own files are: a FIFO or a device named there
    // holds no login up, nor is read without end.
    if (!path.empty()) return fsutil::ReadOwnFile(path);
    return Fail("ERR! uid-token not provided");
  };
}

// ---- gateway HTTP clients ---------------------------------------------------

namespace {

std::shared_ptr<http_ex::HttpClient> newGwClient() {
  http_ex::ClientOptions o;
  o.timeout = Seconds(55);
  o.proxyFromEnvironment = true;
  // Keytabs, passwords and tokens travel on these calls: the server's
  // certificate is always verified, also for a gateway on this machine.
  o.tls = http_ex::GetHttpTransportTlsConf();
  return std::make_shared<http_ex::HttpClient>(o);
}

}  // namespace

bool IsLocalGatewayURL(std::string_view u) {
  return u.starts_with("https://localhost:") || u.starts_with("https://127.0.0.") ||
         u.starts_with("https://0.0.0.0:");
}

std::shared_ptr<http_ex::HttpClient> getGwHttpClient(std::string_view gatewayURL) {
  static const std::shared_ptr<http_ex::HttpClient> local = newGwClient();
  static const std::shared_ptr<http_ex::HttpClient> remote = newGwClient();
  return IsLocalGatewayURL(gatewayURL) ? local : remote;
}

std::function<Result<void>(const std::string&)> RefreshGwJwksFn(std::string gatewayURL,
                                                                std::string accessID) {
  return [gatewayURL = std::move(gatewayURL),
          accessID = std::move(accessID)](const std::string& token) -> Result<void> {
    if (gatewayURL.empty() || IsPublicMode()) return {};
    std::string body =
        "access_id=" + urlx::QueryEscape(accessID) + "&access_token=" + urlx::QueryEscape(token);
    http_ex::HttpRequest req;
    req.method = "POST";
    req.url = gatewayURL + "/api/jwks";
    req.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                   {"Content-Length", std::to_string(body.size())}};
    req.body = std::move(body);
    // Whatever happens, the login goes on: the refresh is best effort.
    (void)getGwHttpClient(gatewayURL)->Do(http_ex::CancelContext::Background(), req);
    return {};
  };
}

// ---- customer-fragment documents -----------------------------------------------

Result<std::shared_ptr<CustomerFragmentsConfigJson>> LoadCustomerFragmentsFromFile(const std::string& path) {
  auto text = fsutil::ReadOwnFile(path);
  if (!text) return Fail("failed to load customer fragments from file {}. error: {}", path, text.error().Message());
  auto doc = std::make_shared<CustomerFragmentsConfigJson>();
  if (auto r = json::Unmarshal(*text, *doc); !r) {
    return Fail("failed to load customer fragments from file {}. error: {}", path, r.error().Message());
  }
  return doc;
}

namespace {

struct FragmentValue {
  std::string Value, WrapAlg, WrapIV, WrapTag;
};

Result<FragmentValue> buildCustomerFragmentValue(const GenCustomerFragmentInput& in,
                                                 const crypto_ex::Bytes& secret) {
  using namespace customer_fragment;
  FragmentValue v;
  if (CfType(in.FragmentType).Canonical() != kCfHsmWrapEncrypt) {
    v.Value = crypto_ex::Base64Encode(secret);
    return v;
  }
  if (in.HsmKeyLabel.empty())
    return Fail("cannot generate {} customer fragment: missing hsm key label", kCfHsmWrapEncrypt);
  auto hsm = GetHsmInstance();
  if (!hsm) return Fail("cannot generate {} customer fragment: HSM not initialized", kCfHsmWrapEncrypt);
  std::string alg = in.WrapAlg.empty() ? std::string(kDefaultWrapAlg) : in.WrapAlg;
  MORVELIN_TRY_VOID(ValidateWrapAlg(alg));
  auto wrapped = hsm->Wrap(in.HsmKeyLabel, alg, secret, std::nullopt);
  if (!wrapped) return Fail(Wrapf(wrapped.error(), "failed to encrypt-wrap customer fragment with hsm: {}"));
  v.Value = crypto_ex::Base64Encode(wrapped->Wrapped);
  v.WrapAlg = alg;
  if (wrapped->Params && !wrapped->Params->IV.empty())
    v.WrapIV = crypto_ex::Base64Encode(wrapped->Params->IV);
  if (wrapped->Params && !wrapped->Params->Tag.empty())
    v.WrapTag = crypto_ex::Base64Encode(wrapped->Params->Tag);
  return v;
}

}  // namespace

Result<CustomerFragmentsConfigJson> GenerateNewCustomerFragment(const GenCustomerFragmentInput& in) {
  auto* rnd = crypto_ex::SharedCryptoAdapter().Rand();
  MORVELIN_TRY(id, rnd->GenerateRandId("cf-", 20));
  MORVELIN_TRY(secret, rnd->GenerateRandomBytes(64));
  auto v = buildCustomerFragmentValue(in, secret);
  std::fill(secret.begin(), secret.end(), 0);
  if (!v) return Fail(v.error());
  customer_fragment::CustomerFragmentConfig cf;
  cf.Id = id;
  cf.Value = v->Value;
  cf.Description = in.Description;
  cf.Name = in.Name;
  cf.FragmentType = in.FragmentType;
  cf.HsmKeyLabel = in.HsmKeyLabel;
  cf.WrapAlg = v->WrapAlg;
  cf.WrapIV = v->WrapIV;
  cf.WrapTag = v->WrapTag;
  CustomerFragmentsConfigJson doc;
  doc.Fragments.push_back(std::move(cf));
  return doc;
}

Result<size_t> selectFragmentForRewrap(const CustomerFragmentsConfigJson& doc,
                                       const RewrapCustomerFragmentInput& in) {
  using customer_fragment::kCfHsmWrapEncrypt;
  const auto& fr = doc.Fragments;
  if (!in.CfId.empty()) {
    for (size_t i = 0; i < fr.size(); i++)
      if (fr[i].Id == in.CfId) return i;
    return Fail("customer fragment with id {} not found", in.CfId);
  }
  std::vector<size_t> hits;
  if (!in.CfName.empty()) {
    for (size_t i = 0; i < fr.size(); i++)
      if (fr[i].Name == in.CfName) hits.push_back(i);
    if (hits.size() > 1) return Fail("multiple customer fragments named {}; select by --cf-id", in.CfName);
    if (hits.empty()) return Fail("customer fragment with name {} not found", in.CfName);
    return hits[0];
  }
  for (size_t i = 0; i < fr.size(); i++) {
    if (customer_fragment::CfType(fr[i].FragmentType).Canonical() == kCfHsmWrapEncrypt) hits.push_back(i);
  }
  if (hits.size() > 1)
    return Fail("multiple {} customer fragments found; select one with --cf-id or --name", kCfHsmWrapEncrypt);
  if (hits.empty()) return Fail("no {} customer fragment found to re-wrap", kCfHsmWrapEncrypt);
  return hits[0];
}

Result<customer_fragment::CustomerFragmentConfig*> RewrapCustomerFragment(CustomerFragmentsConfigJson* doc,
                                                                          RewrapCustomerFragmentInput& in) {
  using namespace customer_fragment;
  if (doc == nullptr || doc->Fragments.empty()) return Fail("no customer fragments to re-wrap");
  if (in.NewKekRef.empty()) return Fail("missing new kek reference");
  MORVELIN_TRY(idx, selectFragmentForRewrap(*doc, in));
  CustomerFragmentConfig& cf = doc->Fragments[idx];
  if (CfType(cf.FragmentType).Canonical() != kCfHsmWrapEncrypt) {
    return Fail("customer fragment {} is not an {} fragment and cannot be re-wrapped", CutReceived(cf.Id),
                kCfHsmWrapEncrypt);
  }
  auto hsm = GetHsmInstance();
  if (!hsm) return Fail("cannot re-wrap customer fragment: HSM not initialized");
  std::string alg = cf.WrapAlg.empty() ? std::string(kDefaultWrapAlg) : cf.WrapAlg;
  MORVELIN_TRY_VOID(ValidateWrapAlg(alg));
  std::string oldKek;
  if (!in.OldKekRef.empty()) {
    if (cf.HsmKeyLabel.empty()) {
      return Fail(
          "cannot re-wrap customer fragment {}: stored hsm key label is missing; cannot verify old kek "
          "reference",
          CutReceived(cf.Id));
    }
    if (cf.HsmKeyLabel != in.OldKekRef) {
      return Fail("old kek reference mismatch for customer fragment {}: provided {}, stored {}", CutReceived(cf.Id),
                  in.OldKekRef, CutReceived(cf.HsmKeyLabel));
    }
    oldKek = in.OldKekRef;
  } else {
    if (cf.HsmKeyLabel.empty())
      return Fail("cannot re-wrap customer fragment {}: missing old kek reference", CutReceived(cf.Id));
    oldKek = cf.HsmKeyLabel;
    in.OldKekRef = oldKek;
  }
  auto wrapped = crypto_ex::Base64Decode(cf.Value);
  if (!wrapped) return Fail(Wrapf(wrapped.error(), "invalid customer fragment value: {}"));
  MORVELIN_TRY(params, DecodeWrapParams(alg, cf.WrapIV, cf.WrapTag));
  auto secret = hsm->Unwrap(oldKek, alg, *wrapped, params);
  if (!secret) return Fail(Wrapf(secret.error(), "failed to decrypt customer fragment with old hsm kek: {}"));
  if (secret->size() != 64) {
    return Fail("the decrypted customer fragment value is invalid. want length {}, got: {}", 64,
                secret->size());
  }
  auto rewrapped = hsm->Wrap(in.NewKekRef, alg, *secret, std::nullopt);
  if (!rewrapped)
    return Fail(Wrapf(rewrapped.error(), "failed to encrypt-wrap customer fragment with new hsm kek: {}"));
  cf.Value = crypto_ex::Base64Encode(rewrapped->Wrapped);
  cf.HsmKeyLabel = in.NewKekRef;
  cf.WrapAlg = alg;
  cf.WrapIV.clear();
  cf.WrapTag.clear();
  if (rewrapped->Params && !rewrapped->Params->IV.empty())
    cf.WrapIV = crypto_ex::Base64Encode(rewrapped->Params->IV);
  if (rewrapped->Params && !rewrapped->Params->Tag.empty())
    cf.WrapTag = crypto_ex::Base64Encode(rewrapped->Params->Tag);
  return &cf;
}

}  // namespace morvelin::sdk
