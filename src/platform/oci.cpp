#include "platform/oci.h"

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

#include "core/urlx.h"
#include "infra/jwt/jwt.h"
#include "platform/common.h"
#include "platform/endpoints.h"
#include "platform/ociauth.h"

namespace morvelin::platform::oci {
namespace {

constexpr std::string_view kPlaceholderURL = "https://localhost";

struct Url {
  std::string host, target;  // target: path and query, "/" at least
};

Url SplitUrl(std::string_view u) {
  Url out;
  if (auto p = u.find("://"); p != std::string_view::npos) u.remove_prefix(p + 3);
  auto slash = u.find_first_of("/?");
  out.host = std::string(u.substr(0, slash));
  out.target = slash == std::string_view::npos ? "/" : std::string(u.substr(slash));
  if (out.target.starts_with("?")) out.target = "/" + out.target;
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string ExpandHome(const std::string& path) {
  if (path == "~" || path.starts_with("~/")) return HomeDir() + path.substr(1);
  return path;
}


// A variable's value, or the content of the file it names by absolute path.
Result<std::string> ValueOrFile(const char* name) {
  std::string v = TrimSpace(Getenv(name));
  if (v.empty()) return Fail("can not create resource principal, environment variable: {}, not present", name);
  if (v.starts_with("/")) {
    MORVELIN_TRY(text, ReadFile(v));
    return TrimSpace(text) + (text.find("-----BEGIN") != std::string::npos ? "\n" : "");
  }
  return v;
}

Request JsonPost(const std::string& url, std::string body) {
  Request r;
  r.method = "POST";
  r.url = url;
  r.body = std::move(body);
  r.headers["Content-Type"] = {"application/json"};
  r.headers["Accept"] = {"application/json"};
  r.headers["User-Agent"] = {"morvelin"};
  return r;
}

}  // namespace

Result<ApiKeyConfig> LoadApiKeyConfig() {
  std::string file = Getenv("OCI_CLI_CONFIG_FILE");
  if (file.empty()) file = HomeDir() + "/.oci/config";
  std::string profile = Getenv("OCI_CLI_PROFILE");
  if (profile.empty()) profile = "DEFAULT";
  MORVELIN_TRY(text, ReadFile(ExpandHome(file)));
  Ini ini = ParseIni(text);
  auto it = ini.find(profile);
  if (it == ini.end()) return Fail("profile {} not found in {}", profile, file);
  auto& s = it->second;
  ApiKeyConfig c{s["tenancy"], s["user"], s["fingerprint"], s["region"], "", s["pass_phrase"]};
  if (std::string r = TrimSpace(Getenv("OCI_CLI_REGION")); !r.empty()) c.region = r;
  for (auto [name, value] : {std::pair{"tenancy", &c.tenancy}, std::pair{"user", &c.user},
                             std::pair{"fingerprint", &c.fingerprint}, std::pair{"region", &c.region}}) {
    if (value->empty()) return Fail("{} is missing from profile {} of {}", name, profile, file);
  }
  if (s["key_file"].empty()) return Fail("key_file is missing from profile {} of {}", profile, file);
  MORVELIN_TRY(key, ReadFile(ExpandHome(s["key_file"])));
  c.keyPem = std::move(key);
  return c;
}

Result<ApiKeyConfig> LoadResourcePrincipalConfig() {
  std::string version = TrimSpace(Getenv("OCI_RESOURCE_PRINCIPAL_VERSION"));
  if (version != "2.2")
    return Fail("can not create resource principal, environment variable: OCI_RESOURCE_PRINCIPAL_VERSION, "
                "unsupported value: {}", version);
  MORVELIN_TRY(rpst, ValueOrFile("OCI_RESOURCE_PRINCIPAL_RPST"));
  MORVELIN_TRY(pem, ValueOrFile("OCI_RESOURCE_PRINCIPAL_PRIVATE_PEM"));
  std::string region = TrimSpace(Getenv("OCI_RESOURCE_PRINCIPAL_REGION"));
  if (region.empty())
    return Fail("can not create resource principal, environment variable: OCI_RESOURCE_PRINCIPAL_REGION, not present");
  auto claims = jwt::ParseUnverifiedMap(rpst);
  if (!claims) return Fail(Wrapf(claims.error(), "failed to read the resource principal token: {}"));
  auto tenant = claims->find("res_tenant");
  const std::string* tenancy = tenant == claims->end() ? nullptr : tenant->second.As<std::string>();
  if (!tenancy || tenancy->empty()) return Fail("the resource principal token names no tenancy (res_tenant)");
  ApiKeyConfig c;
  c.tenancy = *tenancy;
  c.region = region;
  c.keyPem = pem;
  c.passphrase = Getenv("OCI_RESOURCE_PRINCIPAL_PRIVATE_PEM_PASSPHRASE");
  c.keyId = "ST$" + rpst;
  return c;
}

namespace {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr ReadCert(const std::string& pem) {
  BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
  BIO_free(b);
  return X509Ptr(x);
}

std::string Der(X509* x) {
  int n = i2d_X509(x, nullptr);
  if (n <= 0) return "";
  std::string out(static_cast<size_t>(n), '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  i2d_X509(x, &p);
  return out;
}

// The tenancy named in the subject as "opc-tenant:<ocid>" or
// "opc-identity:<ocid>".
std::string CertTenancy(X509* x) {
  X509_NAME* name = X509_get_subject_name(x);
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    ASN1_STRING* d = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
    std::string v(reinterpret_cast<const char*>(ASN1_STRING_get0_data(d)), static_cast<size_t>(ASN1_STRING_length(d)));
    for (std::string_view prefix : {"opc-tenant:", "opc-identity:"}) {
      if (v.starts_with(prefix)) return v.substr(prefix.size());
    }
  }
  return "";
}

// A fresh RSA key: its private PEM and its public key (SubjectPublicKeyInfo DER).
Result<std::pair<std::string, std::string>> NewSessionKey() {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  if (!key) return Fail("failed to generate the session key");
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  std::string pem(data, static_cast<size_t>(n));
  BIO_free(b);
  int len = i2d_PUBKEY(key, nullptr);
  std::string spki(static_cast<size_t>(len > 0 ? len : 0), '\0');
  auto* p = reinterpret_cast<unsigned char*>(spki.data());
  i2d_PUBKEY(key, &p);
  EVP_PKEY_free(key);
  return std::make_pair(std::move(pem), std::move(spki));
}

http_ex::HttpRequest ToHttp(std::string method, std::string url, const Headers& headers, std::string body) {
  http_ex::HttpRequest req;
  req.method = std::move(method);
  req.url = std::move(url);
  for (const auto& [name, values] : headers)
    for (const auto& v : values) req.headers.emplace_back(name, v);
  req.body = std::move(body);
  return req;
}

Result<std::string> Metadata(const std::string& path) {
  http_ex::HttpRequest req;
  req.url = GetEndpoints().ociMetadata + "/opc/v2/" + path;
  req.headers = {{"Authorization", "Bearer Oracle"}};
  auto resp = Send(req, Seconds(10));
  if (!resp) return Fail(Wrapf(resp.error(), "failed to read {} from the instance metadata service: {}", path));
  if (resp->status != 200) {
    return Fail("failed to read {} from the instance metadata service: status {}", path, resp->status);
  }
  return resp->body;
}

}  // namespace

Result<ApiKeyConfig> LoadInstancePrincipalConfig() {
  MORVELIN_TRY(regionText, Metadata("instance/regionInfo/regionIdentifier"));
  MORVELIN_TRY(leafPem, Metadata("identity/cert.pem"));
  MORVELIN_TRY(leafKeyPem, Metadata("identity/key.pem"));
  MORVELIN_TRY(intermediatePem, Metadata("identity/intermediate.pem"));
  std::string region = TrimSpace(regionText);
  if (region.empty()) return Fail("the instance metadata service names no region");
  X509Ptr leaf = ReadCert(leafPem);
  X509Ptr intermediate = ReadCert(intermediatePem);
  if (!leaf || !intermediate) return Fail("the instance identity certificates are not PEM certificates");
  std::string tenancy = CertTenancy(leaf.get());
  if (tenancy.empty()) return Fail("the instance certificate names no tenancy");

  std::string fingerprint;
  for (unsigned char c : Sha256(Der(leaf.get()))) {
    if (!fingerprint.empty()) fingerprint += ':';
    fingerprint += fmt::format("{:02X}", c);
  }
  MORVELIN_TRY(session, NewSessionKey());
  nlohmann::ordered_json body;
  body["certificate"] = urlx::Base64StdEncode(Der(leaf.get()));
  body["publicKey"] = urlx::Base64StdEncode(session.second);
  body["intermediateCertificates"] = {urlx::Base64StdEncode(Der(intermediate.get()))};
  body["purpose"] = "DEFAULT";
  body["fingerprintAlgorithm"] = "SHA256";
  Request r = JsonPost("/x509", body.dump());
  ApiKeyConfig instance;
  instance.tenancy = tenancy;
  instance.region = region;
  instance.keyPem = leafKeyPem;
  instance.keyId = tenancy + "/fed-x509-sha256/" + fingerprint;
  ociauth::BaseClient federation{AuthHost(region), "morvelin", "/v1", instance, nullptr};
  const auto now = static_cast<int64_t>(std::time(nullptr));
  MORVELIN_TRY_VOID(ociauth::PrepareRequest(federation, r, now));
  MORVELIN_TRY_VOID(Sign(r, instance, now));
  MORVELIN_TRY(resp, Send(ToHttp(r.method, r.url, r.headers, r.body), Seconds(10)));
  if (resp.status != 200) {
    return Fail("failed to get a security token from the federation endpoint: status {}", resp.status);
  }
  std::string token;
  try {
    token = nlohmann::json::parse(resp.body).value("token", "");
  } catch (const std::exception&) {
  }
  if (token.empty()) return Fail("the federation endpoint's reply holds no security token");

  ApiKeyConfig c;
  c.tenancy = tenancy;
  c.region = region;
  c.keyPem = std::move(session.first);
  c.keyId = "ST$" + token;
  return c;
}

Result<ApiKeyConfig> LoadConfig(std::string_view authType) {
  if (authType == "apikey" || authType == "resource" || authType == "instance") {
    auto cfg = authType == "apikey"     ? LoadApiKeyConfig()
               : authType == "resource" ? LoadResourcePrincipalConfig()
                                        : LoadInstancePrincipalConfig();
    if (!cfg) return Fail(Wrapf(cfg.error(), "failed to load oci credentails: {}"));
    return cfg;
  }
  return Fail("failed to load oci credentails: unknown OCI auth type {}", authType);
}

Result<void> Sign(Request& r, const ApiKeyConfig& cfg, int64_t unixTime) {
  const Url u = SplitUrl(r.url);
  if (!r.headers.contains("Date")) r.headers["Date"] = {FormatUtc(unixTime, "%a, %d %b %Y %H:%M:%S GMT")};
  std::vector<std::pair<std::string, std::string>> signed_{
      {"date", r.headers["Date"].front()},
      {"(request-target)", Lower(r.method) + " " + u.target},
      {"host", u.host},
  };
  if (r.method == "POST" || r.method == "PUT" || r.method == "PATCH") {
    r.headers["Content-Length"] = {std::to_string(r.body.size())};
    if (!r.headers.contains("Content-Type")) r.headers["Content-Type"] = {"application/json"};
    r.headers["X-Content-Sha256"] = {urlx::Base64StdEncode(Sha256(r.body))};
    signed_.emplace_back("content-length", r.headers["Content-Length"].front());
    signed_.emplace_back("content-type", r.headers["Content-Type"].front());
    signed_.emplace_back("x-content-sha256", r.headers["X-Content-Sha256"].front());
  }
  std::string names, text;
  for (const auto& [name, value] : signed_) {
    if (!names.empty()) {
      names += ' ';
      text += '\n';
    }
    names += name;
    text += name + ": " + value;
  }
  MORVELIN_TRY(sig, RsaSha256Sign(cfg.keyPem, text, cfg.passphrase));
  r.headers["Authorization"] = {R"(Signature version="1",keyId=")" + cfg.KeyId() +
                                R"(",algorithm="rsa-sha256",headers=")" + names + R"(",signature=")" +
                                urlx::Base64StdEncode(sig) + "\""};
  return {};
}

std::string AuthHost(std::string_view region) {
  // Set counts, even to an empty value.
  if (const char* host = std::getenv("OCI_SDK_AUTH_CLIENT_REGION_URL"); host != nullptr) return host;
  return "auth." + std::string(region) + ".oraclecloud.com";
}

Result<Headers> SignedLoginHeaders(ociauth::OciClient& client) {
  client.Base().Host = std::string(kPlaceholderURL);
  MORVELIN_TRY(login, client.ConstructLoginRequest("/auth"));
  const Url u = SplitUrl(login.url);
  login.headers["Host"] = {u.host};
  login.headers["(request-target)"] = {Lower(login.method) + " " + u.target};
  return login.headers;
}

namespace {

struct Clients {
  ociauth::AuthenticationClient auth;
  ociauth::OciClient requests;
};

Result<Clients> getOciClients(std::string_view authType) {
  MORVELIN_TRY(cfg, LoadConfig(authType));
  auto auth = ociauth::NewAuthenticationClientWithConfigurationProvider(cfg);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to initialize oci authentication client: {}"));
  auto requests = ociauth::NewOciClientWithConfigurationProvider(cfg);
  if (!requests) return Fail(Wrapf(requests.error(), "failed to initialize oci request client: {}"));
  return Clients{std::move(*auth), std::move(*requests)};
}

// The request prepared for the authentication client's host, user agent and
// base path (the client itself left as it is) and signed with the request
// client's key.
Result<SignedRequest> signAndEncodeRequest(const ociauth::AuthenticationClient& auth, const ociauth::OciClient& oci,
                                           Request r) {
  ociauth::BaseClient target = auth.Base();
  const auto now = static_cast<int64_t>(std::time(nullptr));
  MORVELIN_TRY_VOID(ociauth::PrepareRequest(target, r, now));
  MORVELIN_TRY_VOID(Sign(r, oci.Config(), now));
  return SignedRequest{r.url, r.headers, r.body};
}

// Steps shared by both proofs: the clients and the signed login headers.
Result<std::pair<Clients, Headers>> clientsAndLoginHeaders(std::string_view authType) {
  MORVELIN_TRY(clients, getOciClients(authType));
  auto headers = SignedLoginHeaders(clients.requests);
  if (!headers) return Fail(Wrapf(headers.error(), "failed to sign oci request: {}"));
  return std::make_pair(std::move(clients), std::move(*headers));
}

}  // namespace

std::string NewRetryToken() {
  unsigned char b[16];
  RAND_bytes(b, sizeof(b));
  return Hex(std::string_view(reinterpret_cast<const char*>(b), sizeof(b)));
}

Result<SignedRequest> GetSignedAuthRequest(std::string_view authType) {
  MORVELIN_TRY(start, clientsAndLoginHeaders(authType));
  auto& [clients, headers] = start;
  ociauth::AuthenticateClientRequest auth;
  auth.AuthenticateClientDetails.RequestHeaders = std::move(headers);
  MORVELIN_TRY(r, auth.HTTPRequest("POST", "/authentication/authenticateClient"));
  return signAndEncodeRequest(clients.auth, clients.requests, std::move(r));
}

Result<SignedRequest> GetCloudIdRequest(std::string_view authType, const std::vector<std::string>& groupOCIDs) {
  MORVELIN_TRY(start, clientsAndLoginHeaders(authType));
  auto& [clients, headers] = start;
  ociauth::AuthenticateClientRequest auth;
  auth.AuthenticateClientDetails.RequestHeaders = std::move(headers);
  MORVELIN_TRY(reply, clients.auth.AuthenticateClient(http_ex::CancelContext::Background(), auth));
  const auto& result = reply.AuthenticateClientResult;
  if (!result.IsSuccess.value_or(false)) return Fail("failed to authenticate: {}", result.ErrorMessage.value_or(""));
  if (!result.Principal) return Fail("failed to authenticate: the answer names no principal");
  ociauth::FilterGroupMembershipRequest groups;
  groups.FilterGroupMembershipDetails.Principal = *result.Principal;
  groups.FilterGroupMembershipDetails.GroupIds = groupOCIDs;
  MORVELIN_TRY(r, groups.HTTPRequest("POST", "/filterGroupMembership"));
  return signAndEncodeRequest(clients.auth, clients.requests, std::move(r));
}

Result<std::string> GetCloudId(std::string_view authType, const std::vector<std::string>& groupOCIDs) {
  MORVELIN_TRY(r, GetCloudIdRequest(authType, groupOCIDs));
  nlohmann::ordered_json j;
  j["Url"] = r.Url;
  j["Headers"] = r.headers;
  j["Body"] = urlx::Base64StdEncode(r.Body);
  return j.dump();
}

}  // namespace morvelin::platform::oci
