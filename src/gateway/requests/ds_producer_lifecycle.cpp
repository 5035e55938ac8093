// The gateway-side life cycle of a stored definition: load by item id
// (bound to a gateway cluster), reload by summary stamp, update with the
// new stamp, the old stored form, the TTL and the producer metadata. Every
// read goes into a copy that replaces the record only once it is whole, so
// a failed load or reload leaves the record as it was and concurrent
// requests never see half a definition.
#include "gateway/requests/ds_producer_lifecycle.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "core/json.h"
#include "infra/types/text_ops.h"

namespace morvelin::gateway::requests {

namespace {

std::mutex& venafiMu() {
  static std::mutex mu;
  return mu;
}
VenafiClientFunc& venafiFunc() {
  static VenafiClientFunc f;
  return f;
}

bool isTrueText(std::string_view text) { return types::textops::ToLower(text) == "true"; }

// The definition text of a platform reply into `into` (a copy of the
// record): the current form, else the old form converted.
Result<void> readDefinition(DSProducerDetails& into, const std::string& text) {
  if (into.Unmarshal(text)) return {};
  OldDSProducerConfigForMigration old;
  if (auto ok = json::Unmarshal(text, old); !ok) {
    return Fail("failed to unmarshal producer details. error: {}", ok.error().Message());
  }
  old.ConvertInto(into);
  return {};
}

Result<types::GetDynamicSecretDetailsOutput> fetchDefinition(sdk::Client& client, int64_t itemId) {
  types::GetDynamicSecretDetailsInput in;
  in.ItemID = itemId;
  auto out = client.GetDynamicSecretDetails(in);
  if (!out) return Fail("failed to fetch producer details. error: {}", out.error().Message());
  return out;
}

// The fields a load and a reload both take from the reply.
void copyReplyFields(DSProducerDetails& d, const types::GetDynamicSecretDetailsOutput& r) {
  d.DetailsSummery = r.ProducerDetailsSummery;
  d.DSProducer.DynamicSecretId = r.ItemID;
  d.DSProducer.DynamicSecretName = r.ItemName;
  d.DSProducer.ProtectionKeyName = r.ProtectionKeyName;
  d.DSProducer.ItemTargetsAssoc.clear();
  for (const auto& a : r.ItemTargetsAssoc) {
    if (a) d.DSProducer.ItemTargetsAssoc.push_back(std::make_shared<types::ItemTargetAssociation>(*a));
  }
  d.DSProducer.TrellantInfo = r.TrellantInfo;
  d.DSProducer.AgenticRules = r.AgenticRules;
  d.DSProducer.Tags = r.Tags;
}

template <class T>
Result<std::string> metadataOf(const T& record) {
  return json::Marshal(record);
}

struct awsMetadata {
  std::string AccessMode, RoleARNs, SessionTags, TransitiveTagKeys, ExternalID;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(AccessMode, R"(json:"aws_access_mode,omitempty")");
    MV_FIELD(RoleARNs, R"(json:"aws_role_arns,omitempty")");
    MV_FIELD(SessionTags, R"(json:"aws_session_tags,omitempty")");
    MV_FIELD(TransitiveTagKeys, R"(json:"aws_transitive_tag_keys,omitempty")");
    MV_FIELD(ExternalID, R"(json:"aws_external_id,omitempty")");
  }
};
struct aliCloudMetadata {
  std::string AccessMode, UserPolicies, UserGroups;
  bool ProgrammaticAccess = false, ConsoleAccess = false;
  std::string RoleARNs;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(AccessMode, R"(json:"alicloud_access_mode,omitempty")");
    MV_FIELD(UserPolicies, R"(json:"alicloud_user_policies,omitempty")");
    MV_FIELD(UserGroups, R"(json:"alicloud_user_groups,omitempty")");
    MV_FIELD(ProgrammaticAccess, R"(json:"alicloud_user_programmatic_access,omitempty")");
    MV_FIELD(ConsoleAccess, R"(json:"alicloud_user_console_access,omitempty")");
    MV_FIELD(RoleARNs, R"(json:"alicloud_role_arns,omitempty")");
  }
};
struct gcpMetadata {
  std::string Mode, ProjectId;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(Mode, R"(json:"gcp_mode")");
    MV_FIELD(ProjectId, R"(json:"gcp_project_id,omitempty")");
  }
};
struct ldapMetadata {
  bool FixedUser = false;
  std::string ExternallyProvidedUser;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(FixedUser, R"(json:"fixed_user")");
    MV_FIELD(ExternallyProvidedUser, R"(json:"externally_provided_user")");
  }
};
struct rdpMetadata {
  bool FixedUser = false;
  void Reflect(reflect::Fields& f) { MV_FIELD(FixedUser, R"(json:"fixed_user")"); }
};

