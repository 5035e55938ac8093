/*
 * Checks GitHub scopes and the external-id option, and holds the single instantiation of the type
 * descriptions that the header declares extern.
 */
#include "infra/types/target_details_clouds.h"

namespace morvelin::types {

bool GithubScope::IsValid() const {
  return *this == "repository" || *this == "organization" || *this == "repository-environment";
}

Result<void> AWSGatewayCloudIdentityExternalIdOpt::Validate() const {
  if (!IsEnabled || !GeneratedExternalId.empty()) return {};
  return Fail(Error("missing external ID"));
}

}  // namespace morvelin::types

MORVELIN_TYPES_TARGET_DETAILS_CLOUDS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
