// The type descriptions of the records of auth_method_io.h, compiled once for every unit.
#include "infra/types/auth_method_io.h"

MORVELIN_TYPES_AUTH_METHOD_IO_RECORDS(MORVELIN_REFLECT_INSTANTIATE)

namespace morvelin::types {

// Defined once here rather than in every unit that includes the header, and
// made before the objects of the other units, which may read them.
[[gnu::init_priority(101)]] const UpdateAccessMode kUpdateExp{"update_exp"};
[[gnu::init_priority(101)]] const UpdateAccessMode kUpdateCIDR{"update_cidr"};
[[gnu::init_priority(101)]] const UpdateAccessMode kUpdateGwCIDR{"update_gw_cidr"};
[[gnu::init_priority(101)]] const UpdateAccessMode kUpdateForceSubClaims{"update_force_sub_claims"};
[[gnu::init_priority(101)]] const UpdateAccessMode kUpdateJwtTTL{"update_jwt_ttl"};
[[gnu::init_priority(101)]] const UpdateAccessMode kUpdateDescription{"update_description"};
[[gnu::init_priority(101)]] const UpdateAccessMode kUpdateAllowedClientType{"update_allowed_client_type"};
[[gnu::init_priority(101)]] const UpdateAccessMode kUpdateProductTypes{"update_product_types"};
[[gnu::init_priority(101)]] const UpdateAccessMode kUpdateSubClaimsDelimiters{"update_subclaims_delimiters"};
[[gnu::init_priority(101)]] const UpdateAccessMode kUpdateMfa{"update_mfa"};
[[gnu::init_priority(101)]] const UpdateAccessMode kUpdateAuditLogsClaims{"audit_logs_claims"};

}  // namespace morvelin::types
