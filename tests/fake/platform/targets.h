// The account service's secret access to a target: the target as a get of
// it shows it, and the per-kind details its create stored ("target_details")
// as the reply's plain details text. The fake keeps no protection key for
// targets, so no encrypted form is sent.
#pragma once

#include "fake/fake_server.h"
#include "fake/platform/objects.h"
#include "fake/platform/store.h"

namespace morvelin::fake::platform {

// The reply to one request of GetTargetSecretAccessCredentials.
Reply ServeTargetSecretAccess(Store& store, Objects& objects, const RecordedRequest& r);

}  // namespace morvelin::fake::platform