constexpr int64_t kVenafiDefaultTTLSeconds = 90LL * 24 * 3600;

}  // namespace

void SetVenafiClient(VenafiClientFunc f) {
  std::lock_guard lk(venafiMu());
  venafiFunc() = std::move(f);
}

Result<std::shared_ptr<VenafiConnector>> VenafiClient(const types::VenafiTargetDetails& details) {
  VenafiClientFunc f;
  {
    std::lock_guard lk(venafiMu());
    f = venafiFunc();
  }
  if (!f) return Fail("no Venafi connector is available");
  return f(details);
}

void OldDSProducerConfigForMigration::ConvertInto(DSProducerDetails& d) const {
  d.DSProducer = DSProducer;
  d.AdminCredsRotation = AdminCredsRotation;
  d.MysqlProducerDetails = MysqlProducerDetails;
  d.DbProducerDetails = DbProducerDetails;
  d.MSSQLProducerDetails = MSSQLProducerDetails;
  d.RDPProducerDetails = RDPProducerDetails;
  d.RabbitMQProducerDetails = RabbitMQProducerDetails;
  d.MongoDBProducerDetails = MongoDBProducerDetails;
  d.ArtifactoryProducerDetails = ArtifactoryProducerDetails;

  auto& chef = d.ChefProducerDetails;
  chef.ChefTargetDetails.ChefServerUsername = ChefProducerDetailsOld.ChefServerUsername;
  chef.ChefTargetDetails.ChefServerKey = ChefProducerDetailsOld.ChefServerKey;
  chef.ChefTargetDetails.ChefServerURL = ChefProducerDetailsOld.ChefServerURL;
  chef.ChefTargetDetails.ChefServerHostName = ChefProducerDetailsOld.ChefServerHostName;
  chef.ChefTargetDetails.ChefServerPort = ChefProducerDetailsOld.ChefServerPort;
  chef.ChefTargetDetails.ChefSkipSSL = isTrueText(ChefProducerDetailsOld.ChefSkipSSL);
  chef.ChefServerAccessMode = ChefProducerDetailsOld.ChefServerAccessMode;
  chef.ChefOrganizations = ChefProducerDetailsOld.ChefOrganizations;

  AWSProducerDetails aws;
  aws.AWSTargetDetails.AWSAccessKeyID = AWSProducerDetailsOld.AWSAccessId;
  aws.AWSTargetDetails.AWSSecretAccessKey = AWSProducerDetailsOld.AWSSecretAccessKey;
  aws.AWSTargetDetails.AWSSessionToken = AWSProducerDetailsOld.AWSSessionToken;
  aws.AWSTargetDetails.AWSRegion = AWSProducerDetailsOld.AWSRegion;
  aws.AWSUserPolicies = AWSProducerDetailsOld.AWSUserPolicies;
  aws.AWSUserGroups = AWSProducerDetailsOld.AWSUserGroups;
  aws.AWSUserProgAccess = isTrueText(AWSProducerDetailsOld.AWSUserProgAccess);
  aws.AWSUserConsoleAccess = isTrueText(AWSProducerDetailsOld.AWSUserConsoleAccess);
  d.AWSProducerDetails = std::move(aws);
}

