#include "certificate/acme/target_accounts.h"

namespace morvelin::certificate::acme {

// ---- the account operations of the DigiCert and Google Trust targets ----

namespace {

// The names of the two authorities in the messages of the operations.
struct authorityWords {
  std::string_view detailsRequired, keyMissing, urlMissing;
};
constexpr authorityWords kDigiCertWords{"digicert target details are required", "acme account key is missing",
                                        "acme account url is missing"};
constexpr authorityWords kGoogleTrustWords{"google trust target details are required", "ACME account key is missing",
                                           "ACME account URL is missing"};

template <class D>
Config configOf(const D& d, std::string provider) {
  Config c;
  c.Provider = std::move(provider);
  c.Email = d.Email;
  c.AccountKeyPEM = d.AccountKeyPEM;
  c.AccountURL = d.AccountURL;
  c.EABKeyID = d.EABKeyID;
  c.EABHMACKey = d.EABHMACKey;
  c.Timeout = d.Timeout;
  return c;
}

Result<std::pair<std::string, std::string>> bootstrapWith(Result<Config> cfg) {
  if (!cfg) return Fail(cfg.error());
  MORVELIN_TRY(client, NewClient(nullptr, *cfg));
  std::pair<std::string, std::string> out{client->GetAccountKeyPEM(), client->GetAccountURL()};
  client->Close();
  return out;
}

template <class D, class Build>
Result<void> updateContactWith(const D* d, const std::string& email, const authorityWords& w, Build build) {
  if (d == nullptr) return Fail(Error(std::string(w.detailsRequired)));
  if (email.empty()) return Fail("email is required");
  if (d->AccountKeyPEM.empty()) return Fail(Error(std::string(w.keyMissing)));
  if (d->AccountURL.empty()) return Fail(Error(std::string(w.urlMissing)));
  D copy = *d;
  copy.Email = email;
  copy.EABKeyID.clear();
  copy.EABHMACKey.clear();
  MORVELIN_TRY(cfg, build(&copy));
  MORVELIN_TRY(client, NewClient(nullptr, cfg));
  auto r = client->UpdateAccountEmail(email);
  client->Close();
  return r;
}

template <class D, class Build>
Result<void> deactivateWith(const D* d, const authorityWords& w, Build build) {
  if (d == nullptr) return Fail(Error(std::string(w.detailsRequired)));
  if (d->AccountKeyPEM.empty()) return Fail(Error(std::string(w.keyMissing)));
  if (d->AccountURL.empty()) return Fail(Error(std::string(w.urlMissing)));
  MORVELIN_TRY(cfg, build(d));
  MORVELIN_TRY(client, NewClient(nullptr, cfg));
  auto r = client->DeactivateAccount();
  client->Close();
  return r;
}

}  // namespace

Result<std::string> digiCertACMEProvider(const std::string& directoryType) {
  if (directoryType == "us-production") return std::string("digicert-us");
  if (directoryType == "eu-production") return std::string("digicert-eu");
  if (directoryType == "us-demo") return std::string("digicert-us-demo");
  if (directoryType == "eu-demo") return std::string("digicert-eu-demo");
  return Fail("unsupported digicert directory type: {}", directoryType);
}

Result<Config> buildDigiCertACMEConfig(const types::DigiCertTargetDetails* d) {
  if (d == nullptr) return Fail(Error(std::string(kDigiCertWords.detailsRequired)));
  MORVELIN_TRY(provider, digiCertACMEProvider(d->DirectoryType));
  return configOf(*d, std::move(provider));
}

Result<Config> buildGoogleTrustACMEConfig(const types::GoogleTrustTargetDetails* d) {
  if (d == nullptr) return Fail(Error(std::string(kGoogleTrustWords.detailsRequired)));
  return configOf(*d, d->Environment == "staging" ? "google-trust-staging" : "google-trust");
}

Result<std::pair<std::string, std::string>> bootstrapDigiCertACMEAccount(const types::DigiCertTargetDetails* d) {
  return bootstrapWith(buildDigiCertACMEConfig(d));
}

Result<std::pair<std::string, std::string>> bootstrapGoogleTrustACMEAccount(const types::GoogleTrustTargetDetails* d) {
  return bootstrapWith(buildGoogleTrustACMEConfig(d));
}

Result<void> updateDigiCertACMEContactEmail(const types::DigiCertTargetDetails* d, const std::string& email) {
  return updateContactWith(d, email, kDigiCertWords, buildDigiCertACMEConfig);
}

Result<void> updateGoogleTrustACMEContactEmail(const types::GoogleTrustTargetDetails* d, const std::string& email) {
  return updateContactWith(d, email, kGoogleTrustWords, buildGoogleTrustACMEConfig);
}

Result<void> deactivateRegisteredDigiCertACMEAccount(const types::DigiCertTargetDetails* d) {
  return deactivateWith(d, kDigiCertWords, buildDigiCertACMEConfig);
}

Result<void> deactivateRegisteredGoogleTrustACMEAccount(const types::GoogleTrustTargetDetails* d) {
  return deactivateWith(d, kGoogleTrustWords, buildGoogleTrustACMEConfig);
}

}  // namespace morvelin::certificate::acme
