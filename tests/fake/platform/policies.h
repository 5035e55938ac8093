// The account service's policies: kept by id in the generic store (kind
// "policy", the id as the name), created from the request body, changed by
// the members an update carries, listed with the paths, types and object
// types filters.
#pragma once

#include <string_view>

#include "fake/fake_server.h"
#include "fake/platform/store.h"

namespace morvelin::fake::platform {

// The reply to one request of CreatePolicy, GetPolicy, UpdatePolicy,
// DeletePolicy or ListPolicies.
Reply ServePolicy(Store& store, std::string_view op, const RecordedRequest& r);

}  // namespace morvelin::fake::platform
