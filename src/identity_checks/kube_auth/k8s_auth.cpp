#include "identity_checks/kube_auth/k8s_auth.h"

#include <cstdint>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <ctime>
#include <nlohmann/json.hpp>

#include "core/env_count.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/cache/in_memory_cache.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/log/log.h"
#include "platform/common.h"

namespace morvelin::authentication::k8s_auth {
namespace {

constexpr std::string_view kDefaultIssuer = "kubernetes/serviceaccount";
constexpr std::string_view kAuthGroup = "authentication.k8s.io";
constexpr std::string_view kSubject = "morvelin-auth-kube";
const Duration kClientLifetime = Seconds(1200);

// Each call to the cluster (API discovery, the token review, the Rancher
// review) ends after this, as the Rancher client's own time-out does.
std::atomic<int64_t>& CallLimitNs() {
  static std::atomic<int64_t> ns{Seconds(15).ns};
  return ns;
}

std::atomic<bool>& SkipTls() {
  static std::atomic<bool> on(ParseSkipTlsVerification(std::getenv("K8S_SKIP_TLS_VERIFICATION")));
  return on;
}

cache::LRUStore& Clients() {
  static cache::LRUStore c(100, kClientLifetime);
  return c;
}

// Cached clients; Any needs a reflected type.
struct HttpHolder {
  std::shared_ptr<http_ex::HttpClient> c;
  void Reflect(reflect::Fields&) {}
};
struct K8sHolder {
  std::shared_ptr<platform::k8s::Client> c;
  void Reflect(reflect::Fields&) {}
};

// A digest of the fields, each preceded by its length, so that no two
// different sets of fields share a key.
std::string FieldsKey(std::initializer_list<std::string_view> fields) {
  std::string enc;
  for (std::string_view f : fields) {
    uint64_t n = f.size();
    for (int i = 7; i >= 0; --i) enc += static_cast<char>((n >> (i * 8)) & 0xff);
    enc.append(f);
  }
  return "k8s:" + platform::Hex(platform::Sha256(enc));
}

std::string Md5Key(std::string_view text) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
  return "http:" + platform::Hex(std::string_view(reinterpret_cast<char*>(d), n));
}

const std::string* Str(const AnyMap& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : it->second.As<std::string>();
}

Result<std::string> StrField(const AnyMap& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || it->second.IsNil()) return std::string();
  if (auto s = it->second.As<std::string>()) return *s;
  return Fail("json: cannot unmarshal {} into Go struct field serviceAccount.{} of type string",
              gofmt::TypeName(it->second) == "float64" ? "number" : gofmt::TypeName(it->second), key);
}

struct ObjectRef {
  std::string name, uid;
  bool present = false;
};

ObjectRef Ref(const AnyMap* m, const char* key) {
  ObjectRef r;
  if (!m) return r;
  auto it = m->find(key);
  if (it == m->end()) return r;
  if (const AnyMap* o = it->second.As<AnyMap>()) {
    r.present = true;
    if (auto s = Str(*o, "name")) r.name = *s;
    if (auto s = Str(*o, "uid")) r.uid = *s;
  }
  return r;
}

