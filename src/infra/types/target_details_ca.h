// Target details of certificate authorities and DNS providers. Each record
// here is the smallest form the target union needs; the per-kind fields join
// this file.
#pragma once

#include "infra/types/target_details_clouds.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

#define MORVELIN_CA_TARGET_DETAILS(X) \
  X(VenafiTargetDetails)              \
  X(CloudflareTargetDetails)          \
  X(CustomDnsTargetDetails)           \
  X(ZeroSSLTargetDetails)             \
  X(GlobalSignGCCTargetDetails)       \
  X(GlobalSignAtlasTargetDetails)     \
  X(GodaddyTargetDetails)             \
  X(SectigoTargetDetails)             \
  X(LetsEncryptTargetDetails)         \
  X(GoogleTrustTargetDetails)         \
  X(DigiCertTargetDetails)

MORVELIN_CA_TARGET_DETAILS(MORVELIN_EMPTY_RECORD)

}  // namespace morvelin::types
