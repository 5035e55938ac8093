#include "targets/service_checks.h"

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

#include "cli/parsers.h"
#include "cli/request_uri.h"
#include "core/strconv.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/utils/netip.h"
#include "platform/common.h"

namespace morvelin::targets {

namespace {

bool blank(std::string_view s) { return platform::TrimSpace(s).empty(); }

bool isInteger(std::string_view s) { return static_cast<bool>(strconv::ParseInt(s, 10, 64)); }

void trimTrailingSlashes(std::string& s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
}

}  // namespace

Result<void> ArtifactoryTargetValidateParams(const types::ArtifactoryTargetDetails* d) {
  if (d == nullptr) return Fail("Empty ArtifactoryTargetDetails");
  if (d->ArtifactoryBaseURL.empty() || d->ArtifactoryAdminUsername.empty() || d->ArtifactoryAdminApiKey.empty()) {
    return Fail("Invalid Artifactory Target Details");
  }
  return {};
}

Result<void> ChefTargetValidateParams(const types::ChefTargetDetails* d) {
  if (d == nullptr) return Fail("Empty Chef target");
  if (d->ChefServerHostName.empty() || d->ChefServerKey.empty() || d->ChefServerUsername.empty() ||
      d->ChefServerPort.empty()) {
    return Fail("Invalid Chef Target Details");
  }
  return {};
}

Result<void> GithubTargetValidateParams(types::GithubTargetDetails* d) {
  if (d == nullptr) return Fail("empty Github Target Details");
  if (d->GithubAppId == 0 || d->GithubAppPrivateKey.empty()) {
    return Fail("some of github target details (app id/key) are missing");
  }
  if (d->GithubBaseURL.empty()) d->GithubBaseURL = std::string(kGithubPublicBaseURL);
  return {};
}

Result<void> GitlabTargetValidateParams(const types::GitlabTargetDetails& d) {
  if (auto u = cli::ParseRequestURI(d.GitlabURL); !u) return Fail("invalid gitlab url: {}", u.error().Message());
  if (d.GitlabAccessToken.empty()) return Fail("gitlab target token must be non-empty");
  return {};
}

Result<void> RabbitMQTargetValidateParams(const types::RabbitMQTargetDetails* d) {
  if (d == nullptr) return Fail("Empty DB target");
  if (d->RabbitmqServerURI.empty()) return Fail("Missing required parameters - server uri");
  if (d->RabbitmqServerUser.empty()) return Fail("Missing required parameters - server user");
  if (d->RabbitmqServerPassword.empty()) return Fail("Missing required parameters - password");
  return {};
}

Result<void> VenafiValidateParams(types::VenafiTargetDetails* d) {
  if (d == nullptr) return Fail("Empty venafi target");
  if (d->VenafiUseTPP) {
    if (d->VenafiAccessToken.empty()) return Fail("when using TPP Access Token must be set");
    if (d->VenafiRefreshToken.empty()) return Fail("when using TPP Refresh Token must be set");
    if (d->VenafiBaseURL.empty()) return Fail("when using TPP Base URL must be set");
    if (d->VenafiTPPClientID.empty()) d->VenafiTPPClientID = "morvelin";
  } else if (d->VenafiApiKey.empty()) {
    return Fail("missing API key");
  }
  if (d->VenafiZone.empty()) return Fail("missing zone");
  return {};
}

Result<std::string> normalizeF5URL(std::string_view url) {
  std::string text = platform::TrimSpace(url);
  if (text.empty()) return Fail("missing required parameters - url");
  if (text.find("://") == std::string::npos) text = "https://" + text;
  auto parsed = cli::URL::Parse(text);
  if (!parsed || parsed->Host.empty()) return Fail("invalid f5-big-ip url");
  cli::URL u = std::move(*parsed);
  if (u.Scheme != "https" && u.Scheme != "http") return Fail("invalid f5-big-ip url scheme");
  trimTrailingSlashes(u.Path);
  for (std::string_view suffix : {std::string_view("/mgmt/tm"), std::string_view("/mgmt")}) {
    if (u.Path.ends_with(suffix)) u.Path.resize(u.Path.size() - suffix.size());
  }
  u.RawPath.clear();
  u.RawQuery.clear();
  u.ForceQuery = false;
  u.Fragment.clear();
  std::string out = u.String();
  trimTrailingSlashes(out);
  return out;
}

Result<void> F5BigIpTargetValidateParams(const types::F5BigIpTargetDetails* d) {
  if (d == nullptr) return Fail("empty f5-big-ip target");
  if (blank(d->Url)) return Fail("missing required parameters - url");
  if (blank(d->Username)) return Fail("missing required parameters - username");
  if (blank(d->Password)) return Fail("missing required parameters - password");
  MORVELIN_TRY_VOID(normalizeF5URL(d->Url));
  return {};
}

namespace okta {
Result<void> ValidateTargetParams(const types::OktaTargetDetails* d) {
  if (d == nullptr) return Fail("invalid okta target");
  if (blank(d->OktaApiToken)) return Fail("missing required parameter - api token");
  if (blank(d->OktaURL)) return Fail("missing required parameter - okta url");
  return {};
}
}  // namespace okta

namespace keycloak {
Result<void> ValidateTargetParams(const types::KeycloakTargetDetails* d) {
  if (d == nullptr) return Fail("invalid keycloak target");
  if (blank(d->KeycloakURL)) return Fail("missing required parameter - keycloak url");
  if (blank(d->KeycloakRealm)) return Fail("missing required parameter - keycloak realm");
  if (blank(d->KeycloakClientID)) return Fail("missing required parameter - client id");
  if (blank(d->KeycloakClientSecret)) return Fail("missing required parameter - client secret");
  return {};
}
}  // namespace keycloak

namespace ping {
Result<void> ValidateTargetParams(types::PingTargetDetails* d) {
  if (d == nullptr) return Fail("Empty Ping target");
  if (d->PingURL.empty()) return Fail("missing required parameter - ping url");
  if (auto u = cli::ParseRequestURI(d->PingURL); !u) return Fail("invalid PingFederate URL, error: {}", u.error().Message());
  if (!utils::ValidateInternalUrl(d->PingURL)) return Fail("invalid PingFederate URL");
  if (d->PrivilegedUser.empty()) return Fail("missing required parameter - privileged username");
  if (d->UserPassword.empty()) return Fail("missing required parameter - user password");
  if (d->AdministrativePort.empty()) {
    d->AdministrativePort = "9999";
  } else if (!isInteger(d->AdministrativePort)) {
    return Fail("invalid administrative port, must be integer");
  }
  if (d->AuthorizationPort.empty()) {
    d->AuthorizationPort = "9031";
  } else if (!isInteger(d->AuthorizationPort)) {
    return Fail("invalid authorization port, must be integer");
  }
  return {};
}
}  // namespace ping

namespace cloudflare {
Result<void> ValidateTargetParams(const types::CloudflareTargetDetails* d) {
  if (d == nullptr) return Fail("invalid cloudflare target");
  if (blank(d->ApiToken)) return Fail("missing required parameter - api token");
  return {};
}
}  // namespace cloudflare

namespace salesforce {

namespace {

// The CA certificate the tenant's new secrets are wrapped to: a PEM X.509
// certificate with an RSA key of at least 4096 bits.
Result<void> checkCACert(const std::vector<uint8_t>& pem) {
  if (pem.empty()) return Fail("bad parameter - CA Cert");
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* der = nullptr;
  long len = 0;
  if (bio == nullptr || PEM_read_bio(bio.get(), &name, &header, &der, &len) != 1) {
    return Fail("couldn't parse CA Cert");
  }
  const unsigned char* p = der;
  std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, len), X509_free);
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(der);
  if (cert == nullptr) return Fail("couldn't parse CA Cert: x509: malformed certificate");
  EVP_PKEY* key = X509_get0_pubkey(cert.get());
  if (key == nullptr) return Fail("couldn't parse CA Cert: x509: unsupported public key");
  if (EVP_PKEY_base_id(key) == EVP_PKEY_RSA && EVP_PKEY_get_bits(key) < 4096) return Fail("rsa bit len must be 4096");
  return {};
}

}  // namespace

