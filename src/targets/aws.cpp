/*
 * Turns an AWS target record into an IAM client, stopping at the first failed step.
 */
#include "targets/aws.h"

namespace morvelin::targets {

Result<IAMClient> AWSCreateIAMClientFromTarget(const types::AWSTargetDetails& d) {
  MORVELIN_TRY_VOID(AWSValidateTarget(d));
  MORVELIN_TRY(cfg, platform::aws::awsCreateConfigFromTargetInner(d, d.AWSRegion));
  return IAMClient{std::move(cfg)};
}

}  // namespace morvelin::targets
