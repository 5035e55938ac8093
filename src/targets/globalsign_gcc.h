// The connection test of a GlobalSign GCC target: one GetCertificateOrders
// call of the account's certificate web services (SOAP 1.1) with the
// account's user name and password, read for its success code.
#pragma once

#include <string>

#include "core/error.h"
#include "infra/types/target_details_ca.h"

namespace morvelin::targets::gcc {

// The web-service host: MORVELIN_GLOBALSIGN_GCC_URL when set (a private
// endpoint, as tests use), else the public one; no trailing "/".
std::string ServiceHost();
// "<host>/kb/ws/v1/GASService".
std::string GASServiceURL();

// Lists the account's certificate orders; "failed to connect to GlobalSign: ..."
// when the service cannot be reached, answers with an HTTP error or reports
// error codes.
Result<void> validateGlobalSignConnectivity(const types::GlobalSignGCCTargetDetails& d);

}  // namespace morvelin::targets::gcc
