/*
 * Obtains a Microsoft Graph token for an Azure target and checks the fields that name a resource
 * key. The record's cloud name selects both the authority host and the Graph scope, so the login
 * and the token belong to the same cloud. Both kinds of credential end in the same token request.
 */
#include "targets/azure.h"

#include "targets/validate_params.h"

namespace morvelin::targets::azure {

// A null record is treated like an empty cloud name.
CloudConfig cloudConfigFromTarget(const types::AzureTargetDetails* d) {
  return platform::azure::cloudConfigFromCloudName(d ? d->AzureCloud : "");
}

std::string VaultURLFromTarget(const std::string& vaultName, const types::AzureTargetDetails* d) {
  return platform::azure::VaultURL(vaultName, cloudConfigFromTarget(d));
}

Result<TokenCredential> AzureCloudIdentityCredential(const types::AzureTargetDetails* d) {
  if (d == nullptr) return Fail("Invalid Azure target");
  return platform::azure::CloudIdentityCredential(d->AzureClientID, d->AzureTenantID,
                                                  cloudConfigFromTarget(d).AuthorityHost);
}

Result<std::string> getOAuthTokenFromCredential(const TokenCredential& cred, std::string_view scope) {
  auto token = platform::azure::RequestToken(cred, scope);
  if (!token) return Fail(Wrapf(token.error(), "Failed to get Azure token Error: {}"));
  // A token without an expiry time is refused even though the request succeeded.
  if (token->ExpiresOn == 0) return Fail("Received an incorrect time in the Azure token");
  return token->Token;
}

Result<std::string> TokenFromTarget(const types::AzureTargetDetails* d) {
  // Has to come first: the lines below read the record without a null check of their own.
  MORVELIN_TRY_VOID(AzureTargetValidateParams(d));
  const CloudConfig cloud = cloudConfigFromTarget(d);
  // On this path the client secret is not used.
  if (d->IsCloudIdentity()) {
    MORVELIN_TRY(cred, AzureCloudIdentityCredential(d));
    return getOAuthTokenFromCredential(cred, cloud.GraphScope);
  }
  TokenCredential cred{TokenCredential::Kind::ClientSecret, cloud.AuthorityHost, d->AzureTenantID, d->AzureClientID,
                       d->AzureClientSecret, ""};
  return getOAuthTokenFromCredential(cred, cloud.GraphScope);
}

Result<void> TargetValidateParamsForResource(std::string_view credsType, std::string_view subscriptionID,
                                             std::string_view resourceGroup, std::string_view resourceName,
                                             std::string_view keyName) {
  // An empty type passes as the default. The checks run in order and the first failure is
  // returned.
  if (!credsType.empty() && credsType != "use-target-creds") return Fail("creds type must be set to use-target-creds");
  if (subscriptionID.empty()) return Fail("missing subscription id");
  if (resourceGroup.empty()) return Fail("missing resource group name");
  if (resourceName.empty()) return Fail("missing resource name");
  if (keyName.empty()) return Fail("missing key name");
  // Compared exactly, so "Key1" is refused.
  if (keyName != "key1" && keyName != "key2" && keyName != "kerb1" && keyName != "kerb2")
    return Fail("must be one of [key1/key2/kerb1/kerb2]");
  return {};
}

}  // namespace morvelin::targets::azure