Result<void> DSProducerDetails::LoadDynamicSecretDetails(sdk::Client& client, int64_t itemId, int64_t clusterId) {
  std::unique_lock lock(*RWLock);
  MORVELIN_TRY(reply, fetchDefinition(client, itemId));
  DSProducerDetails next = *this;
  MORVELIN_TRY_VOID(readDefinition(next, reply.ProducerDetails));
  if (clusterId != 0 && clusterId != reply.ProducerInfo.GWClusterID) {
    return Fail("{}: cluster id context {}. producer cluster id: {}", kProducerNotInClusterError, clusterId,
                reply.ProducerInfo.GWClusterID);
  }
  copyReplyFields(next, reply);
  if (reply.ProducerInfo.FailureMessage) next.DSProducer.FailureMessage = *reply.ProducerInfo.FailureMessage;
  if (next.DSProducer.DynamicSecretType == "aws" && next.AWSProducerDetails.AWSAccessMode.empty()) {
    next.AWSProducerDetails.AWSAccessMode = "iam_user";
  }
  if (next.DSProducer.DynamicSecretType == "alicloud" && next.AliCloudProducerDetails.AliCloudAccessMode.empty()) {
    next.AliCloudProducerDetails.AliCloudAccessMode = "ram_user";
  }
  next.DSProducer.ItemProtected = reply.ItemProtected;
  static_cast<DSProducerDetails&>(*this) = std::move(next);
  return {};
}

Result<bool> DSProducerDetails::ReloadDynamicSecretDetails(sdk::AdminClient& client, const std::string& summary) {
  std::unique_lock lock(*RWLock);
  if (summary == DetailsSummery) return false;
  MORVELIN_TRY(reply, fetchDefinition(client, DSProducer.DynamicSecretId));
  DSProducerDetails next = *this;
  MORVELIN_TRY_VOID(readDefinition(next, reply.ProducerDetails));
  copyReplyFields(next, reply);
  static_cast<DSProducerDetails&>(*this) = std::move(next);
  return true;
}

namespace {

Result<void> updateDefinition(DSProducerDetails& d, sdk::Client& client, int64_t itemId, const std::string& newName,
                              bool withRules) {
  std::unique_lock lock(*d.RWLock);
  MORVELIN_TRY(text, d.Marshal());
  types::UpdateDynamicSecretDetailsInput in;
  in.ItemID = itemId;
  in.NewName = newName;
  in.Metadata = d.DSProducer.Metadata;
  in.ProtectionKey = d.DSProducer.ProtectionKeyName;
  in.ProducerDetails = std::move(text);
  in.TrellantInfo = d.DSProducer.TrellantInfo;
  if (withRules) in.AgenticRules = d.DSProducer.AgenticRules;
  in.ItemProtected = d.DSProducer.ItemProtected;
  in.UserTtl = d.DSProducer.UserTtl;
  MORVELIN_TRY(out, client.UpdateDynamicSecretDetails(in));
  d.DetailsSummery = out.ProducerDetailsSummery;
  return {};
}

}  // namespace

Result<void> DSProducerDetails::UpdateDynamicSecretDetails(sdk::Client& client, int64_t itemId,
                                                           const std::string& newName) {
  return updateDefinition(*this, client, itemId, newName, false);
}

Result<void> DSProducerDetails::UpdateDynamicSecretDetailsWithAgenticRules(sdk::Client& client, int64_t itemId,
                                                                           const std::string& newName) {
  return updateDefinition(*this, client, itemId, newName, true);
}

std::string DSProducerDetails::GetUserTTLMin() const {
  auto ttl = GetUserTTL();
  if (!ttl) return "0";
  return std::to_string(ttl->ns / Minutes(1).ns);
}

std::optional<std::string> DSProducerDetails::GetGCPAccessType() const {
  std::shared_lock lock(*RWLock);
  if (GCPProducerDetails.GCPAccessType.empty()) return std::nullopt;
  return GCPProducerDetails.GCPAccessType;
}

