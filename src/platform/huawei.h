// Huawei Cloud: a token of the cloud's identity service (an OpenStack
// Keystone v3 password login), the credential read from the OS_* variables.
#pragma once

#include <string>

#include "core/error.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::platform::huawei {

struct KeystoneAuth {
  std::string authURL;  // OS_AUTH_URL
  std::string username, userID, password;
  std::string tenantID, tenantName;  // older names of the project
  std::string domainID, domainName;
  std::string projectID, projectName;
};

// OS_AUTH_URL, OS_USERNAME, OS_USERID, OS_PASSWORD, OS_TENANT_ID,
// OS_TENANT_NAME, OS_DOMAIN_ID, OS_DOMAIN_NAME, OS_PROJECT_ID,
// OS_PROJECT_NAME. The auth URL, a user and a password are required.
Result<KeystoneAuth> KeystoneAuthFromEnv();

// The request that logs in: POST "<auth URL>/v3/auth/tokens" ("/auth/tokens"
// when the URL already ends in "/v3") with the password method, scoped to the
// project when one is named.
Result<http_ex::HttpRequest> KeystoneTokenRequest(const KeystoneAuth& a);

// Logs in and returns the token ("X-Subject-Token" of the answer).
Result<std::string> KeystoneToken(const KeystoneAuth& a);

}  // namespace morvelin::platform::huawei
