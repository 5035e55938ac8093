// Certificate provisioning to targets, which the certificate commands
// (renewal, provision-certificate) and the target association command share:
// the gateway cluster of a URL, the provisioning request to that gateway, and
// an association that provisions at once unless it carries a schedule.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "certificate/provisioning/provisioning.h"
#include "core/error.h"
#include "infra/types/cert_provisioning.h"
#include "sdk/client.h"

namespace morvelin::commands {

Result<types::ProvisionCertificateOutput> provisionCertificateToTarget(sdk::Client* client, int64_t itemId,
                                                                       const std::string& itemName,
                                                                       const std::string& displayId,
                                                                       const std::string& gatewayURL,
                                                                       const std::string& associationId);
Result<std::string> resolveProvisioningGwURL(sdk::Client* client, const std::map<std::string, std::string>& attrs);

struct associationResult {
  std::string associationId;
  std::string message;
};
// Creates the association; without a schedule provisions the certificate
// at once and removes the association again when that fails.
Result<associationResult> associateCetificateProvisioning(sdk::Client* client, const std::string& itemName,
                                                          const std::string& targetName,
                                                          std::map<std::string, std::string> attributes);

// The id of the gateway cluster serving that URL (blanks and one trailing
// "/" ignored). proxyOverride is the local gateway's proxy URL, which stands
// for a cluster that has no URL; empty when the command layer sets none.
Result<int64_t> gwIdFromUrl(sdk::Client* client, const std::string& url, bool requireRunning,
                            const std::string& proxyOverride = "");

}  // namespace morvelin::commands