Result<void> ValidateTarget(const types::SalesforceTargetDetails& d) {
  if (d.AuthFlow != "USER-PASSWORD" && d.AuthFlow != "JWT") return Fail("unsupported auth flow type {}", d.AuthFlow);
  if (d.TenantUrl.empty()) return Fail("missing required parameter - tenant url");
  if (d.ClientId.empty()) return Fail("missing required parameter - client id");
  if (d.Username.empty()) return Fail("missing required parameter - username");
  if (d.AuthFlow == "JWT") {
    if (d.AppPrivateKey.empty()) return Fail("missing required parameter - app private key");
    auto key = crypto_ex::SharedCryptoAdapter().Rsa()->ConvertPrivateKeyFromPEM(
        crypto_ex::ByteView(d.AppPrivateKey.data(), d.AppPrivateKey.size()));
    if (!key) return Fail("couldn't parse App private key: {}", key.error().Message());
  } else {
    if (d.ClientSecret.empty()) return Fail("missing required parameter - client secret");
    if (d.Password.empty()) return Fail("missing required parameter - password");
    if (d.SecurityToken.empty()) return Fail("missing required parameter - security token");
  }
  if (d.CACertName.empty()) return {};
  return checkCACert(d.CACertData);
}

}  // namespace salesforce

}  // namespace morvelin::targets
