// Access-rule types with their one-byte tags, the client-type tables, the
// classic key types and the small algorithm enumerations.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// The kind of an auth method ("api_key", "saml2", "k8s", ...).
struct AccessRulesType : TextType {
  using TextType::TextType;
  bool IsApiKey() const { return *this == "api_key"; }
  bool IsAzureAD() const { return *this == "azure_ad"; }
  bool IsOAuth2() const { return *this == "oauth2"; }
  bool IsSAML() const { return *this == "saml2"; }
  bool IsLDAP() const { return *this == "ldap"; }
  bool IsAwsIam() const { return *this == "aws_iam"; }
  bool IsAliCloud() const { return *this == "alicloud"; }
  bool IsOIDC() const { return *this == "oidc"; }
  bool IsUniversalIdentity() const { return *this == "universal_identity"; }
  bool IsGCP() const { return *this == "gcp"; }
  bool IsK8S() const { return *this == "k8s"; }
  bool IsCert() const { return *this == "cert"; }
  bool IsOCI() const { return *this == "oci"; }
  bool IsEmailPass() const { return *this == "email_pass"; }
  bool IsHuawei() const { return *this == "huawei"; }
  bool IsKerberos() const { return *this == "kerberos"; }
  bool IsHumanPersonalFolderAuth() const;
  bool IsUniqueIdentifierNotSupported() const;
  bool IsSuperAdminAccessRulesTypes() const;
  bool IsGwAssociate() const;
  // The tag byte carried in access ids, or "undefine tag for access type: %v".
  Result<char> Tag() const;
};

// Display label of a kind of caller.
struct ClientType : TextType {
  using TextType::TextType;
};

// The key algorithm of API-key, LDAP and Kubernetes access rules.
struct Algorithm : TextType {
  using TextType::TextType;
  bool IsAES() const;
  bool IsRSA() const;
  bool IsEd25519() const { return *this == "Ed25519"; }
};

// JWT signing algorithm of the platform's OIDC provider configuration.
struct SigningAlgorithm : TextType {
  using TextType::TextType;
  // "%s is not a valid signing algorithm" for anything but the seven names.
  Result<void> Valid() const;
};

// The platform's product codes.
struct Product : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::AccessRulesType)
MORVELIN_TEXT_TYPE(morvelin::types::ClientType)
MORVELIN_TEXT_TYPE(morvelin::types::Algorithm)
MORVELIN_TEXT_TYPE(morvelin::types::SigningAlgorithm)
MORVELIN_TEXT_TYPE(morvelin::types::Product)

namespace morvelin::types {

// The access-rule type of a tag byte, or "undefine access type to tag: %v"
// (the byte printed in decimal).
Result<AccessRulesType> AccessTagToAccessType(char tag);

// The access-rule types accepted as an account's default auth-method type.
bool IsValidAccessType(std::string_view t);
const std::vector<AccessRulesType>& ValidAccessTypes();

// Normalised client type of a client-type header value; a value not in the
// table is returned as it is.
std::string ClientTypeByHeader(std::string_view header);
// Looked up without the fallback: whether the header value is in the table.
std::optional<std::string> LookupClientTypeByHeader(std::string_view header);
// Client type of an internal caller's product text.
std::optional<std::string> LookupInternalClientTypeBucket(std::string_view product);
// Label of a client-type header value ("CLI", "Console", ...).
std::optional<ClientType> LookupClientTypeLabel(std::string_view header);
// Client types an auth method of the given access-rule type ("jwt" too)
// allows when none are configured; nullopt for an unknown type.
std::optional<std::vector<std::string>> LookupDefaultClientTypes(std::string_view accessRulesType);
// Whether that default allows `clientType`.
bool DefaultClientTypeAllowed(std::string_view accessRulesType, std::string_view clientType);

// The product code a text names (any letter case) when that product may
// classify an auth method; "invalid product type: %s" otherwise.
Result<Product> GetProductFromStringForAuthMethodClassification(std::string_view text);

// The classic key types accepted when a classic key is created.
bool IsClassicKeyTypeValid(std::string_view t);
const std::vector<std::string>& ClassicKeyTypes();

}  // namespace morvelin::types
