/*
 * Answers every question about an access type from one constant table, which the predicates and
 * NewAccessType search through Find. Two aliases are mapped to their canonical constants before
 * the table is consulted. A new type needs a row in the table, and, to be usable by name in code,
 * a constant below with its declaration in the header.
 */
#include "client/config/access_type.h"

#include <array>

namespace morvelin::config {

namespace {

struct Row {
  std::string_view name;
  bool cloud;
  bool authCache;
  bool federated;
};

// The size must equal the number of rows: a larger one would compile and add rows with an empty
// name, which Find("") would then match.
constexpr std::array<Row, 17> kTypes = {{
    {"access_key", false, true, false},
    {"password", false, true, false},
    {"static_creds", false, false, false},
    {"aws_iam", true, false, false},
    {"azure_ad", true, false, false},
    {"gcp", true, false, false},
    {"alicloud", true, false, false},
    {"huawei", true, false, false},
    {"oci", true, false, false},
    {"k8s", false, true, false},
    {"cert", false, true, false},
    {"ldap", false, true, false},
    {"jwt", false, true, false},
    {"oidc", false, false, true},
    {"saml", false, false, true},
    {"kerberos", false, false, false},
    {"universal_identity", false, false, false},
}};

// The pointer refers to static storage, so it stays valid; null means the name is unknown.
const Row* Find(std::string_view name) {
  for (const auto& r : kTypes) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

}  // namespace

bool AccessType::IsCloud() const {
  // An AccessType can hold any text, also the empty default, so an unknown name answers false.
  const Row* r = Find(*this);
  return r != nullptr && r->cloud;
}

bool AccessType::IsSupportAuthCache() const {
  const Row* r = Find(*this);
  return r != nullptr && r->authCache;
}

bool AccessType::IsFederatedIdentityProtocol() const {
  const Row* r = Find(*this);
  return r != nullptr && r->federated;
}

Result<AccessType> NewAccessType(std::string_view name) {
  // Aliases have no rows of their own, so Find would reject them.
  if (name == "api_key") return kAccessKey;
  if (name == "okta_saml") return kSAML;
  if (Find(name) != nullptr) return AccessType(std::string(name));
  return Fail("invalid access type {}", name);
}

}  // namespace morvelin::config

namespace morvelin::config {

// Defined once here rather than in every unit that includes the header, and
// made before the objects of the other units, which may read them.
[[gnu::init_priority(101)]] const AccessType kAccessKey{"access_key"};
// GCC runs lower priorities first and leaves those below 101 to the implementation, so 101 is the
// earliest a program may use.
[[gnu::init_priority(101)]] const AccessType kPassword{"password"};
[[gnu::init_priority(101)]] const AccessType kStaticCreds{"static_creds"};
[[gnu::init_priority(101)]] const AccessType kAwsIam{"aws_iam"};
[[gnu::init_priority(101)]] const AccessType kAzureAD{"azure_ad"};
[[gnu::init_priority(101)]] const AccessType kGCP{"gcp"};
[[gnu::init_priority(101)]] const AccessType kAliCloud{"alicloud"};
[[gnu::init_priority(101)]] const AccessType kHuawei{"huawei"};
[[gnu::init_priority(101)]] const AccessType kOCI{"oci"};
[[gnu::init_priority(101)]] const AccessType kK8S{"k8s"};
[[gnu::init_priority(101)]] const AccessType kCert{"cert"};
[[gnu::init_priority(101)]] const AccessType kLDAP{"ldap"};
[[gnu::init_priority(101)]] const AccessType kJWT{"jwt"};
[[gnu::init_priority(101)]] const AccessType kOIDC{"oidc"};
[[gnu::init_priority(101)]] const AccessType kSAML{"saml"};
[[gnu::init_priority(101)]] const AccessType kKerberos{"kerberos"};
[[gnu::init_priority(101)]] const AccessType kUniversalIdentity{"universal_identity"};

}  // namespace morvelin::config
