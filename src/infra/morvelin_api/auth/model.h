// The data-model records that the authentication client sends and receives.
// They are defined once, in the data model; this header brings them into
// this package's namespace under the names its callers use.
#pragma once

#include "infra/types/account_details.h"
#include "infra/types/account_settings.h"
#include "infra/types/gateways.h"
#include "infra/types/groups.h"
#include "infra/types/identity_proofs.h"
#include "infra/types/login_sessions.h"
#include "infra/types/oidc_clients.h"
#include "infra/types/raw_message.h"
#include "infra/types/roles.h"

namespace morvelin::auth {

using types::AccessPermissionAssignment;
using types::AccountData;
using types::AccountGeneralSettings;
using types::DeleteGroupRequest;
using types::ExchangeAuthCodeRequest;
using types::GetTempTokenOutput;
using types::GroupBasicDetails;
using types::GroupCommon;
using types::MFAInfo;
using types::PossibleAuthenticationsResponse;
using types::RawMessage;
using types::ScopePermissions;
using types::SignSetGroupRequest;
using types::SignSetGroupResponse;
using types::SystemAccessCredsSettings;
using types::UIDTokenDetails;
using types::UniversalIdentityDetails;
using types::UpdateJwksFromGwBody;

}  // namespace morvelin::auth