Result<std::string> DSProducerDetails::GetProducerMetadata(sdk::Client& client) {
  const std::string& type = DSProducer.DynamicSecretType;
  if (type == "aws") {
    const auto& a = AWSProducerDetails;
    return metadataOf(awsMetadata{a.AWSAccessMode, a.AWSRoleARNs, a.AWSSessionTags, a.AWSTransitiveTagKeys,
                                  a.AWSExternalID});
  }
  if (type == "alicloud") {
    const auto& a = AliCloudProducerDetails;
    return metadataOf(aliCloudMetadata{a.AliCloudAccessMode, a.AliCloudUserPolicies, a.AliCloudUserGroups,
                                       a.AliCloudUserProgrammaticAccess, a.AliCloudUserConsoleAccess,
                                       a.AliCloudRoleARNs});
  }
  if (type == "gcp") return metadataOf(gcpMetadata{GCPProducerDetails.GCPCredentialsType, GCPProducerDetails.GCPProjectId});
  if (type == "ldap") {
    return metadataOf(ldapMetadata{isTrueText(LdapProducerDetails.IsFixedUser),
                                   LdapProducerDetails.ExternallyProvidedUser});
  }
  if (type == "rdp") return metadataOf(rdpMetadata{isTrueText(RDPProducerDetails.FixedUserOnly)});
  if (type != "venafi") return std::string();

  const auto& v = VenafiProducerDetails;
  // A definition that does not sign with the platform's PKI needs nothing
  // from the platform or the Venafi service.
  VenafiProducerDetailsForMetadata meta;
  if (!v.VenafiSignUsingMorvelinPKI) {
    meta.VenafiMode = "Mode Venafi";
  } else {
    const int64_t ttlSeconds = [&] {
      auto ttl = GetUserTTL();
      return ttl ? ttl->ns / Seconds(1).ns : kVenafiDefaultTTLSeconds;
    }();
    types::VenafiTargetDetails connection = v.VenafiTargetDetails;
    if (!DSProducer.ItemTargetsAssoc.empty() && DSProducer.ItemTargetsAssoc.front()) {
      types::GetTargetDetailsInput in;
      in.Name = DSProducer.ItemTargetsAssoc.front()->TargetName;
      auto target = client.GetTargetDetails(in);
      if (!target) return Fail(Wrapf(target.error(), "failed to get venafi target details, error: {}"));
      if (!target->Value || !target->Value->VenafiTargetDetails) {
        return Fail("invalid venafi target details, error: %!w(<nil>)");
      }
      connection = *target->Value->VenafiTargetDetails;
    }
    const std::string signer = v.VenafiPKIDetails ? v.VenafiPKIDetails->VenafiSignerKeyName : "";
    if (signer.empty()) return Fail("missing signer key name");
    auto venafi = VenafiClient(connection);
    if (!venafi) return Fail(Wrapf(venafi.error(), "recieved error while intializing VenafiApi client: {}"));
    auto zone = (*venafi)->ReadZoneConfiguration();
    if (!zone) return Fail(Wrapf(zone.error(), "failed to read policy configuration: {}"));
    const auto& p = zone->Policy;
    types::PKICertificateIssueDetails pki;
    pki.AllowedDomains = p.SubjectCNRegexes;
    pki.AllowedURISANs = p.SubjectAltNamesDNSRegexes;
    pki.Organization = p.SubjectORegexes;
    pki.OrganizationalUnit = p.SubjectOURegexes;
    pki.Province = p.SubjectSTRegexes;
    pki.Locality = p.SubjectLRegexes;
    pki.Country = p.SubjectCRegexes;
    pki.AllowAnyName = p.AllowWildcards;
    pki.AllowSubdomains = v.VenafiPKIDetails->VenafiAllowSubdomains;
    types::CertificateIssueInfo info;
    info.MaxTTL = ttlSeconds;
    info.CertIssuerType = types::CertIssuerType("pki_certificate");
    info.PKICertIssueDetails = std::move(pki);
    meta.VenafiMode = "Mode Morvelin";
    meta.VenafiSignerKeyName = signer;
    meta.VenafiCertificateIssuerInfo = std::move(info);
  }
  auto text = json::Marshal(meta);
  if (!text) return Fail(Wrapf(text.error(), "failed to marshal issuer info, error: {}"));
  return text;
}

}  // namespace morvelin::gateway::requests
