// A child target that connects through its parent: its credentials filled
// in from the LDAP parent it is associated with. The base producer runs it
// for every target whose connection type is "parent_target".
#pragma once

#include "core/error.h"
#include "infra/types/targets.h"
#include "sdk/client.h"

namespace morvelin::gateway::requests {

// mssql: "DOMAIN\user" and the bind password; windows: user, domain and
// password. The parent must be an LDAP target with its details.
Result<types::GetTargetDetailsOutput> GetTargetDetailsFromTargetWithParent(sdk::Client& client,
                                                                            const types::GetTargetDetailsOutput& child);

}  // namespace morvelin::gateway::requests
