#include "infra/types/identity_proofs.h"

namespace morvelin::types {
namespace {

template <class P>
AnyMap CloudIAMClaims(const P& p) {
  AnyMap m;
  m["account_id"] = Any::Of(p.AccountID);
  m["arn"] = Any::Of(p.Arn);
  m["user_name"] = Any::Of(p.UserName);
  m["user_id"] = Any::Of(p.UserID);
  m["role_name"] = Any::Of(p.RoleName);
  m["role_id"] = Any::Of(p.RoleID);
  m["resource_id"] = Any::Of(p.ResourceID);
  return m;
}

}  // namespace

AnyMap AWSIAMResourceParams::ConvertToMap() const { return CloudIAMClaims(*this); }
AnyMap AliCloudResourceParams::ConvertToMap() const { return CloudIAMClaims(*this); }

}  // namespace morvelin::types

MORVELIN_TYPES_IDENTITY_PROOFS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)

namespace morvelin::types {

// Defined once here rather than in every unit that includes the header, and
// made before the objects of the other units, which may read them.
[[gnu::init_priority(101)]] const UIDRevokeType kUIDRevokeSelf{"revokeSelf"};
[[gnu::init_priority(101)]] const UIDRevokeType kUIDRevokeAll{"revokeAll"};

}  // namespace morvelin::types
