// The required-parameter checks of the service kinds: the software services
// (Artifactory, Chef, GitHub, GitLab, RabbitMQ, Venafi, F5 BIG-IP) and the
// identity and DNS services (Okta, Keycloak, PingFederate, Cloudflare,
// Salesforce). Rows of the target-type table and the gateway's producers run
// them; none sends anything, except that the PingFederate check resolves the
// server's host name.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/types/target_details.h"
#include "infra/types/target_details_ca.h"
#include "infra/types/target_details_clouds.h"

namespace morvelin::targets {

// The public service addresses filled in for an empty base URL.
inline constexpr std::string_view kGithubPublicBaseURL = "https://api.github.com/";
inline constexpr std::string_view kGitlabPublicBaseURL = "https://gitlab.com/";

Result<void> ArtifactoryTargetValidateParams(const types::ArtifactoryTargetDetails* d);
Result<void> ChefTargetValidateParams(const types::ChefTargetDetails* d);
// Fills an empty base URL with the public API address.
Result<void> GithubTargetValidateParams(types::GithubTargetDetails* d);
Result<void> GitlabTargetValidateParams(const types::GitlabTargetDetails& d);
Result<void> RabbitMQTargetValidateParams(const types::RabbitMQTargetDetails* d);
// Fills an empty TPP client id.
Result<void> VenafiValidateParams(types::VenafiTargetDetails* d);

// The device's base URL: trimmed, "https://" when it names no scheme, http or
// https with a host, without trailing "/", "/mgmt/tm" or "/mgmt", without
// query and fragment.
Result<std::string> normalizeF5URL(std::string_view url);
// URL, user name and password present; the URL normalises. The record stays
// as it is.
Result<void> F5BigIpTargetValidateParams(const types::F5BigIpTargetDetails* d);

namespace okta {
Result<void> ValidateTargetParams(const types::OktaTargetDetails* d);
}
namespace keycloak {
Result<void> ValidateTargetParams(const types::KeycloakTargetDetails* d);
}
namespace ping {
// The URL must name a public host (it is resolved); empty ports get 9999
// and 9031 in the record.
Result<void> ValidateTargetParams(types::PingTargetDetails* d);
}
namespace cloudflare {
Result<void> ValidateTargetParams(const types::CloudflareTargetDetails* d);
}
namespace salesforce {
// The record check of a Salesforce tenant; it makes no network call.
Result<void> ValidateTarget(const types::SalesforceTargetDetails& d);
}

}  // namespace morvelin::targets
