// The release of a registered ACME account at a public certificate
// authority: one signed request that sets the account's status to
// "deactivated". Used when the certificate-authority target that holds the
// account is deleted.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/duration.h"

#include "core/error.h"
#include "infra/http_ex/http_client.h"
#include "infra/types/target_details_ca.h"

struct evp_pkey_st;

namespace morvelin::sdk::internal {

// An account key in the first form that reads it: PKCS#8 (RSA, ECDSA or
// Ed25519; another kind ends the search with "unsupported key type from
// PKCS8: %T"), SEC 1, PKCS#1, OpenSSH. "failed to decode PEM block";
// "failed to parse private key: unsupported format or algorithm (tried
// PKCS#8, SEC1, PKCS#1, OpenSSH)".
Result<std::shared_ptr<evp_pkey_st>> parsePrivateKeyPEM(std::string_view pemText);

// The ACME directory of a DigiCert ONE directory type ("eu-demo",
// "us-demo", "eu-production", "us-production"); any other: "unsupported
// digicert directory type: %s".
Result<std::string> digiCertDirectoryURL(const std::string& directoryType);

// Nothing to do (no error) unless both the account key and URL are stored.
Result<void> deactivateDigiCertACMEAccount(const types::DigiCertTargetDetails& d);
// The production or staging directory by the details' environment.
Result<void> deactivateGoogleTrustACMEAccount(const types::GoogleTrustTargetDetails& d);

// Deactivates the account at accountURL, signing with the account's private
// key (RSA: RS256; EC: ES256, ES384 or ES512 by the curve; Ed25519: EdDSA),
// with a nonce from the directory's "newNonce" resource. Nothing is done
// without a key or an account URL. "failed to parse ACME account key: %w",
// "failed to create ACME client: %w" (directory unreadable), "failed to
// deactivate ACME account: %w".
Result<void> deactivateACMEAccount(http_ex::HttpClient& client, const std::string& directoryURL,
                                   const std::string& accountKeyPEM, const std::string& accountURL);

// ---- the account client --------------------------------------------------
//
// The account half of the ACME protocol: the directory of a provider, nonces,
// JWS requests, registration of a new account (with external account binding
// where the provider demands it), the contact change and deactivation. No
// order or challenge is handled here.
namespace acme {

struct Config {
  // One of the providers of acmeDirectoryOf, or an explicit DirectoryURL.
  std::string Provider;
  std::string DirectoryURL;
  std::string Email;
  // A stored account: its key and URL. With no key a new account is made.
  std::string AccountKeyPEM;
  std::string AccountURL;
  std::string EABKeyID;
  std::string EABHMACKey;
  // The limit of each HTTP request when positive.
  Duration Timeout;
};

struct User {
  std::string Email;
  std::string RegistrationURI;  // the account URL; empty without a registration
  std::string PrivateKeyPEM;
};

// The ACME directory of a provider: "letsencrypt", "letsencrypt-staging",
// "zerossl", "buypass", "buypass-test", "google-trust",
// "google-trust-staging", "digicert-us", "digicert-eu", "digicert-us-demo",
// "digicert-eu-demo". MORVELIN_ACME_DIRECTORY_URL, when set, replaces the
// directory of every provider (a test server).
Result<std::string> acmeDirectoryOf(const std::string& provider);

class Client {
 public:
  const User& GetUser() const { return user_; }
  // "email is required", "ACME user is not initialized", "ACME account URL
  // is missing", "failed to update ACME account email: %w".
  Result<void> UpdateAccountEmail(const std::string& email);
  // "ACME user is not initialized", "ACME account URL is missing", "failed
  // to deactivate ACME account: %w".
  Result<void> DeactivateAccount();
  void Close() {}

 private:
  friend Result<std::unique_ptr<Client>> NewClient(const Config& cfg);
  Client() = default;
  std::shared_ptr<http_ex::HttpClient> http_;
  std::string newNonceURL_, newAccountURL_;
  std::shared_ptr<evp_pkey_st> key_;
  bool hasUser_ = false;
  Duration timeout_;
  User user_;
};

// Checks the configuration ("invalid config: %w"), loads the stored account
// or makes a new P-256 key ("failed to initialize ACME account: %w"), reads
// the directory ("failed to create ACME client: %w") and, for a new account,
// registers it with the terms agreed ("failed to register ACME account: %w").
Result<std::unique_ptr<Client>> NewClient(const Config& cfg);

}  // namespace acme

// ---- the account operations of the DigiCert and Google Trust targets ----

// "us-production" -> "digicert-us", "eu-production" -> "digicert-eu",
// "us-demo" -> "digicert-us-demo", "eu-demo" -> "digicert-eu-demo"; any other
// (exact, case-sensitive): "unsupported digicert directory type: %s".
Result<std::string> digiCertACMEProvider(const std::string& directoryType);
Result<acme::Config> buildDigiCertACMEConfig(const types::DigiCertTargetDetails* d);
// "google-trust-staging" for "staging", "google-trust" for anything else.
Result<acme::Config> buildGoogleTrustACMEConfig(const types::GoogleTrustTargetDetails* d);

// Registers a new account with the details' EAB credentials; returns the
// account key PEM and the account URL (each empty when absent).
Result<std::pair<std::string, std::string>> bootstrapDigiCertACMEAccount(const types::DigiCertTargetDetails* d);
Result<std::pair<std::string, std::string>> bootstrapGoogleTrustACMEAccount(const types::GoogleTrustTargetDetails* d);

// Changes the stored account's contact; never sends the EAB credentials.
Result<void> updateDigiCertACMEContactEmail(const types::DigiCertTargetDetails* d, const std::string& email);
Result<void> updateGoogleTrustACMEContactEmail(const types::GoogleTrustTargetDetails* d, const std::string& email);

// The deactivation of a just-registered account whose storing failed: the
// stored key and URL are required ("acme account key is missing" ...).
Result<void> deactivateRegisteredDigiCertACMEAccount(const types::DigiCertTargetDetails* d);
Result<void> deactivateRegisteredGoogleTrustACMEAccount(const types::GoogleTrustTargetDetails* d);

}  // namespace morvelin::sdk::internal
