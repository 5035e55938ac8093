/*
 * Stamps out the token-access configuration constructors from one macro, each passing its own
 * authentication-type string to a shared helper that ends in NewConfig.
 */
#include "sdk/config/token_fetch.h"

namespace morvelin::sdk {
namespace {

std::shared_ptr<Config> newTokenConfig(std::string duzURL, std::string accessID, TokenFetchFn fetch,
                                       std::vector<Option> opts, const char* authMethodType) {
  // The list was taken by value, so appending here leaves an lvalue list of the caller's
  // unchanged.
  opts.push_back(WithAccessTokenFetchFn(std::move(accessID), std::move(fetch), authMethodType));
  return NewConfig(std::move(duzURL), opts);
}

}  // namespace

// The default for opts stays in the header, since repeating a default argument in the definition
// is an error.
#define MORVELIN_TOKEN_CONFIG(Name, type)                                                               \
  std::shared_ptr<Config> Name(std::string duzURL, std::string accessID, TokenFetchFn fetch,            \
                               std::vector<Option> opts) {                                              \
    return newTokenConfig(std::move(duzURL), std::move(accessID), std::move(fetch), std::move(opts), type); \
  }
// Called without options, this one hands NewConfig a one-element list: the fetch option with
// "aws_iam".
MORVELIN_TOKEN_CONFIG(NewConfigForAwsIamAccess, "aws_iam")
MORVELIN_TOKEN_CONFIG(NewConfigForAliCloudAccess, "alicloud")
MORVELIN_TOKEN_CONFIG(NewConfigForAzureADAccess, "azure_ad")
MORVELIN_TOKEN_CONFIG(NewConfigForGCPAccess, "gcp")
MORVELIN_TOKEN_CONFIG(NewConfigForHuaweiAccess, "huawei")
MORVELIN_TOKEN_CONFIG(NewConfigForOCIAccess, "oci")
MORVELIN_TOKEN_CONFIG(NewConfigForOAuth2Access, "oauth2")
MORVELIN_TOKEN_CONFIG(NewConfigForK8SAuthAccess, "k8s")
MORVELIN_TOKEN_CONFIG(NewConfigForLdapAccess, "ldap")
MORVELIN_TOKEN_CONFIG(NewConfigForKerberosAccess, "kerberos")
#undef MORVELIN_TOKEN_CONFIG

}  // namespace morvelin::sdk
