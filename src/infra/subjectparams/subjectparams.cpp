#include "infra/subjectparams/subjectparams.h"

#include "core/gofmt.h"
#include "core/json.h"
#include "core/tag.h"

namespace morvelin::subjectparams {
namespace {

// Every field of a record under its JSON key, printed in its default form;
// `skip` names a key left out.
class ByJsonKey : public reflect::FieldVisitor {
 public:
  ByJsonKey(SubClaims& out, std::string_view skip, bool nonEmptyOnly)
      : out_(out), skip_(skip), nonEmptyOnly_(nonEmptyOnly) {}
  void Visit(const reflect::Field& f) override {
    std::string key = reflect::TagGet(f.tag, "json");
    if (size_t comma = key.find(','); comma != std::string::npos) key.resize(comma);
    if (key.empty() || key == "-" || key == skip_) return;
    std::string value = gofmt::FormatV(f.ptr, f.type);
    if (nonEmptyOnly_ && value.empty()) return;
    out_[key] = {value};
  }

 private:
  SubClaims& out_;
  std::string skip_;
  bool nonEmptyOnly_;
};

template <class R>
void fieldsByKey(SubClaims& out, const std::shared_ptr<R>& rec, std::string_view skip = "", bool nonEmptyOnly = false) {
  if (!rec) return;
  ByJsonKey v(out, skip, nonEmptyOnly);
  reflect::TypeOf<R>()->fields(rec.get(), v);
}

template <class C>
void claims(SubClaims& out, const std::vector<C>& list) {
  for (const C& c : list) out[c.Name] = c.Values;
}

}  // namespace

Result<SubClaims> SubjectParams::ExtractSubClaims(std::string_view t) const {
  SubClaims out;
  out["client_ip"] = {ClientIp};
  if (!MorvelinGroups.empty()) out["morvelin_groups"] = MorvelinGroups;
  if (!ClientUniqueId.empty()) out["client_unique_id"] = {ClientUniqueId};
  if (t == "gcp") {
    fieldsByKey(out, GCPResourceParams);
  } else if (t == "k8s") {
    fieldsByKey(out, KubernetesResourceParams);
  } else if (t == "oci") {
    if (OciResourceParams) {
      out["principle_ocid"] = {OciResourceParams->PrincipleOCID};
      out["group_ocids"] = OciResourceParams->GroupOCIDS;
    }
  } else if (t == "cert") {
    if (CertResourceParams) claims(out, CertResourceParams->Attributes);
  } else if (t == "ldap") {
    if (LDAPResourceParams) {
      claims(out, LDAPResourceParams->CustomClaims);
      out["ClientUniqueId"] = {ClientUniqueId};
    }
  } else if (t == "oidc") {
    if (OIDCResourceParams) claims(out, OIDCResourceParams->CustomClaims);
  } else if (t == "saml2") {
    if (SAMLResourceParams) claims(out, SAMLResourceParams->Attributes);
  } else if (t == "huawei") {
    fieldsByKey(out, HuaweiResourceParams);
  } else if (t == "oauth2") {
    if (OAuth2ResourceParams) claims(out, OAuth2ResourceParams->CustomClaims);
  } else if (t == "api_key") {
  } else if (t == "aws_iam") {
    fieldsByKey(out, AwsIamResourceParams);
  } else if (t == "alicloud") {
    fieldsByKey(out, AliCloudResourceParams);
  } else if (t == "azure_ad") {
    if (AADResourceParams) {
      fieldsByKey(out, AADResourceParams, "custom_claims");
      claims(out, AADResourceParams->CustomClaims);
    }
  } else if (t == "kerberos") {
    if (KerberosResourceParams) {
      claims(out, KerberosResourceParams->LDAPCustomClaim);
      out["ClientUniqueId"] = {ClientUniqueId};
    }
  } else if (t == "email_pass") {
    if (!ClientUniqueId.empty()) out["ClientUniqueId"] = {ClientUniqueId};
  } else if (t == "universal_identity") {
    fieldsByKey(out, UniversalIdentityParams, "", true);
  } else {
    return Fail("invalid access rules type");
  }
  return out;
}

std::string SubjectParams::String() const {
  std::vector<std::string> parts;
  auto add = [&](std::string_view label, const auto& rec) {
    if (rec) parts.push_back(fmt::format("{}: &{}", label, V(*rec)));
  };
  if (!ClientIp.empty()) parts.push_back("Client IP: " + ClientIp);
  if (!ClientUniqueId.empty()) parts.push_back("Client Unique ID: " + ClientUniqueId);
  add("Azure AD Resource Params", AADResourceParams);
  add("OAuth2 Resource Params", OAuth2ResourceParams);
  add("OIDC Resource Params", OIDCResourceParams);
  add("SAML Resource Params", SAMLResourceParams);
  add("LDAP Resource Params", LDAPResourceParams);
  add("Kubernets Resource Params", KubernetesResourceParams);
  add("AWS IAM Resource Params", AwsIamResourceParams);
  add("AliCloud Resource Params", AliCloudResourceParams);
  add("Huawei Resource Params", HuaweiResourceParams);
  add("Universal Identity Resource Params", UniversalIdentityParams);
  add("GCP Resource Params", GCPResourceParams);
  if (!MorvelinGroups.empty()) parts.push_back("Morvelin Groups: " + V(MorvelinGroups));
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) out += (i == 0 ? "" : ", ") + parts[i];
  return out;
}

Result<SubClaims> ExtractSubClaimsFromSubjectParams(std::string_view text, std::string_view accessRulesType) {
  SubjectParams p;
  MORVELIN_TRY_VOID(json::Unmarshal(text, p));
  return p.ExtractSubClaims(accessRulesType);
}

}  // namespace morvelin::subjectparams
