// The two kinds of GlobalSign target: Atlas (the certificate REST API with
// mutual TLS and an API key and secret) and GCC (the SOAP web services with a
// user name and password). The checks of their stored details, the Atlas
// client that logs in and reads the account's validation policy, and the GCC
// connection test, one GetCertificateOrders call.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "certificate/ca_targets/ca_common.h"
#include "certificate/hvclient/client.h"
#include "core/error.h"
#include "infra/types/target_details_ca.h"

namespace morvelin::certificate::ca_targets {

namespace atlas {

// The certificate API endpoint: MORVELIN_GLOBALSIGN_ATLAS_URL when set, else
// the public one (port 8443, path /v2).
std::string EndpointURL();

// The keys, then the client certificate (base64 of PEM, first block an X.509
// certificate), the RSA key (base64 of PEM or DER), the wait.
Result<void> ValidateParams(const types::GlobalSignAtlasTargetDetails* d);

struct globalSignAtlasClient {
  std::unique_ptr<hvclient::Client> client;
  hvclient::Policy policy;
};

struct Client {
  globalSignAtlasClient gsaClient;
  CertValueReceiver mrvCertUpdater;
  Duration validationTimeout;
};

// Checks the details, logs in over mutual TLS and reads the policy:
// "failed to initialize GlobalSign Atlas client: %w", "failed to retrieve
// GlobalSign Atlas validation policy: %w".
Result<std::unique_ptr<Client>> NewClient(const types::GlobalSignAtlasTargetDetails* d, CertValueReceiver receiver);

}  // namespace atlas

namespace gcc {

// The web-service host: MORVELIN_GLOBALSIGN_GCC_URL when set (a private
// endpoint, as tests use), else the public one; no trailing "/".
std::string ServiceHost();
// "<host>/kb/ws/v1/GASService".
std::string GASServiceURL();

// The fields in order and the wait, then validateGlobalSignConnectivity.
Result<void> ValidateParams(const types::GlobalSignGCCTargetDetails* d);
Result<void> validateTargetParams(const types::GlobalSignGCCTargetDetails* d);
// Lists the account's certificate orders within the details' Timeout;
// "failed to connect to GlobalSign: %w" when the service cannot be reached,
// answers with an HTTP error, reports a failure code or answers without one.
Result<void> validateGlobalSignConnectivity(const types::GlobalSignGCCTargetDetails& d);

// The request envelope of GetCertificateOrders for the service at `url`.
std::string getCertificateOrdersEnvelope(const std::string& url, const std::string& username,
                                         const std::string& password);
// Reads a GetCertificateOrders reply body: success code 0, else the errors
// it lists or the code.
Result<void> readGetCertificateOrdersReply(std::string_view body);

}  // namespace gcc

}  // namespace morvelin::certificate::ca_targets
