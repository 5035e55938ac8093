// The Azure target connector: the record's cloud, its token credential, the
// Microsoft Graph token of the live check, and the resource-key check.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/types/target_details_clouds.h"
#include "platform/azure.h"

namespace morvelin::targets::azure {

using platform::azure::CloudConfig;
using platform::azure::TokenCredential;

// The record's cloud; the public cloud without a record.
CloudConfig cloudConfigFromTarget(const types::AzureTargetDetails* d);
// "https://<vault name>.<the record's key-vault suffix>".
std::string VaultURLFromTarget(const std::string& vaultName, const types::AzureTargetDetails* d);
// The gateway's own identity for the record ("Invalid Azure target" without one).
Result<TokenCredential> AzureCloudIdentityCredential(const types::AzureTargetDetails* d);
// The record's check, then a Graph token from the gateway's identity or
// from the record's client secret: "Failed to get Azure token Error: %w",
// "Received an incorrect time in the Azure token".
Result<std::string> TokenFromTarget(const types::AzureTargetDetails* d);
Result<std::string> getOAuthTokenFromCredential(const TokenCredential& cred, std::string_view scope);
// The key of an Azure resource: "use-target-creds" (or none), the
// subscription, group, resource and one of key1, key2, kerb1, kerb2.
Result<void> TargetValidateParamsForResource(std::string_view credsType, std::string_view subscriptionID,
                                             std::string_view resourceGroup, std::string_view resourceName,
                                             std::string_view keyName);

}  // namespace morvelin::targets::azure