// The claims of a service-account JWT, the projected "kubernetes.io" object
// preferred over the older flat claims.
Result<ServiceAccount> ReadServiceAccount(const AnyMap& c) {
  ServiceAccount sa;
  MORVELIN_TRY(flatName, StrField(c, "kubernetes.io/serviceaccount/service-account.name"));
  MORVELIN_TRY(flatUid, StrField(c, "kubernetes.io/serviceaccount/service-account.uid"));
  MORVELIN_TRY(flatPod, StrField(c, "kubernetes.io/serviceaccount/pod.name"));
  MORVELIN_TRY(flatPodUid, StrField(c, "kubernetes.io/serviceaccount/pod.uid"));
  MORVELIN_TRY(secret, StrField(c, "kubernetes.io/serviceaccount/secret.name"));
  MORVELIN_TRY(flatNs, StrField(c, "kubernetes.io/serviceaccount/namespace"));
  if (auto it = c.find("aud"); it != c.end() && !it->second.IsNil()) {
    const AnyList* l = it->second.As<AnyList>();
    if (!l) return Fail("json: cannot unmarshal {} into Go struct field serviceAccount.aud of type []string",
                        it->second.As<std::string>() ? "string" : "value");
    for (const Any& a : *l) {
      const std::string* s = a.As<std::string>();
      if (!s) return Fail("json: cannot unmarshal value into Go struct field serviceAccount.aud of type string");
      sa.Audience.push_back(*s);
    }
  }
  for (auto [key, out] : {std::pair{"exp", &sa.Expiration}, std::pair{"iat", &sa.IssuedAt}}) {
    if (auto it = c.find(key); it != c.end() && !it->second.IsNil()) {
      const double* d = it->second.As<double>();
      if (!d) return Fail("json: cannot unmarshal value into Go struct field serviceAccount.{} of type int64", key);
      *out = static_cast<int64_t>(*d);
    }
  }
  const AnyMap* k8s = nullptr;
  if (auto it = c.find("kubernetes.io"); it != c.end() && !it->second.IsNil()) {
    k8s = it->second.As<AnyMap>();
    if (!k8s) return Fail("json: cannot unmarshal value into Go struct field serviceAccount.kubernetes.io of type "
                          "projectedServiceToken");
  }
  ObjectRef sref = Ref(k8s, "serviceaccount"), pref = Ref(k8s, "pod");
  if (sref.present && !sref.name.empty() && !sref.uid.empty()) {
    sa.Name = sref.name;
    sa.UID = sref.uid;
  } else {
    sa.Name = flatName;
    sa.UID = flatUid;
  }
  if (pref.present && !pref.name.empty() && !pref.uid.empty()) {
    sa.PodName = pref.name;
    sa.PodUID = pref.uid;
  } else {
    sa.PodName = flatPod;
    sa.PodUID = flatPodUid;
  }
  if (k8s) {
    const std::string* ns = Str(*k8s, "namespace");
    sa.Namespace = ns ? *ns : "";
  } else {
    sa.Namespace = flatNs;
  }
  sa.SecretName = secret;
  return sa;
}

bool IsFamily(std::string_view alg, std::string_view prefix) {
  return alg == std::string(prefix) + "256" || alg == std::string(prefix) + "384" || alg == std::string(prefix) + "512";
}

bool IsRsa(const jwt::Key& k) { return k.kind() == jwt::Key::Kind::RsaPublic || k.kind() == jwt::Key::Kind::RsaPrivate; }
bool IsEc(const jwt::Key& k) { return k.kind() == jwt::Key::Kind::EcPublic || k.kind() == jwt::Key::Kind::EcPrivate; }

