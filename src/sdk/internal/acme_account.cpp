// ACME account deactivation: fetch a nonce through the directory, then POST
// {"status":"deactivated"} to the account URL as a JWS signed with the
// account key (key id = the account URL).
#include "sdk/internal/acme_account.h"

#include "platform/acme.h"

namespace morvelin::sdk::internal {

Result<std::string> digiCertDirectoryURL(const std::string& directoryType) {
  for (const char* known : {"eu-demo", "us-demo", "eu-production", "us-production"}) {
    if (directoryType == known) {
      types::DigiCertTargetDetails d;
      d.DirectoryType = directoryType;
      return d.GetAcmeDirectoryURL();
    }
  }
  return Fail("unsupported digicert directory type: {}", directoryType);
}

Result<void> deactivateACMEAccount(http_ex::HttpClient& client, const std::string& directoryURL,
                                   const std::string& accountKeyPEM, const std::string& accountURL) {
  if (accountKeyPEM.empty() || accountURL.empty()) return {};
  auto key = platform::acme::parsePrivateKeyPEM(accountKeyPEM);
  if (!key) return Fail(Wrapf(key.error(), "failed to parse ACME account key: {}"));
  // The caller keeps the client.
  auto lib = platform::acme::Library::Open(std::shared_ptr<http_ex::HttpClient>(&client, [](http_ex::HttpClient*) {}),
                                           directoryURL);
  if (!lib) return Fail(Wrapf(lib.error(), "failed to create ACME client: {}"));
  auto done = (*lib)->Deactivate(*key, accountURL);
  if (!done) return Fail(Wrapf(done.error(), "failed to deactivate ACME account: {}"));
  return {};
}

Result<void> deactivateDigiCertACMEAccount(const types::DigiCertTargetDetails& d) {
  if (d.AccountKeyPEM.empty() || d.AccountURL.empty()) return {};
  MORVELIN_TRY(directory, digiCertDirectoryURL(d.DirectoryType));
  return deactivateACMEAccount(*platform::acme::DefaultHTTPClient(), platform::acme::directoryOverride(directory),
                               d.AccountKeyPEM, d.AccountURL);
}

Result<void> deactivateGoogleTrustACMEAccount(const types::GoogleTrustTargetDetails& d) {
  if (d.AccountKeyPEM.empty() || d.AccountURL.empty()) return {};
  return deactivateACMEAccount(*platform::acme::DefaultHTTPClient(),
                               platform::acme::directoryOverride(d.GetAcmeDirectoryURL()), d.AccountKeyPEM,
                               d.AccountURL);
}

}  // namespace morvelin::sdk::internal
