// The AWS target connector: the IAM client of a target's configuration,
// which the live check builds.
#pragma once

#include "core/error.h"
#include "infra/types/target_details_clouds.h"
#include "platform/aws_config.h"

namespace morvelin::targets {

using platform::aws::AWSValidateTarget;

// A client of the IAM API: the configuration it signs and sends with.
struct IAMClient {
  platform::aws::Config Config;
};

// AWSValidateTarget, then the configuration of the record's own region.
// Only the credential steps that need AWS (assumed roles, web identity, the
// instance role) call it; static keys are checked as fields.
Result<IAMClient> AWSCreateIAMClientFromTarget(const types::AWSTargetDetails& d);

}  // namespace morvelin::targets
