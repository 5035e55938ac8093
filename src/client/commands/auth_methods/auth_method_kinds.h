// The auth-method kinds, declared once: each row names the kind word of the
// `auth-method create|update <kind>` commands, the access type the common
// steps receive, the flat command names and the descriptions. The command
// templates of auth_method_commands.h read their texts from here.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace morvelin::commands {

enum class amKind : size_t {
  ApiKey,
  AwsIam,
  AliCloud,
  AzureAD,
  Cert,
  Email,
  Gcp,
  K8s,
  Ldap,
  Oauth2,
  OCI,
  OIDC,
  SAML,
  UniversalIdentity,
  Kerberos,
};

struct authMethodKindRow {
  amKind kind;
  std::string_view word;        // auth-method create <word>
  std::string_view accessType;  // selects the allowed client types
  std::string_view flatCreate;  // "" when the kind has no flat create
  std::string_view flatUpdate;  // "" when the kind has no flat update
  std::string_view createDesc;
  std::string_view updateDesc;
  std::string_view createVerb;  // prefix of the create operation's error
  std::string_view updateVerb;  // prefix of the rules update's error
};

inline constexpr std::string_view kDeprecatedNote = ". [Deprecated: Use auth-method command]";

inline constexpr std::array<authMethodKindRow, 15> kAuthMethodKinds{{
    {amKind::ApiKey, "api-key", "api_key", "create-auth-method", "update-auth-method",
     "Create a new API Key Auth Method in the account", "Update a new API Key Auth Method in the account",
     "failed to create auth method: ", "failed to update auth method: "},
    {amKind::AwsIam, "aws-iam", "aws_iam", "create-auth-method-aws-iam", "update-auth-method-aws-iam",
     "Create a new Auth Method that will be able to authenticate using AWS IAM credentials",
     "Update a new Auth Method that will be able to authenticate using AWS IAM credentials",
     "failed to create auth method: ", "failed to update auth method: "},
    {amKind::AliCloud, "alicloud", "alicloud", "", "",
     "Create a new Auth Method that will be able to authenticate using AliCloud credentials",
     "Update an Auth Method that will be able to authenticate using AliCloud credentials",
     "failed to create auth method: ", "failed to update auth method: "},
    {amKind::AzureAD, "azure-ad", "azure_ad", "create-auth-method-azure-ad", "update-auth-method-azure-ad",
     "Create a new Auth Method that will be able to authenticate using Azure Active Directory credentials",
     "Update a new Auth Method that will be able to authenticate using Azure Active Directory credentials",
     "failed to create auth method: ", "failed to update auth method: "},
    {amKind::Cert, "cert", "cert", "create-auth-method-cert", "update-auth-method-cert",
     "Create a new Auth Method that will be able to authenticate using a client certificate.",
     "Update a new Auth Method that will be able to authenticate using a client certificate.",
     "failed to create auth method: ", "failed to update auth method: "},
    {amKind::Email, "email", "email_pass", "create-auth-method-email", "",
     "Create a new Auth Method that will be able to authenticate using an email address",
     "Updates an Email auth method", "can't create auth method: ", "failed to update auth method: "},
    {amKind::Gcp, "gcp", "gcp", "create-auth-method-gcp", "update-auth-method-gcp",
     "Create a new Auth Method that will be able to authenticate using GCP IAM Service Account credentials "
     "or GCE "
     "instance credentials",
     "Update a new Auth Method that will be able to authenticate using GCP IAM Service Account credentials "
     "or GCE "
     "instance credentials",
     "failed to create auth method: ", "failed to update auth method: "},
    {amKind::K8s, "k8s", "k8s", "create-auth-method-k8s", "update-auth-method-k8s",
     "Create a new Auth Method that will be able to authenticate using Kubernetes",
     "Update a new Auth Method that will be able to authenticate using Kubernetes",
     "can't create auth method: ", "can't update auth method: "},
    {amKind::Ldap, "ldap", "ldap", "create-auth-method-ldap", "update-auth-method-ldap",
     "Create a new Auth Method that will be able to authenticate using LDAP",
     "Update a new Auth Method that will be able to authenticate using LDAP",
     "can't create auth method: ", "can't update auth method: "},
    {amKind::Oauth2, "oauth2", "oauth2", "create-auth-method-oauth2", "update-auth-method-oauth2",
     "Create a new Auth Method that will be able to authenticate using OAuth2",
     "Update a new Auth Method that will be able to authenticate using OAuth2",
     "failed to create auth method: ", "failed to update auth method: "},
    {amKind::OCI, "oci", "oci", "create-auth-method-oci", "update-auth-method-oci",
     "Create a new Oracle Auth Method that will be used in the account using OCI principle and groups.",
     "Update an Oracle Auth Method that will be used in the account using OCI principle and groups.",
     "failed to create auth method: ", "failed to update auth method: "},
    {amKind::OIDC, "oidc", "oidc", "create-auth-method-oidc", "update-auth-method-oidc",
     "Create a new Auth Method that will be able to authenticate using OIDC",
     "Update a new Auth Method that will be able to authenticate using OIDC",
     "failed to create auth method: ", "failed to update auth method: "},
    {amKind::SAML, "saml", "saml2", "create-auth-method-saml", "update-auth-method-saml",
     "Create a new Auth Method that will be able to authenticate using SAML",
     "Update a new Auth Method that will be able to authenticate using SAML",
     "failed to create auth method: ", "failed to update auth method: "},
    {amKind::UniversalIdentity, "universal-identity", "universal_identity",
     "create-auth-method-universal-identity", "update-auth-method-universal-identity",
     "Create a new Auth Method that will be able to authenticate using Morvelin Universal Identity",
     "Update a new Auth Method that will be able to authenticate using Morvelin Universal Identity",
     "failed to create auth method: ", "failed to update auth method: "},
    {amKind::Kerberos, "kerberos", "kerberos", "", "",
     "Create a new Auth Method that will be able to authenticate using Kerberos",
     "Update an auth method that will be able to authenticate using Kerberos",
     "failed to create auth method: ", "failed to update auth method: "},
}};

constexpr const authMethodKindRow& kindRow(amKind k) { return kAuthMethodKinds[static_cast<size_t>(k)]; }

static_assert([] {
  for (size_t i = 0; i < kAuthMethodKinds.size(); ++i) {
    if (static_cast<size_t>(kAuthMethodKinds[i].kind) != i) return false;
  }
  return true;
}());

}  // namespace morvelin::commands
