// Every record of the V2 REST client, group by group in the order in which
// they hold one another.
#pragma once

#include <vector>

#include "api_client/models_items.h"

namespace morvelin::api_client {

// The groups' table functions, one per models_<group>.cpp.
#define MV_API_MODEL_GROUPS MV_API_GROUP(AppendItemTables)

#define MV_API_GROUP(fn) void fn(std::vector<RecordTable>& out);
MV_API_MODEL_GROUPS
#undef MV_API_GROUP

}  // namespace morvelin::api_client
