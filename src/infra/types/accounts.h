// The account details that the account service returns (with the account's
// general settings and the caller's second factor) and the file list of the
// account's storage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infra/types/account_details.h"
#include "infra/types/account_settings.h"
#include "infra/types/login_sessions.h"
#include "infra/types/static_secrets.h"

namespace morvelin::types {

// Holds one account's details as a flat record and pairs each member with a JSON key, so the same
// struct serves as the in-memory value and as the description of its JSON form. Nested records
// such as the general settings bring their own descriptions, while a second, smaller record wraps
// a list of files. Neither record checks its contents; the validation of settings belongs to the
// settings type itself.
struct GetAccountDetailsOutput {
  std::string CustomerID;
  std::string CustomerName;
  std::string CustomerEmail;
  std::string CustomerPhone;
  std::string CustomerAddress;
  // The types:: prefix is needed because the member has the same name as its type: inside the
  // struct the plain name then means the member.
  types::CustomerFullAddress CustomerFullAddress;
  std::string CompanyName;
  bool IsSuperAdmin = false;
  std::string AccountID;
  std::string AccountAlias;
  // The counts start at 0 so that a default-constructed record never holds indeterminate numbers.
  int64_t NumOfItems = 0;
  int64_t NumOfAuthMethods = 0;
  int64_t NumOfRoles = 0;
  int64_t NumOfKeys = 0;
  int64_t NumOfClassicKeys = 0;
  int64_t NumOfSecrets = 0;
  int64_t NumOfDynamicSecrets = 0;
  int64_t NumOfCertIssuers = 0;
  std::string AdminAccessID;
  std::string AuthMethodName;
  AccountStatus Status;
  std::string LightLogo;
  std::string DarkLogo;
  std::string IconLogo;
  std::string Avatar;
  types::SystemAccessCredsSettings SystemAccessCredsSettings;
  std::optional<AccountObjectVersionSettingsOutput> ObjectVersionSettingsOutput;
  // Test for a value before using the accessors. Absent settings differ from present but empty
  // ones: in the latter SharingPolicy.IsEnabled() still gives true, since its missing switch
  // counts as enabled.
  std::optional<AccountGeneralSettings> GeneralSettings;
  std::string SessionUniqueIdentifier;
  types::AccountMode AccountMode;
  std::optional<MFAInfo> MFA;
  // A new member needs its own line here as well, or the description does not cover it.
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CustomerID, R"(json:"customer_id,omitempty")");
    MV_FIELD(CustomerName, R"(json:"customer_name,omitempty")");
    MV_FIELD(CustomerEmail, R"(json:"customer_email,omitempty")");
    MV_FIELD(CustomerPhone, R"(json:"customer_phone,omitempty")");
    MV_FIELD(CustomerAddress, R"(json:"customer_address,omitempty")");
    MV_FIELD(CustomerFullAddress, R"(json:"customer_full_address,omitempty")");
    MV_FIELD(CompanyName, R"(json:"company_name,omitempty")");
    MV_FIELD(IsSuperAdmin, R"(json:"is_super_admin,omitempty")");
    MV_FIELD(AccountID, R"(json:"account_id,omitempty")");
    MV_FIELD(AccountAlias, R"(json:"account_alias,omitempty")");
    MV_FIELD(NumOfItems, R"(json:"num_of_items,omitempty")");
    MV_FIELD(NumOfAuthMethods, R"(json:"num_of_auth_methods,omitempty")");
    MV_FIELD(NumOfRoles, R"(json:"num_of_roles,omitempty")");
    MV_FIELD(NumOfKeys, R"(json:"num_of_keys,omitempty")");
    MV_FIELD(NumOfClassicKeys, R"(json:"num_of_classic_keys,omitempty")");
    MV_FIELD(NumOfSecrets, R"(json:"num_of_secrets,omitempty")");
    MV_FIELD(NumOfDynamicSecrets, R"(json:"num_of_dynamic_secrets,omitempty")");
    MV_FIELD(NumOfCertIssuers, R"(json:"num_of_cert_issuers,omitempty")");
    MV_FIELD(AdminAccessID, R"(json:"admin_access_id,omitempty")");
    MV_FIELD(AuthMethodName, R"(json:"auth_method_name,omitempty")");
    MV_FIELD(Status, R"(json:"status,omitempty")");
    MV_FIELD(LightLogo, R"(json:"light_logo,omitempty")");
    MV_FIELD(DarkLogo, R"(json:"dark_logo,omitempty")");
    MV_FIELD(IconLogo, R"(json:"icon_logo,omitempty")");
    MV_FIELD(Avatar, R"(json:"avatar,omitempty")");
    MV_FIELD(SystemAccessCredsSettings, R"(json:"system_access_creds_settings,omitempty")");
    MV_FIELD(ObjectVersionSettingsOutput, R"(json:"object_version_settings,omitempty")");
    MV_FIELD(GeneralSettings, R"(json:"general_settings,omitempty")");
    MV_FIELD(SessionUniqueIdentifier, R"(json:"session_unique_identifier,omitempty")");
    MV_FIELD(AccountMode, R"(json:"account_mode,omitempty")");
    MV_FIELD(MFA, R"(json:"mfa,omitempty")");
  }
};

struct ListStorageResponse {
  // An entry can itself be absent, so the size of the list may exceed the number of usable files;
  // test each entry before dereferencing it.
  std::vector<std::optional<SerializableFileInfo>> Files;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Files, R"(json:"files,omitempty")"); }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in accounts_reflect.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_ACCOUNTS_RECORDS(X)    \
  X(morvelin::types::GetAccountDetailsOutput) \
  X(morvelin::types::ListStorageResponse)
// Stands outside the namespace, after both structs are complete, and passes fully qualified names
// to the macro. A new record in this header must join the list above to be declared here too.
MORVELIN_TYPES_ACCOUNTS_RECORDS(MORVELIN_REFLECT_EXTERN)
