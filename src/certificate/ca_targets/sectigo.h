// Sectigo targets: the check of the stored details and the client of the
// Certificate Manager REST API, tried by listing the account's certificates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "certificate/ca_targets/ca_common.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/http_ex/http_client.h"
#include "infra/types/target_details_ca.h"

namespace morvelin::certificate::ca_targets::sectigo {

// The Certificate Manager service: MORVELIN_SECTIGO_URL when set, else the
// public one; no trailing "/".
std::string BaseURL();

// User name, password, customer URI, organisation, profile, requester, wait.
Result<void> ValidateParams(const types::SectigoTargetDetails* d);

struct certificateDetails {
  int64_t SslID = 0;
  std::string CommonName;
  std::vector<std::string> SubjectAlternativeNames;
  std::string SerialNumber;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SslID", SslID, R"(json:"sslId")");
    f("CommonName", CommonName, R"(json:"commonName")");
    f("SubjectAlternativeNames", SubjectAlternativeNames, R"(json:"subjectAlternativeNames")");
    f("SerialNumber", SerialNumber, R"(json:"serialNumber")");
  }
};

class sectigoClient {
 public:
  sectigoClient(std::string baseUrl, const types::SectigoTargetDetails& d);
  // GET <base>/api/ssl/v1: the certificates in order, or "failed to list
  // certificates: %d: code: %v, %s" with the status and the service's error.
  Result<std::vector<certificateDetails>> listCertificateDetails();
  // Login, Password and Customeruri, each added to what the request holds.
  void attachAuthorizationHeaders(http_ex::HttpRequest& req) const;

 private:
  std::string username_, password_, customerUri_, baseUrl_;
  std::unique_ptr<http_ex::HttpClient> httpClient_;
};

// Keeps the account (not the organisation, profile or requester) and lists
// its certificates: "failed to connect to Sectigo: %w".
Result<std::unique_ptr<sectigoClient>> newSectigoClient(const std::string& baseUrl, types::SectigoTargetDetails d);

struct Client {
  std::unique_ptr<sectigoClient> SectigoClient;
  CertValueReceiver mrvCertUpdater;
  Duration validationTimeout;
};

// The check, then the REST client: "failed to create Sectigo client: %w".
Result<std::unique_ptr<Client>> initClient(const types::SectigoTargetDetails* d, const std::string& baseUrl,
                                           CertValueReceiver receiver);

}  // namespace morvelin::certificate::ca_targets::sectigo
