// The requests made for an Atlassian target: the cloud ID of a Cloud site
// and the live connection check, which calls Jira and Confluence once each
// with the target's credentials. The Atlassian API gateway and OAuth token
// addresses are settings (MORVELIN_ATLASSIAN_API_GATEWAY,
// MORVELIN_ATLASSIAN_OAUTH_TOKEN_URL).
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "infra/types/target_details_clouds.h"

namespace morvelin::targets {

struct AtlassianConnectOptions {
  // On a public gateway the Cloud connections go only to public addresses,
  // pinned to the ones checked; read once from MORVELIN_PUBLIC by default.
  bool guard = false;
  // Name pins ("host:port:address") and extra trusted roots of the Cloud
  // connections, for a site served elsewhere.
  std::vector<std::string> resolve;
  std::string rootsPem;
};
// The process's options: the guard as MORVELIN_PUBLIC was at first use.
const AtlassianConnectOptions& DefaultAtlassianConnectOptions();

std::string AtlassianAPIGateway();
std::string AtlassianOAuthTokenURL();

Result<std::string> ResolveAtlassianCloudID(const std::string& siteURL,
                                            const AtlassianConnectOptions& opts = DefaultAtlassianConnectOptions());
// The live check; a resolved cloud ID is written into `d`.
Result<void> AtlassianValidateTargetConnection(types::AtlassianTargetDetails& d,
                                               const AtlassianConnectOptions& opts = DefaultAtlassianConnectOptions());

}  // namespace morvelin::targets
