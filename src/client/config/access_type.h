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

extern const AccessType kAccessKey;
extern const AccessType kPassword;
extern const AccessType kStaticCreds;
extern const AccessType kAwsIam;
extern const AccessType kAzureAD;
extern const AccessType kGCP;
extern const AccessType kAliCloud;
extern const AccessType kHuawei;
extern const AccessType kOCI;
extern const AccessType kK8S;
extern const AccessType kCert;
extern const AccessType kLDAP;
extern const AccessType kJWT;
extern const AccessType kOIDC;
extern const AccessType kSAML;
extern const AccessType kKerberos;
extern const AccessType kUniversalIdentity;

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
