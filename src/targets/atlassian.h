// The rules of an Atlassian target (Jira and Confluence on Atlassian Cloud or
// on a customer's Data Center servers), checks of the record alone: the
// normalised form with its defaults, the accepted combinations of deployment,
// authentication, addresses and tokens, and the reading of an address.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/parsers.h"
#include "core/error.h"
#include "infra/types/target_details_clouds.h"

namespace morvelin::targets {

// The domain every Atlassian Cloud site sits directly under: the setting
// MORVELIN_ATLASSIAN_CLOUD_DOMAIN, "atlassian.net" when unset.
std::string AtlassianCloudDomain();

// Each entry trimmed and lower-cased, empty ones dropped, order kept.
std::vector<std::string> NormalizeAtlassianProducts(const std::vector<std::string>& products);
// A normalised copy: types trimmed and lower-cased, addresses and tokens
// trimmed, the deployment inferred when empty, the defaults of the
// deployment (auth type, products, the Data Center Jira address and token).
types::AtlassianTargetDetails NormalizeAtlassianDetails(const types::AtlassianTargetDetails& d);
// The first problem of the record, or nothing; the record is not changed.
Result<void> AtlassianTargetValidateParams(const types::AtlassianTargetDetails* d);

bool IsAtlassianCloudHost(std::string_view host);
// The address labelled `label` ("site", "jira", "confluence"): non-empty, with
// a host, no user information, query or fragment.
Result<cli::URL> parseAtlassianURL(std::string_view label, std::string_view text);
// The guard of the Atlassian Cloud connections of a public gateway, run on
// each address about to be dialled ("host:port"): only a public IP address
// passes; a name, a loopback, private, link-local, unspecified or shared
// (100.64.0.0/10) address is refused.
Result<void> atlassianDialControl(std::string_view address);

// The PEM certificates of a base64-encoded CA certificate text.
Result<std::vector<std::string>> atlassianCACertificates(std::string_view text);

}  // namespace morvelin::targets
