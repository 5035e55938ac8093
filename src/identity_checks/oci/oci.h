// OCI identity proofs: the signed filterGroupMembership request that the
// client builds (the builder lives with the OCI signer in platform/oci.h)
// and its verification, which replays it to OCI and tests the principal's
// tenancy and groups.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"
#include "platform/ociauth.h"

namespace morvelin::authentication::oci {

// Where the OCI configuration comes from: "apikey", "instance" or "resource".
struct AuthType {
  std::string value;
  // "%s is not a valid OCI auth type" for anything else (case matters).
  Result<void> Valid() const;
};

// A signed request, not sent. Its JSON ("Url", "Headers", "Body" in
// standard base64) is the proof.
struct Req {
  std::string Url;
  std::map<std::string, std::vector<std::string>> Headers;
  std::string Body;
};
Result<Req> ReadReq(std::string_view proof);

// The records of OCI's authentication client.
using Claim = platform::ociauth::Claim;
using Principal = platform::ociauth::Principal;
using FilterGroupMembershipResult = platform::ociauth::FilterGroupMembershipResult;

// The proof for `groupOCIDs` under the configuration of `authType`.
Result<std::string> GetCloudId(std::string_view authType, const std::vector<std::string>& groupOCIDs);
// The tenancy of the configuration of `authType`.
Result<std::string> GetTenancyOCID(std::string_view authType);

// {"principle_ocid": the principal, "group_ocids": the groups as passed}
// once the proof verifies against this side's own tenancy.
Result<AnyMap> GetOciSubClaims(std::string_view proof, std::string_view authType,
                               const std::vector<std::string>& groupOCIDs);

// Replays `req` (only to an https URL in the Oracle Cloud domain, on the
// filterGroupMembership path) and tests tenancy, subject and groups.
Result<FilterGroupMembershipResult> ValidateGroups(const http_ex::CancelContext& ctx, std::string_view tenancyOCID,
                                                   const std::vector<std::string>& groupOCIDs, const Req& req);

// Tests: what sends the replayed request (a fake's client), or the
// verifier's own client.
using Sender = std::function<Result<http_ex::HttpResponse>(const http_ex::CancelContext&, const http_ex::HttpRequest&)>;
void SetSenderForTesting(std::optional<Sender> sender);

}  // namespace morvelin::authentication::oci
