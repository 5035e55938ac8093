// The account's gateway clusters: kept in the generic store (kind
// "gw_cluster") under their cluster name, listed by ListGateways (an
// account without clusters answers with no list) and removed by
// DeleteGwCluster (404 "GwClusterNotFound" for a name the account does not
// have). A seed names one {"kind": "gw_cluster", "name":
// "acc-1/p-1/defaultCluster", "cluster_url": ..., "status": ...}.
#pragma once

#include <string>
#include <string_view>

#include "core/any.h"
#include "core/error.h"
#include "fake/fake_server.h"
#include "fake/platform/store.h"

namespace morvelin::fake::platform {

inline constexpr std::string_view kGwClusterKind = "gw_cluster";

// The reply to one request of ListGateways or DeleteGwCluster.
Reply ServeGwCluster(Store& store, std::string_view op, const RecordedRequest& r);

// Preloads a cluster; its fields are the cluster's record. An existing name
// is left as it is.
Result<void> SeedGwCluster(Store& store, const std::string& name, const AnyMap& fields);

}  // namespace morvelin::fake::platform
