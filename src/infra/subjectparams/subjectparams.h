// The record of a caller's identity that the authentication service keeps
// in the "sub_params" claim of its credentials, and its sub-claims per
// access type.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/types/auth_methods.h"
#include "infra/types/identity_proofs.h"
#include "infra/types/locking.h"

namespace morvelin::subjectparams {

using SubClaims = std::map<std::string, std::vector<std::string>>;

struct SubjectParams {
  std::string ClientIp;
  std::string ClientUniqueId;
  std::vector<std::string> MorvelinGroups;
  std::shared_ptr<types::AzureADResourceParams> AADResourceParams;
  std::shared_ptr<types::OAuth2ResourceParams> OAuth2ResourceParams;
  std::shared_ptr<types::OIDCResourceParams> OIDCResourceParams;
  std::shared_ptr<types::SAMLResourceParams> SAMLResourceParams;
  std::shared_ptr<types::LDAPResourceParams> LDAPResourceParams;
  std::shared_ptr<types::KerberosResourceParams> KerberosResourceParams;
  std::shared_ptr<types::KubernetesResourceParams> KubernetesResourceParams;
  std::shared_ptr<types::AWSIAMResourceParams> AwsIamResourceParams;
  std::shared_ptr<types::AliCloudResourceParams> AliCloudResourceParams;
  std::shared_ptr<types::HuaweiResourceParams> HuaweiResourceParams;
  std::shared_ptr<types::UniversalIdentityAccessRulesResourceParams> UniversalIdentityParams;
  std::shared_ptr<types::GCPResourceParams> GCPResourceParams;
  std::shared_ptr<types::CertResourceParams> CertResourceParams;
  std::shared_ptr<types::OCIResourceParams> OciResourceParams;

  void Reflect(reflect::DeferredFields auto& f) {
    f("ClientIp", ClientIp, R"(json:"client_ip")");
    f("ClientUniqueId", ClientUniqueId, R"(json:"client_unique_id")");
    f("MorvelinGroups", MorvelinGroups, R"(json:"morvelin_groups,omitempty")");
    f("AADResourceParams", AADResourceParams, R"(json:"aad_rp")");
    f("OAuth2ResourceParams", OAuth2ResourceParams, R"(json:"oauth2_rp")");
    f("OIDCResourceParams", OIDCResourceParams, R"(json:"oidc")");
    f("SAMLResourceParams", SAMLResourceParams, R"(json:"saml_rp")");
    f("LDAPResourceParams", LDAPResourceParams, R"(json:"ldap_rp")");
    f("KerberosResourceParams", KerberosResourceParams, R"(json:"kerberos_rp")");
    f("KubernetesResourceParams", KubernetesResourceParams, R"(json:"k8s_rp")");
    f("AwsIamResourceParams", AwsIamResourceParams, R"(json:"aws_rp")");
    f("AliCloudResourceParams", AliCloudResourceParams, R"(json:"alicloud_rp")");
    f("HuaweiResourceParams", HuaweiResourceParams, R"(json:"huawei_rp")");
    f("UniversalIdentityParams", UniversalIdentityParams, R"(json:"universal_identity_rp")");
    f("GCPResourceParams", GCPResourceParams, R"(json:"gcp_rp")");
    f("CertResourceParams", CertResourceParams, R"(json:"cert_rp")");
    f("OciResourceParams", OciResourceParams, R"(json:"oci_resource_params,omitempty")");
  }

  // "invalid access rules type" for a type outside the table.
  Result<SubClaims> ExtractSubClaims(std::string_view accessRulesType) const;
  std::string String() const;
};

Result<SubClaims> ExtractSubClaimsFromSubjectParams(std::string_view json, std::string_view accessRulesType);

}  // namespace morvelin::subjectparams
