#include "certificate/acme/client.h"

#include <openssl/ec.h>
#include <openssl/evp.h>

#include "infra/crypto_ex/internal/keys.h"
#include "infra/log/log.h"
#include "infra/types/target_details_ca.h"

namespace morvelin::certificate::acme {

namespace {

std::map<CAProvider, std::string> buildDirectoryTable() {
  types::LetsEncryptTargetDetails le;
  types::GoogleTrustTargetDetails gt;
  types::DigiCertTargetDetails dc;
  std::map<CAProvider, std::string> t;
  le.Environment = "production";
  t["letsencrypt"] = le.GetAcmeDirectoryURL();
  le.Environment = "staging";
  t["letsencrypt-staging"] = le.GetAcmeDirectoryURL();
  t["zerossl"] = "https://acme.zerossl.com/v2/DV90";
  t["buypass"] = "https://api.buypass.com/acme/directory";
  t["buypass-test"] = "https://api.test4.buypass.no/acme/directory";
  gt.Environment = "production";
  t["google-trust"] = gt.GetAcmeDirectoryURL();
  gt.Environment = "staging";
  t["google-trust-staging"] = gt.GetAcmeDirectoryURL();
  for (const auto& [name, type] : {std::pair{"digicert-us", "us-production"}, std::pair{"digicert-eu", "eu-production"},
                                   std::pair{"digicert-us-demo", "us-demo"}, std::pair{"digicert-eu-demo", "eu-demo"}}) {
    dc.DirectoryType = type;
    t[name] = dc.GetAcmeDirectoryURL();
  }
  return t;
}

bool alwaysBinds(const CAProvider& p) {
  static constexpr std::string_view kNames[] = {"zerossl",          "digicert-us",      "digicert-eu",
                                                "digicert-us-demo", "digicert-eu-demo", "google-trust",
                                                "google-trust-staging"};
  for (std::string_view n : kNames) {
    if (p == n) return true;
  }
  return false;
}

Result<AcmeUser> loadOrCreateAccount(const Config& c, bool& isNew) {
  AcmeUser u;
  u.Email = c.Email;
  if (!c.AccountKeyPEM.empty()) {
    auto key = parsePrivateKeyPEM(c.AccountKeyPEM);
    if (!key) return Fail(Wrapf(key.error(), "failed to parse existing account key: {}"));
    u.privateKey = *key;
    u.PrivateKeyPEM = c.AccountKeyPEM;
    if (!c.AccountURL.empty()) u.Registration = RegistrationResource{c.AccountURL, ""};
    log::Infof("Loaded existing ACME account for {} (URL: {})", c.Email, c.AccountURL);
    isNew = false;
    return u;
  }
  auto key = generatePrivateKey();
  if (!key) return Fail(Wrapf(key.error(), "failed to generate private key: {}"));
  auto pem = encodePrivateKeyPEM(*key);
  if (!pem) return Fail(Wrapf(pem.error(), "failed to encode private key to PEM: {}"));
  u.privateKey = *key;
  u.PrivateKeyPEM = *pem;
  log::Infof("Created new ACME account for {}", c.Email);
  isNew = true;
  return u;
}

}  // namespace

const std::map<CAProvider, std::string>& directoryTable() {
  static const std::map<CAProvider, std::string> table = buildDirectoryTable();
  return table;
}

bool Config::RequiresEAB() const {
  if (!AccountKeyPEM.empty()) return false;
  if (alwaysBinds(Provider)) return true;
  return !EABKeyID.empty() && !EABHMACKey.empty();
}

Result<void> Config::Validate() const {
  if (Provider.empty() && DirectoryURL.empty()) return Fail("either Provider or DirectoryURL must be specified");
  if (RequiresEAB() && (EABKeyID.empty() || EABHMACKey.empty())) return Fail("EAB credentials required for {}", Provider);
  return {};
}

std::string Config::GetDirectoryURL() const {
  if (!DirectoryURL.empty()) return DirectoryURL;
  const auto& t = directoryTable();
  auto it = t.find(Provider);
  if (it == t.end()) return "";
  // A test server stands in for every authority of the table.
  return platform::acme::directoryOverride(it->second);
}

acme::CertificateKeyType Config::GetCertificateKeyType() const {
  if (CertificateKeyType == "EC256") return CertificateKeyType::EC256;
  if (CertificateKeyType == "EC384") return CertificateKeyType::EC384;
  if (CertificateKeyType == "RSA2048") return CertificateKeyType::RSA2048;
  if (CertificateKeyType == "RSA3072") return CertificateKeyType::RSA3072;
  return CertificateKeyType::RSA4096;
}

Result<platform::acme::Key> generatePrivateKey() {
  EVP_PKEY* raw = EVP_EC_gen("P-256");
  if (raw == nullptr) return Fail(Error(crypto_ex::internal::LastOpenSslError("EC key generation failed")));
  return platform::acme::Key(raw, EVP_PKEY_free);
}

Result<std::string> encodePrivateKeyPEM(const platform::acme::Key& key) {
  const int id = key ? EVP_PKEY_get_base_id(key.get()) : EVP_PKEY_NONE;
  if (id == EVP_PKEY_RSA || id == EVP_PKEY_EC) {
    auto der = crypto_ex::internal::EncodeTypeSpecificPrivate(key.get());
    if (!der) {
      if (id == EVP_PKEY_EC) return Fail(Wrapf(der.error(), "failed to marshal ECDSA private key: {}"));
      return Fail(der.error());
    }
    return crypto_ex::internal::EncodePem(id == EVP_PKEY_RSA ? "RSA PRIVATE KEY" : "EC PRIVATE KEY", *der);
  }
  if (id == EVP_PKEY_ED25519) {
    auto der = crypto_ex::internal::EncodePkcs8(key.get());
    if (!der) return Fail(Wrapf(der.error(), "failed to marshal Ed25519 private key: {}"));
    return crypto_ex::internal::EncodePem("PRIVATE KEY", *der);
  }
  return Fail("unsupported key type: {}", id == EVP_PKEY_X25519 ? "*ecdh.PrivateKey" : "<nil>");
}

Result<std::unique_ptr<Client>> NewClient(SDKClient* sdkClient, const Config& config) {
  if (auto r = config.Validate(); !r) return Fail(Wrapf(r.error(), "invalid config: {}"));
  bool isNew = false;
  auto user = loadOrCreateAccount(config, isNew);
  if (!user) return Fail(Wrapf(user.error(), "failed to initialize ACME account: {}"));

  const std::string directoryURL = config.GetDirectoryURL();
  (void)config.GetCertificateKeyType();  // for certificates; no order is placed here
  std::shared_ptr<http_ex::HttpClient> http = platform::acme::DefaultHTTPClient();
  if (config.Timeout.ns > 0) {
    http = platform::acme::HTTPClientWithTimeout(config.Timeout);
    log::Infof("[ACME] Configured HTTP client with timeout: {}", config.Timeout.String());
  }
  auto lib = platform::acme::Library::Open(std::move(http), directoryURL);
  if (!lib) return Fail(Wrapf(lib.error(), "failed to create ACME client: {}"));

  std::unique_ptr<Client> c(new Client(config));
  c->sdkClient = sdkClient;
  c->acmeClient = std::move(*lib);
  c->user = std::move(*user);
  c->isNewAccount = isNew;
  if (config.Challenge) {
    if (auto r = c->setupChallengeSolver(); !r) return Fail(Wrapf(r.error(), "failed to setup challenge solver: {}"));
  }
  if (c->isNewAccount) {
    auto reg = config.RequiresEAB()
                   ? c->acmeClient->RegisterWithEAB(c->user->privateKey, c->user->Email, config.EABKeyID,
                                                    config.EABHMACKey)
                   : c->acmeClient->Register(c->user->privateKey, c->user->Email);
    if (!reg) return Fail(Wrapf(reg.error(), "failed to register ACME account: {}"));
    c->user->Registration = RegistrationResource{reg->URI, reg->Body};
    log::Infof("Registered new ACME account with {}", directoryURL);
  }
  return c;
}

Result<void> Client::UpdateAccountEmail(const std::string& email) {
  if (email.empty()) return Fail("email is required");
  if (!user) return Fail("ACME user is not initialized");
  if (!user->Registration || user->Registration->URI.empty()) return Fail("ACME account URL is missing");
  auto reg = acmeClient->UpdateRegistration(user->privateKey, user->Registration->URI, user->Email);
  if (!reg) return Fail(Wrapf(reg.error(), "failed to update ACME account email: {}"));
  user->Email = email;
  user->Registration = RegistrationResource{reg->URI, reg->Body};
  return {};
}

Result<void> Client::DeactivateAccount() {
  if (!user) return Fail("ACME user is not initialized");
  if (!user->Registration || user->Registration->URI.empty()) return Fail("ACME account URL is missing");
  if (auto r = acmeClient->Deactivate(user->privateKey, user->Registration->URI); !r) {
    return Fail(Wrapf(r.error(), "failed to deactivate ACME account: {}"));
  }
  return {};
}

std::string Client::GetAccountKeyPEM() const { return user ? user->PrivateKeyPEM : ""; }

std::string Client::GetAccountURL() const {
  return user && user->Registration ? user->Registration->URI : "";
}

}  // namespace morvelin::certificate::acme
