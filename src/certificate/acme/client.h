// One ACME client per certificate-authority account: the table of known
// authorities and their directories, the rule for which of them demand an
// external account binding, account keys generated and read in their PEM
// forms, the registration of a new account, the contact update and the
// deactivation. Nothing is stored here: the account key and URL go back to
// the caller.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/duration.h"
#include "core/error.h"
#include "core/reflect.h"
#include "certificate/acme/challenge.h"
#include "platform/acme.h"

namespace morvelin::sdk {
class Client;
}

namespace morvelin::certificate::acme {

// A certificate authority and one of its environments, named in the
// directory table.
using CAProvider = std::string;

// The eleven authorities and their directory addresses.
const std::map<CAProvider, std::string>& directoryTable();

// The key type of certificates.
enum class CertificateKeyType { EC256, EC384, RSA2048, RSA3072, RSA4096 };

struct Config {
  std::string DirectoryURL;  // wins over Provider
  CAProvider Provider;
  std::string Email;
  std::string AccountSecretPath;  // carried, not read
  std::string AccountKeyPEM;      // empty: a new account
  std::string AccountURL;
  std::string CertificateKeyType;
  std::string EABKeyID;
  std::string EABHMACKey;
  // Of each HTTP request; 0 or less keeps the default client.
  Duration Timeout;
  // The challenge whose solver is installed; none: no solver.
  std::optional<ChallengeConfig> Challenge;

  // "either Provider or DirectoryURL must be specified", "EAB credentials
  // required for %s"; nothing else.
  Result<void> Validate() const;
  // No binding for a stored account; always for zerossl, DigiCert and
  // Google Trust; else when both values are given.
  bool RequiresEAB() const;
  // DirectoryURL, else the table's address for Provider, else empty.
  std::string GetDirectoryURL() const;
  // Exact names; anything else is RSA 4096.
  acme::CertificateKeyType GetCertificateKeyType() const;
};

struct RegistrationResource {
  std::string URI;
  std::string Body;  // the account object the authority returned
  void Reflect(reflect::DeferredFields auto& f) {
    f("URI", URI, R"(json:"uri,omitempty")");
    f("Body", Body, R"(json:"body,omitempty")");
  }
};

// The account as the protocol layer sees it.
struct AcmeUser {
  std::string Email;
  std::optional<RegistrationResource> Registration;  // none while no account URL is set
  platform::acme::Key privateKey;
  std::string PrivateKeyPEM;

  const std::string& GetEmail() const { return Email; }
  const std::optional<RegistrationResource>& GetRegistration() const { return Registration; }
  const platform::acme::Key& GetPrivateKey() const { return privateKey; }
  void Reflect(reflect::DeferredFields auto& f) {
    f("Email", Email, R"(json:"email")");
    f("Registration", Registration, R"(json:"registration,omitempty")");
    f("PrivateKeyPEM", PrivateKeyPEM, R"(json:"private_key_pem,omitempty")");
  }
};

// What the client needs of the platform client (the DNS-01 set-up reads
// target details through it); callers pass theirs.
using SDKClient = sdk::Client;

class Client {
 public:
  // "email is required", "ACME user is not initialized", "ACME account URL
  // is missing", "failed to update ACME account email: %w". The contact
  // sent is the configured e-mail; on success the user takes the argument.
  Result<void> UpdateAccountEmail(const std::string& email);
  // "ACME user is not initialized", "ACME account URL is missing", "failed
  // to deactivate ACME account: %w".
  Result<void> DeactivateAccount();
  void Close() {}
  // Empty without a user (or without a registration).
  std::string GetAccountKeyPEM() const;
  std::string GetAccountURL() const;
  // The protocol layer, with the solver installed for the challenge.
  const platform::acme::Library& Library() const { return *acmeClient; }

 private:
  // Nothing without a challenge; "dns" installs the DNS-01 provider; "http"
  // needs nothing; else "unsupported challenge type: %s".
  Result<void> setupChallengeSolver();
  // "DNS challenge config is required", "failed to get DNS credentials: %w",
  // "failed to create DNS provider: %w", "failed to set DNS provider: %w".
  Result<void> setupDNSChallenge(const DNSChallengeConfig* dnsConfig);
  friend Result<std::unique_ptr<Client>> NewClient(SDKClient* sdkClient, const Config& config);
  Client(const Config& c) : config(c) {}
  const Config& config;
  SDKClient* sdkClient = nullptr;
  std::unique_ptr<platform::acme::Library> acmeClient;
  std::optional<AcmeUser> user;
  bool isNewAccount = false;
};

// "invalid config: %w", "failed to initialize ACME account: %w", "failed to
// create ACME client: %w", "failed to register ACME account: %w". The
// config is held by reference: it must outlive the client.
Result<std::unique_ptr<Client>> NewClient(SDKClient* sdkClient, const Config& config);

// An ECDSA P-256 key from the system's secure random source.
Result<platform::acme::Key> generatePrivateKey();
// RSA as PKCS#1 "RSA PRIVATE KEY", ECDSA as SEC 1 "EC PRIVATE KEY", Ed25519
// as PKCS#8 "PRIVATE KEY"; another kind: "unsupported key type: %T".
Result<std::string> encodePrivateKeyPEM(const platform::acme::Key& key);
using platform::acme::parsePrivateKeyPEM;

}  // namespace morvelin::certificate::acme