// "*" any run, every other character itself.
bool Glob(std::string_view p, std::string_view v) {
  size_t pi = 0, vi = 0, star = std::string_view::npos, mark = 0;
  while (vi < v.size()) {
    if (pi < p.size() && p[pi] != '*' && p[pi] == v[vi]) {
      ++pi;
      ++vi;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = vi;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      vi = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool Unbounded(const std::vector<std::string>& l) {
  return l.empty() || (l.size() == 1 && l[0].empty()) || l[0] == "*";
}

bool MatchesAny(const std::vector<std::string>& patterns, const std::string& v) {
  for (const auto& p : patterns)
    if (Glob(p, v)) return true;
  return false;
}

std::string podNamePrefixForUniqueID(const std::string& pod) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (true) {
    size_t d = pod.find('-', pos);
    parts.push_back(pod.substr(pos, d - pos));
    if (d == std::string::npos) break;
    pos = d + 1;
  }
  if (parts.size() < 3) return "";
  if (parts.size() == 3) return parts[0];
  std::string out;
  for (size_t i = 0; i + 2 < parts.size(); ++i) out += (i ? "-" : "") + parts[i];
  return out;
}

std::string buildK8SID(const std::vector<K8SClaimID>& ids, const ServiceAccount& sa) {
  std::string out;
  for (const auto& id : ids) {
    const std::string& v = id == "podUID"           ? sa.PodUID
                           : id == "podName"        ? sa.PodName
                           : id == "serviceAccount" ? sa.Name
                                                    : sa.Namespace;
    out = out.empty() ? v : out + "," + v;
  }
  return out;
}

Result<TokenReviewResult> ReviewOutcome(Result<platform::k8s::TokenReviewStatus> r) {
  constexpr std::string_view kPrefix = "failed to authenticate K8s cluster with TokenReview";
  if (!r) {
    if (platform::k8s::IsUnauthorized(r.error()))
      return Fail("{}, error: service account unauthorized. this could mean it has been deleted or recreated with a "
                  "new token",
                  kPrefix);
    return Fail("{}, error: {}", kPrefix, r.error().Message());
  }
  if (!r->Error.empty()) return Fail("{}. error: {}", kPrefix, r->Error);
  if (!r->Authenticated) return Fail("{}. error: service account jwt not valid", kPrefix);
  std::vector<std::string> parts;
  size_t pos = 0;
  while (true) {
    size_t c = r->Username.find(':', pos);
    parts.push_back(r->Username.substr(pos, c - pos));
    if (c == std::string::npos) break;
    pos = c + 1;
  }
  if (parts.size() != 4) return Fail("{}. error: unexpected username format", kPrefix);
  if (parts[0] != "system" || parts[1] != "serviceaccount")
    return Fail("{}. error: username returned is not a service account", kPrefix);
  return TokenReviewResult{parts[3], parts[2], r->UID};
}

class TokenReviewAPI : public TokenReviewer {
 public:
  explicit TokenReviewAPI(ClusterConfig cfg) : config(std::move(cfg)) {}
  Result<TokenReviewResult> Review(const http_ex::CancelContext& ctx, const std::string& jwt,
                                   const std::vector<std::string>& audiences) override {
    return ReviewOutcome(config.ClusterApiType == "rancher" ? rancher(ctx, jwt, audiences)
                                                            : native(ctx, jwt, audiences));
  }
  ClusterConfig config;

 private:
  Result<platform::k8s::TokenReviewStatus> native(const http_ex::CancelContext& ctx, const std::string& jwt,
                                                  const std::vector<std::string>& audiences) {
    MORVELIN_TRY(client, createK8sClient(config));
    MORVELIN_TRY_VOID(GetClientAuthenticationVersionFromServer(*client, ctx));
    http_ex::CallLimit limit(ctx, "kubernetes token review", ClusterCallLimit());
    auto review = client->CreateTokenReview(limit.Context(), jwt, audiences);
    if (!review) return Fail(limit.Explain(review.error()));
    return review;
  }
  Result<platform::k8s::TokenReviewStatus> rancher(const http_ex::CancelContext& ctx, const std::string& jwt,
                                                   const std::vector<std::string>& audiences) {
    auto client = GenerateClient(config.CACert);
    if (!client) return Fail(Wrapf(client.error(), "[rancherReviewToken] failed to create client: {}"));
    http_ex::HttpRequest req;
    req.method = "POST";
    std::string host = config.Host;
    while (host.ends_with('/')) host.pop_back();
    req.url = host + "/k8s/clusters/" + config.RancherClusterId + "/apis/authentication.k8s.io/v1/tokenreviews";
    req.headers = {{"Authorization", "Bearer " + config.RancherApiKey}, {"Content-Type", "application/json"}};
    req.body = platform::k8s::TokenReviewBody(jwt, audiences);
    http_ex::CallLimit limit(ctx, "rancher token review", ClusterCallLimit());
    auto resp = (*client)->Do(limit.Context(), req);
    if (!resp) return Fail(Wrapf(limit.Explain(resp.error()), "[rancherReviewToken] request failed: {}"));
    if (resp->bodyError) return Fail("[rancherReviewToken] failed to read response data");
    if (resp->status != 201) return Fail("[rancherReviewToken] unexpected result: {}", resp->statusLine);
    auto review = platform::k8s::ReadTokenReview(resp->body);
    if (!review) return Fail("[rancherReviewToken] failed to un-marshal response data");
    return review;
  }
};

}  // namespace

bool ParseSkipTlsVerification(const char* value) {
  if (value == nullptr) return false;
  return strconv::ParseBool(value).value_or(false);
}

void ReloadSkipTlsForTesting() {
  SkipTls() = ParseSkipTlsVerification(std::getenv("K8S_SKIP_TLS_VERIFICATION"));
}
void ClearClientCacheForTesting() { Clients().Purge(); }
Duration ClusterCallLimit() { return Duration(CallLimitNs().load()); }
void SetClusterCallLimitForTesting(Duration d) { CallLimitNs() = d.ns; }

// Far above honest use of either: past it, the bound is taken and said so.
constexpr int64_t kMaxTokenReviewRate = 10000;

// A rate setting of `name`: unset, empty or unreadable gives `def`; a
// number past `readable` (what the setting is read as: 32 bits for the
// rate, 64 for the burst) is unreadable. Above kMaxTokenReviewRate, that
// bound, with a warning naming the variable.
int64_t tokenReviewRate(const char* name, int64_t def, int64_t readable) {
  const EnvCount n = ReadEnvCount(name, readable);
  if (n.kind != EnvCount::Kind::Number || n.number < -readable - 1) return def;
  if (n.number > kMaxTokenReviewRate) {
    log::Warn(ParseEnvCount(name, n.text.c_str(), kMaxTokenReviewRate).Taken());
    return kMaxTokenReviewRate;
  }
  return n.number;
}

int32_t tokenReviewQPS() { return static_cast<int32_t>(tokenReviewRate("K8S_TOKEN_REVIEW_QPS", 5, INT32_MAX)); }

int64_t tokenReviewBurst() { return tokenReviewRate("K8S_TOKEN_REVIEW_BURST", 10, INT64_MAX); }

std::shared_ptr<TokenReviewer> tokenReviewAPIFactory(const ClusterConfig& cfg) {
  return std::make_shared<TokenReviewAPI>(cfg);
}

Result<std::shared_ptr<http_ex::HttpClient>> GenerateClient(std::string_view caCert) {
  const std::string key = Md5Key(caCert);
  if (auto hit = Clients().Get(key))
    if (const HttpHolder* h = hit->As<HttpHolder>()) return h->c;
  http_ex::ClientOptions o;
  o.timeout = Seconds(15);
  if (SkipTls()) {
    o.tls.insecureSkipVerify = true;
  } else {
    std::string pem = urlx::Base64StdDecode(caCert).value_or(std::string(caCert));
    // At least one certificate must read.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* first = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    bool any = first != nullptr;
    X509_free(first);
    BIO_free(bio);
    if (!any) return Fail("failed to parse server certificate from pem format");
    o.tls.rootsPem = pem;
    o.tls.systemRoots = false;
  }
  auto client = std::make_shared<http_ex::HttpClient>(o);
  Clients().SetWithExpire(key, Any::Of(HttpHolder{client}), kClientLifetime);
  return client;
}

Result<std::shared_ptr<platform::k8s::Client>> createK8sClient(const ClusterConfig& cfg) {
  const std::string key =
      FieldsKey({cfg.Host, cfg.CACert, cfg.TokenReviewerJWT, cfg.K8sClientCertData, cfg.K8sClientKeyData,
                 // The same fields with another auth type use other credentials.
                 cfg.K8sAuthType});
  if (auto hit = Clients().Get(key))
    if (const K8sHolder* h = hit->As<K8sHolder>()) return h->c;
  platform::k8s::RestConfig rc;
  rc.Host = cfg.Host;
  if (SkipTls()) {
    rc.Insecure = true;
  } else if (!cfg.CACert.empty()) {
    auto ca = urlx::Base64StdDecode(cfg.CACert);
    if (!ca) return Fail("failed to decode k8s Cluster CA Certificate, Error: {}", ca.error().Message());
    rc.CAData = *ca;
  }
  rc.QPS = static_cast<float>(tokenReviewQPS());
  rc.Burst = static_cast<int>(tokenReviewBurst());
  if (cfg.K8sAuthType == "client_cert") {
    auto cert = urlx::Base64StdDecode(cfg.K8sClientCertData);
    if (!cert) return Fail("failed to decode k8s client certificate, Error: {}", cert.error().Message());
    auto keyPem = urlx::Base64StdDecode(cfg.K8sClientKeyData);
    if (!keyPem) return Fail("failed to decode k8s client key, Error: {}", keyPem.error().Message());
    rc.CertData = *cert;
    rc.KeyData = *keyPem;
  } else {
    rc.BearerToken = cfg.TokenReviewerJWT;
  }
  auto client = platform::k8s::Client::New(rc);
  if (!client) return Fail("failed to establish a connection to K8s cluster, error: {}", client.error().Message());
  Clients().SetWithExpire(key, Any::Of(K8sHolder{*client}), kClientLifetime);
  return *client;
}

Result<std::string> GetClientAuthenticationVersionFromServer(platform::k8s::Client& client,
                                                             const http_ex::CancelContext& ctx) {
  http_ex::CallLimit limit(ctx, "kubernetes API discovery", ClusterCallLimit());
  auto groups = client.ServerGroups(limit.Context());
  if (!groups) {
    return Fail(Wrapf(limit.Explain(groups.error()), "failed to get supported versions for API group {}, error: {}",
                      kAuthGroup));
  }
  for (const auto& g : *groups)
    if (g.Name == kAuthGroup && !g.PreferredVersion.empty())
      return "client." + std::string(kAuthGroup) + "/" + g.PreferredVersion;
  return Fail("unable to find supported versions for API group {}", kAuthGroup);
}

Result<ServiceAccount> ParseAndValidateJWT(std::string_view token, const ClusterConfig& cfg) {
  MORVELIN_TRY(claims, jwt::ParseUnverifiedMap(token));
  if (!cfg.DisableISSValidation) {
    std::string want = cfg.Issuer.empty() ? std::string(kDefaultIssuer) : cfg.Issuer;
    const std::string* iss = Str(claims, "iss");
    if (!iss || iss->empty() || *iss != want) return Fail("invalid issuer claim");
  }
  MORVELIN_TRY(sa, ReadServiceAccount(claims));
  if (cfg.PublicKeys.empty()) return sa;

  MORVELIN_TRY(parts, jwt::SplitToken(token));
  MORVELIN_TRY(headerText, jwt::DecodeSegment(parts.header));
  std::string alg;
  if (auto h = json::ParseAny(headerText); h && h->As<AnyMap>())
    if (auto a = Str(*h->As<AnyMap>(), "alg")) alg = *a;
  const bool rs = IsFamily(alg, "RS"), es = IsFamily(alg, "ES");
  if (!rs && !es) return Fail("unsupported JWT signing method");

  std::vector<std::string> kept;
  for (const jwt::Key& key : cfg.PublicKeys) {
    if ((rs && !IsRsa(key)) || (es && !IsEc(key))) {
      kept.push_back("invalid signing method");
      continue;
    }
    auto r = jwt::Parse(token, [&](const jwt::Token&) -> Result<jwt::Key> { return key; });
    if (r) return sa;
    const uint32_t kinds = jwt::ErrorKinds(r.error());
    if (kinds == jwt::ValidationErrorIssuedAt) return sa;  // only "iat" in the future
    if (kinds & jwt::ValidationErrorSignatureInvalid) {
      kept.push_back(r.error().Message());
      continue;
    }
    return Fail(r.error());
  }
  std::string msg = "failed to validate JWT:\n";
  for (const auto& e : kept) msg += "\n" + e;
  return Fail("{}", msg);
}

Result<types::KubernetesClaims> GetKubeClaims(const KubeAuthMethodTokenIssuer& issuer, const ServiceAccount& sa,
                                              std::string_view configName, std::string_view configId,
                                              std::string_view k8sId) {
  if (sa.UID.empty()) return Fail("could not parse UID from claims");
  const int64_t base = issuer.MachineTime.value_or(static_cast<int64_t>(std::time(nullptr)));
  types::KubernetesClaims c;
  c.AccessID = issuer.AccessId;
  c.Nonce = crypto_ex::SharedCryptoAdapter().Rand()->GenerateNonce();
  c.TokenType = types::TokenType("k8s");
  auto& p = c.KubernetesResourceParams;
  p.ServiceAccountName = sa.Name;
  p.ServiceAccountUID = sa.UID;
  p.PodName = sa.PodName;
  p.PodUID = sa.PodUID;
  p.ServiceAccountSecretName = sa.SecretName;
  p.Namespace = sa.Namespace;
  p.ConfigName = configName;
  p.ConfigID = configId;
  p.K8SID = k8sId;
  const char* appUid = std::getenv("MORVELIN_K8S_APP_UID_AS_CLIENT");
  p.UsePodIdInUniqueId = appUid && strconv::ParseBool(appUid).value_or(false);
  c.StandardClaims.ExpiresAt = base + std::max<int64_t>(issuer.TokenExpirationInSec, 10);
  c.StandardClaims.IssuedAt = base;
  c.StandardClaims.Audience = sa.Audience.empty() ? "" : sa.Audience.front();
  c.StandardClaims.Subject = kSubject;
  return c;
}

Result<std::string> K8SAuth::CreateKubeAuthMethodToken(std::string_view token) const {
  if (!Cluster || !Issuer) return Fail("kubernetes auth configuration is incomplete");
  MORVELIN_TRY(sa, ParseAndValidateJWT(token, *Cluster));
  auto lookup = [&]() -> Result<void> {
    if (!trFactory) return Fail("no token review factory is set");
    auto reviewer = trFactory(*Cluster);
    MORVELIN_TRY(r, reviewer->Review(http_ex::CancelContext::Background(), std::string(token), sa.Audience));
    if (r.Name != sa.Name) return Fail("JWT names did not match");
    if (sa.UID.empty()) return Fail("could not parse UID from claims");
    if (r.UID != sa.UID) return Fail("JWT UIDs did not match");
    if (r.Namespace != sa.Namespace) return Fail("JWT namespaces did not match");
    return {};
  };
  if (auto r = lookup(); !r) {
    std::string msg = fmt::format("failed to verify Kubernetes JWT via review API. error: {}", r.error().Message());
    if (Logger) {
      Logger->Errorf(msg);
    } else {
      log::Errorf("{}", msg);
    }
    return Fail("{}", msg);
  }
  MORVELIN_TRY(claims, GetKubeClaims(*Issuer, sa, Cluster->ConfigName, Cluster->ConfigID, buildK8SID(K8SClaims, sa)));
  auto t = jwt::NewWithClaims(jwt::GetSigningMethod("RS256"), claims);
  auto signed_ = t.SignedString(Issuer->SigningKey);
  if (!signed_) return Fail("failed to sign kubernetes auth method token. error: {}", signed_.error().Message());
  return signed_;
}

std::string UniqueID(std::string_view accessId, const types::KubernetesResourceParams* params) {
  if (!params) return std::string(accessId) + "--";
  std::string out = std::string(accessId) + "-" + params->ConfigID + "-" + params->K8SID;
  if (params->UsePodIdInUniqueId) out += "-" + podNamePrefixForUniqueID(params->PodName);
  return out;
}

Result<types::KubernetesResourceParams> AuthenticateKubernetesSignature(const types::KubernetesAccessRules* rules,
                                                                        std::string_view token,
                                                                        std::string_view accessId) {
  if (!rules) return Fail("access rules must be provided");
  auto der = urlx::Base64StdDecode(rules->PubKeyValue);
  if (!der) return Fail("error decoding public key. {}", der.error().Message());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der->data());
  EVP_PKEY* pkey = d2i_PUBKEY(nullptr, &p, static_cast<long>(der->size()));
  if (!pkey) return Fail("error parsing public key. asn1: structure error");
  jwt::Key key = jwt::Key::FromPkey(std::shared_ptr<EVP_PKEY>(pkey, &EVP_PKEY_free), false);

  types::KubernetesClaims claims;
  auto parsed = jwt::ParseWithClaims(token, claims, [&](const jwt::Token& t) -> Result<jwt::Key> {
    auto a = t.Header.find("alg");
    const std::string* alg = a == t.Header.end() ? nullptr : a->second.As<std::string>();
    if (!alg || *alg != "RS256" || !t.Method || t.Method->family() != jwt::Family::RSA)
      return Fail("unexpected signing method: {}", a == t.Header.end() ? "<nil>" : V(a->second));
    return key;
  });
  if (!parsed) return Fail("failed to parse and validate Kubernetes auth method JWT. {}", parsed.error().Message());
  if (claims.Nonce.empty()) return Fail("error while validating Kubernetes token: Missing nonce field");
  if (claims.AccessID != accessId) return Fail("error while validating Kubernetes token: Invalid access id {}", claims.AccessID);
  if (claims.StandardClaims.Subject != kSubject)
    return Fail("error while validating Kubernetes token: Invalid Subject {}", claims.StandardClaims.Subject);
  if (!rules->Audience.empty() && rules->Audience != claims.StandardClaims.Audience)
    return Fail("error while validating Kubernetes token: Invalid Audience {}", claims.StandardClaims.Audience);
  const auto& kp = claims.KubernetesResourceParams;
  if (!Unbounded(rules->Namespaces) && !MatchesAny(rules->Namespaces, kp.Namespace))
    return Fail("error while validating Kubernetes token: Invalid service account namespace {}", kp.Namespace);
  if (!Unbounded(rules->ServiceAccountNames) && !MatchesAny(rules->ServiceAccountNames, kp.ServiceAccountName))
    return Fail("error while validating Kubernetes token: Invalid service account name {}", kp.ServiceAccountName);
  if (!Unbounded(rules->PodNames) && !MatchesAny(rules->PodNames, kp.PodName))
    return Fail("error while validating Kubernetes token: Invalid pod name {}", kp.PodName);
  return kp;
}

Result<LocalIdentity> GetK8sLocalIdentity() {
  auto cfg = platform::k8s::InClusterConfig();
  if (!cfg) return Fail("failed to get connection details from local pod identity, error: {}", cfg.error().Message());
  LocalIdentity id{cfg->Host, "", cfg->BearerToken};
  if (cfg->CAFile.empty()) {
    log::Warnf("no CA cert in local pod identity");
  } else if (auto ca = platform::ReadFile(cfg->CAFile)) {
    id.CACert = urlx::Base64StdEncode(*ca);
  } else {
    log::Warnf("failed to read CA cert from local pod identity, path {} error: {}", cfg->CAFile, ca.error().Message());
  }
  return id;
}

}  // namespace morvelin::authentication::k8s_auth
