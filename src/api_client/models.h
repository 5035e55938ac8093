// Every record of the V2 REST client, group by group in the order in which
// they hold one another.
#pragma once

#include <vector>

#include "api_client/models_items.h"
#include "api_client/models_listing.h"
#include "api_client/models_item_records.h"
#include "api_client/models_auth_methods.h"

namespace morvelin::api_client {

// The groups' table functions, one per models_<group>.cpp.
#define MV_API_MODEL_GROUPS                                                                        \
  MV_API_GROUP(AppendItemTables) MV_API_GROUP(AppendVersionTables) MV_API_GROUP(AppendSharedTables) \
  MV_API_GROUP(AppendRoleTables) MV_API_GROUP(AppendAccessRuleTables)                               \
  MV_API_GROUP(AppendAuthMethodTables) MV_API_GROUP(AppendGatewayTables)                            \
  MV_API_GROUP(AppendCertificateTables) MV_API_GROUP(AppendClassicKeyTables)                        \
  MV_API_GROUP(AppendItemDetailTables) MV_API_GROUP(AppendItemRecordTables)                         \
  MV_API_GROUP(AppendListingTables)

#define MV_API_GROUP(fn) void fn(std::vector<RecordTable>& out);
MV_API_MODEL_GROUPS
#undef MV_API_GROUP

}  // namespace morvelin::api_client
