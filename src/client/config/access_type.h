// How a profile proves its identity: the access-type names, their input
// aliases and the questions other code asks of them.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::config {

// One canonical access-type name; compared exactly (case-sensitive).
struct AccessType : std::string {
  using std::string::string;
  AccessType() = default;
  explicit AccessType(std::string s) : std::string(std::move(s)) {}

  // aws_iam, alicloud, azure_ad, huawei, gcp, oci.
  bool IsCloud() const;
  // Logins a gateway may answer from its cache while offline: jwt, k8s,
  // cert, ldap, password, access_key.
  bool IsSupportAuthCache() const;
  // Browser logins against an identity provider: saml, oidc.
  bool IsFederatedIdentityProtocol() const;
};

inline const AccessType kAccessKey{"access_key"};
inline const AccessType kPassword{"password"};
inline const AccessType kStaticCreds{"static_creds"};
inline const AccessType kAwsIam{"aws_iam"};
inline const AccessType kAzureAD{"azure_ad"};
inline const AccessType kGCP{"gcp"};
inline const AccessType kAliCloud{"alicloud"};
inline const AccessType kHuawei{"huawei"};
inline const AccessType kOCI{"oci"};
inline const AccessType kK8S{"k8s"};
inline const AccessType kCert{"cert"};
inline const AccessType kLDAP{"ldap"};
inline const AccessType kJWT{"jwt"};
inline const AccessType kOIDC{"oidc"};
inline const AccessType kSAML{"saml"};
inline const AccessType kKerberos{"kerberos"};
inline const AccessType kUniversalIdentity{"universal_identity"};

// The canonical name of an exact name or alias ("api_key" -> "access_key",
// "okta_saml" -> "saml"); anything else: "invalid access type <name>".
Result<AccessType> NewAccessType(std::string_view name);

// Certificate-login mode of a "cert" profile; only "Browser" has a meaning.
struct CertAuthMode : std::string {
  using std::string::string;
  CertAuthMode() = default;
  explicit CertAuthMode(std::string s) : std::string(std::move(s)) {}
  bool IsBrowser() const { return *this == "Browser"; }
};

}  // namespace morvelin::config
