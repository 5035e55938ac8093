// ZeroSSL targets: the check of the stored details and the client that
// proves the API key with a CSR validation and opens the IMAP mailbox.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "certificate/ca_targets/ca_common.h"
#include "core/error.h"
#include "infra/http_ex/http_client.h"
#include "infra/types/target_details_ca.h"
#include "remote/imap/imap.h"

namespace morvelin::certificate::ca_targets::zerossl {

// The API host (no scheme): MORVELIN_ZEROSSL_API_HOST when set, else the
// public one.
std::string APIHost();

// A valid certificate signing request, only sent to prove that the API key
// is accepted.
extern const std::string_view kSampleCSR;

// The API key, the mailbox, the wait.
Result<void> ValidateParams(const types::ZeroSSLTargetDetails* d);

class zeroSSLClient {
 public:
  zeroSSLClient(std::string accessKey, std::string validatingEmail);
  // "missing CSR", "CSR is empty" (no PEM block), "failed to parse CSR: %w"
  // before anything is sent; then the service's answer: valid with its
  // "error" text, or "failed to validate CSR: %s".
  Result<std::pair<bool, std::string>> validateCSR(const std::string& csr);
  // `value` (JSON text) posted to https://<address>?access_key=<key>; the
  // reply body below 300, else "failed to send request. error: <body>".
  Result<std::string> doRequest(const std::string& method, const std::string& address, const std::string& value);

  const std::string& validatingEmail() const { return validatingEmail_; }

 private:
  std::string accessKey_;
  std::string validatingEmail_;
  std::unique_ptr<http_ex::HttpClient> httpClient_;
};

// Keeps the key and the validating address (ValidationEmail, else the IMAP
// user) and proves the key with the sample CSR: "failed to connect to
// ZeroSSL: %w".
Result<std::unique_ptr<zeroSSLClient>> newZeroSSLClient(types::ZeroSSLTargetDetails d);

struct Client {
  std::unique_ptr<zerossl::zeroSSLClient> zeroSSLClient;
  std::unique_ptr<remote::imap::ImapConnection> imapClient;  // logged out when the client goes
  CertValueReceiver mrvCertUpdater;
  Duration validationTimeout;
};

// The check, the REST client ("failed to create ZeroSSL client: %w"), then
// the mailbox ("failed to create IMAP client: %w").
Result<std::unique_ptr<Client>> NewClient(const types::ZeroSSLTargetDetails* d, CertValueReceiver receiver);

}  // namespace morvelin::certificate::ca_targets::zerossl
