// Targets on the client. Connection details never reach the account service
// in the clear (linked targets excepted): they are encrypted under the QMX
// protection key before upload, or handed to the customer's gateway when the
// protection key is a classic key, and the read reverses the step.
#include "sdk/internal/targets.h"

#include <mutex>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/strconv.h"
#include "infra/log/log.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/utils/utils.h"
#include "sdk/internal/acme_account.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/secret_write_protect.h"

namespace morvelin::sdk::internal {

namespace {

constexpr const char* kTargetWithClassicKeyPath = "/api/target-with-classic-protection-key";
constexpr const char* kTargetSecretKey = "TARGET_SECRET";
constexpr std::string_view kAccountDefaultKey = "__account-def-secrets-key__";


// ---- attributes ----

std::optional<std::map<std::string, Any>> dnsTargetAttribute(const std::string& dnsTargetName) {
  if (dnsTargetName.empty()) return std::nullopt;
  return std::map<std::string, Any>{{"dns_target_name", Any::Of(dnsTargetName)}};
}

std::optional<std::vector<std::string>> typeNames(const std::vector<types::TargetType>& types) {
  if (types.empty()) return std::nullopt;
  return std::vector<std::string>(types.begin(), types.end());
}

// ---- the gateway for classic protection keys ----

Result<std::string> classicKeyGateway(const duz::SetTargetRequestParams& req) {
  if (!req.SecretWithClassicKeyValue || !req.SecretWithClassicKeyValue->ProtectionClassicKeyDetails)
    return Fail("missing classic key details");
  return req.SecretWithClassicKeyValue->ProtectionClassicKeyDetails->GatewayUrl;
}

Error gatewaySendFailure(const Error& cause) {
  return common::NewError(common::ErrCodeSendFailed,
                          fmt::format("Failed to send request to {}", kTargetWithClassicKeyPath), cause);
}

Result<int64_t> gatewayCreateTargetWithClassicKeyProtection(ClientImpl& c, const duz::SetTargetRequestParams& req) {
  MORVELIN_TRY(gatewayURL, classicKeyGateway(req));
  MORVELIN_TRY(headers, c.createAuthHeader());
  MORVELIN_TRY(text, json::Marshal(req));
  auto reply = doMorvelinReq("POST", gatewayURL, kTargetWithClassicKeyPath,
                             "create target with classic key protection", nullptr, &text, &headers, {201});
  if (reply.err) return Fail(gatewaySendFailure(*reply.err));
  duz::CreateTargetReplyObj out;
  if (auto r = json::Unmarshal(reply.body, out); !r)
    return Fail(common::NewError(common::ErrCodeUnmarshal, "Failed to unmarshal get target reply object", r.error()));
  return out.TargetID;
}

Result<void> gatewayUpdateTargetWithClassicKeyProtection(ClientImpl& c, const std::string& targetName,
                                                         const duz::SetTargetRequestParams& req) {
  MORVELIN_TRY(gatewayURL, classicKeyGateway(req));
  MORVELIN_TRY(headers, c.createAuthHeader());
  MORVELIN_TRY(text, json::Marshal(req));
  urlx::Values query{{"target_name", {targetName}}};
  auto reply = doMorvelinReq("PUT", gatewayURL, kTargetWithClassicKeyPath,
                             "update target with classic key protection", &query, &text, &headers, {202});
  if (reply.err) return Fail(gatewaySendFailure(*reply.err));
  return {};
}

// How the protected details travel: a new target or an update of the named
// one, and the key name the encryption is given.
struct targetSend {
  bool update = false;
  std::string name;
  std::string protectionKey;
  std::string encryptionKeyName;
};

// Sends the request with the details protected: plain for a linked target,
// through the customer's gateway for a classic protection key, encrypted
// under the QMX protection key otherwise. Returns the new target's id (0 on
// update).
Result<int64_t> sendProtectedTarget(ClientImpl& c, duz::SetTargetRequestParams& req, const std::string& detailsJson,
                                    bool linked, const targetSend& how) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  auto send = [&]() -> Result<int64_t> {
    if (how.update) {
      MORVELIN_TRY_VOID(c.GetDuzApi()->UpdateTarget(how.name, creds, req));
      return int64_t{0};
    }
    return c.GetDuzApi()->CreateTarget(creds, req);
  };
  if (linked) {
    req.TargetDetails = detailsJson;
    return send();
  }

  duz::GetUploadSecretCredsReqParams params;
  params.SecretName = how.name;
  params.ProtectionKeyName = how.protectionKey;
  auto upload = c.GetDuzApi()->GetUploadTargetSecretCredentials(creds, params);
  if (!upload) return Fail(newApiErr(upload.error(), "failed to obtain upload secret credentials"));
  duz::DerivationCredsReplyObj reply = upload->value_or(duz::DerivationCredsReplyObj{});
  req.UploadSecretCreds = reply.Creds.Credentials;

  if (reply.ProtectionKeyType == kClassicKeyProtection) {
    types::BodySecretWithClassicKeyValue v;
    v.ProtectionClassicKeyDetails = reply.ProtectionClassicKeyDetails;
    v.SecretPlainVals[kTargetSecretKey] = detailsJson;
    req.SecretWithClassicKeyValue = std::move(v);
    if (how.update) {
      MORVELIN_TRY_VOID(gatewayUpdateTargetWithClassicKeyProtection(c, how.name, req));
      return int64_t{0};
    }
    return gatewayCreateTargetWithClassicKeyProtection(c, req);
  }

  MORVELIN_TRY(enc, c.encryptSecret(reply.Creds, detailsJson, how.encryptionKeyName));
  req.EncTargetDetails = std::move(enc);
  return send();
}

// The stored details of a target in the clear, with the target record.
Result<types::GetTargetDetailsOutput> readTargetDetails(ClientImpl& c, const std::string& name, int32_t version,
                                                        bool allVersions, bool basicData,
                                                        const types::OnBehalfIdentity& onBehalf) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  duz::GetTargetSecretAccessCredsReqParams params;
  params.TargetName = name;
  params.TargetVersion = version;
  params.GetAllVersions = allVersions;
  params.BasicData = basicData;
  params.OnBehalf.OnBehalfAccessID = onBehalf.OnBehalfAccessID;
  params.OnBehalf.OnBehalfUniqueID = onBehalf.OnBehalfUniqueID;
  auto access = c.GetDuzApi()->GetTargetSecretAccessCredentials(creds, params);
  if (!access) return Fail(newApiErr(access.error(), "failed to obtain secret access credentials"));
  duz::TargetSecretAccessCredsReplyObj reply = access->value_or(duz::TargetSecretAccessCredsReplyObj{});

  std::string text;
  if (reply.ProtectionKeyType == kClassicKeyProtection) {
    auto values = c.GatewayDecryptItemWithClassicKeyProtection(
        0, name, version, "TARGET", reply.ProtectionClassicKeyDetails.value_or(types::ProtectionClassicKeyDetails{}));
    if (!values) return Fail(newApiErr(values.error(), "failed to decrypt target secret"));
    if (auto it = values->find(kTargetSecretKey); it != values->end()) text = it->second;
  } else if (!reply.EncTargetDetails.empty()) {
    auto plain = c.decryptSecret(reply.ProtectionKeyDerivationCreds, reply.EncTargetDetails, name);
    if (!plain) return Fail(newApiErr(plain.error(), "failed to decrypt target secret"));
    text = std::move(*plain);
  } else {
    text = reply.TargetDetails;
  }

  types::TargetTypeDetailsInput details;
  if (!text.empty()) MORVELIN_TRY_VOID(json::Unmarshal(text, details));
  if (details.LdapTargetDetails && details.LdapTargetDetails->ImplementationType.empty())
    details.LdapTargetDetails->ImplementationType = "OpenLDAP";

  // The DNS target of a certificate authority is the target's child target.
  if (reply.Target) {
    const types::TargetItemAssociation* child = nullptr;
    for (const auto& a : reply.Target->TargetItemsAssoc) {
      if (a.ItemType == "target" && a.ItemRelationship == "child") {
        child = &a;
        break;
      }
    }
    if (child != nullptr) {
      if (details.LetsEncryptTargetDetails) details.LetsEncryptTargetDetails->DNSTargetName = child->ItemName;
      if (details.GoogleTrustTargetDetails) details.GoogleTrustTargetDetails->DNSTargetName = child->ItemName;
      if (details.DigiCertTargetDetails) details.DigiCertTargetDetails->DNSTargetName = child->ItemName;
    }
  }

  if (details.SSHTargetDetails) {
    std::string authType = types::ResolveAuthType(&*details.SSHTargetDetails);
    if (!authType.empty()) {
      details.SSHTargetDetails->AuthType = authType;
      if (reply.Target) reply.Target->Attributes["auth_type"] = Any::Of(authType);
    }
  }

  types::GetTargetDetailsOutput out;
  out.Value = std::move(details);
  out.Target = std::move(reply.Target);
  return out;
}

// ---- the ACME account of a certificate-authority target ----

std::mutex gDeactivatorMu;
AcmeAccountDeactivator& deactivatorOverride() {
  static AcmeAccountDeactivator f;
  return f;
}

Result<void> deactivateAcmeAccount(const std::string& targetType, const types::TargetTypeDetailsInput& details) {
  AcmeAccountDeactivator f;
  {
    std::lock_guard lock(gDeactivatorMu);
    f = deactivatorOverride();
  }
  if (f) return f(targetType, details);
  if (targetType == "digicert" && details.DigiCertTargetDetails)
    return deactivateDigiCertACMEAccount(*details.DigiCertTargetDetails);
  if (targetType == "google-trust" && details.GoogleTrustTargetDetails)
    return deactivateGoogleTrustACMEAccount(*details.GoogleTrustTargetDetails);
  return {};
}

}  // namespace

std::optional<std::map<std::string, Any>> targetAttributesFromDetails(const types::TargetTypeDetailsInput* d,
                                                                      const std::string& parentTargetName) {
  if (d == nullptr) return std::nullopt;
  if (d->AzureTargetDetails) {
    std::map<std::string, Any> m;
    const auto& az = *d->AzureTargetDetails;
    if (!az.AzureSubscriptionId.empty() && !az.AzureResourceGroupName.empty() && !az.AzureResourceName.empty())
      m["subType"] = Any::Of(std::string("azure-resource-target"));
    return m;
  }
  if (d->LinkedTargetDetails && parentTargetName.empty()) return std::map<std::string, Any>{};
  if (d->LetsEncryptTargetDetails) {
    const auto& le = *d->LetsEncryptTargetDetails;
    if (le.ChallengeType != "dns") return std::nullopt;
    return dnsTargetAttribute(le.DNSTargetName);
  }
  if (d->GoogleTrustTargetDetails) return dnsTargetAttribute(d->GoogleTrustTargetDetails->DNSTargetName);
  if (d->DigiCertTargetDetails) return dnsTargetAttribute(d->DigiCertTargetDetails->DNSTargetName);
  if (d->SSHTargetDetails) {
    std::string authType = types::ResolveAuthType(&*d->SSHTargetDetails);
    if (!authType.empty()) return std::map<std::string, Any>{{"auth_type", Any::Of(authType)}};
  }
  return std::nullopt;
}

void SetAcmeAccountDeactivatorForTesting(AcmeAccountDeactivator f) {
  std::lock_guard lock(gDeactivatorMu);
  deactivatorOverride() = std::move(f);
}

// ---- the operations ----

Result<types::CreateTargetOutput> ClientImpl::CreateTarget(const types::CreateTargetInput& given) {
  types::CreateTargetInput in = given;
  utils::TrimSpacesInObjectName(in.Name);

  // The checks write their defaults into the details before they are stored.
  types::TargetTypeDetailsInput* details = in.TargetDetails ? &*in.TargetDetails : nullptr;
  if (in.TargetType == "lets-encrypt" && details && details->LetsEncryptTargetDetails) {
    if (auto r = validateLetsEncryptTargetDetails(&*details->LetsEncryptTargetDetails); !r)
      return Fail(Wrapf(r.error(), "invalid Let's Encrypt target details: {}"));
  } else if (in.TargetType == "google-trust" && details && details->GoogleTrustTargetDetails) {
    if (auto r = validateGoogleTrustTargetDetails(&*details->GoogleTrustTargetDetails); !r)
      return Fail(Wrapf(r.error(), "invalid Google Trust target details: {}"));
  } else if (in.TargetType == "digicert") {
    if (!details || !details->DigiCertTargetDetails) return Fail("invalid DigiCert target details: missing details");
    if (auto r = validateDigiCertTargetDetails(&*details->DigiCertTargetDetails); !r)
      return Fail(Wrapf(r.error(), "invalid DigiCert target details: {}"));
  }

  MORVELIN_TRY(detailsJson, json::Marshal(in.TargetDetails));
  auto attributes = targetAttributesFromDetails(details, in.ParentTargetName);
  if (in.General) {
    if (!attributes) attributes.emplace();
    (*attributes)["general"] = Any::Of(*in.General);
  }

  duz::SetTargetRequestParams req;
  req.NewTargetName = in.Name;
  req.Comment = in.Comment;
  req.TargetType = in.TargetType;
  req.TargetSubType = in.TargetSubType;
  req.Attributes = std::move(attributes);
  req.ParentTargetName = in.ParentTargetName;
  req.DeleteProtection = in.DeleteProtection;

  targetSend how{.update = false, .name = in.Name, .protectionKey = in.ProtectionKey,
                 .encryptionKeyName = in.ProtectionKey};
  MORVELIN_TRY(id, sendProtectedTarget(*this, req, detailsJson, in.TargetType == "linked", how));
  types::CreateTargetOutput out;
  out.TargetID = id;
  return out;
}

Result<types::UpdateTargetOutput> ClientImpl::UpdateTarget(const types::UpdateTargetInput& in) {
  duz::SetTargetRequestParams req;
  req.NewTargetName = in.NewName;
  req.Comment = in.NewComment;
  req.TargetSubType = in.TargetSubType;
  req.TargetType = in.TargetType;
  req.DeleteProtection = in.DeleteProtection;
  if (in.General) req.Attributes.emplace()["general"] = Any::Of(*in.General);
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY_VOID(duzApi_->UpdateTarget(in.Name, creds, req));
  return types::UpdateTargetOutput{};
}

Result<types::UpdateTargetOutput> ClientImpl::UpdateTargetDetails(const types::UpdateTargetDetailsInput& given) {
  types::UpdateTargetDetailsInput in = given;
  types::TargetTypeDetailsInput* details = in.NewDetails ? &*in.NewDetails : nullptr;

  // LDAP details keep the stored implementation type when none is given.
  if (details && details->LdapTargetDetails && details->LdapTargetDetails->ImplementationType.empty()) {
    MORVELIN_TRY(stored, readTargetDetails(*this, in.Name, 0, false, true, {}));
    std::string impl = "OpenLDAP";
    if (stored.Value && stored.Value->LdapTargetDetails) impl = stored.Value->LdapTargetDetails->ImplementationType;
    details->LdapTargetDetails->ImplementationType = impl;
  }

  if (details) {
    if (details->MongoDBTargetDetails) {
      in.TargetSubType = details->MongoDBTargetDetails->MongoDBAtlas ? "mongodb-atlas" : "mongodb-regular";
    } else if (details->AerospikeTargetDetails) {
      in.TargetSubType = details->AerospikeTargetDetails->Cloud ? "aerospike-cloud" : "aerospike-self";
    } else if (!details->LinkedTargetDetails) {
      in.TargetSubType = "";
    }
  }

  MORVELIN_TRY(detailsJson, json::Marshal(in.NewDetails));
  auto attributes = targetAttributesFromDetails(details, in.ParentTargetName);

  duz::SetTargetRequestParams req;
  req.NewTargetName = in.Name;
  req.CreateNewVersion = in.CreateNewVersion;
  req.Attributes = std::move(attributes);
  req.ParentTargetName = in.ParentTargetName;
  req.TargetSubType = in.TargetSubType;
  req.AccessId = in.AccessId;
  req.UniqueId = in.UniqueId;

  targetSend how{.update = true, .name = in.Name, .protectionKey = in.ProtectionKey,
                 .encryptionKeyName = in.ProtectionKey.find(kAccountDefaultKey) == std::string::npos
                                          ? in.ProtectionKey
                                          : std::string()};
  if (details && details->LinkedTargetDetails) {
    req.TargetType = "linked";
    MORVELIN_TRY_VOID(sendProtectedTarget(*this, req, detailsJson, true, how));
    return types::UpdateTargetOutput{};
  }
  // The checks run on the details already serialised: their defaults are not
  // stored by an update.
  if (details && details->LetsEncryptTargetDetails) {
    req.TargetType = "lets-encrypt";
    if (auto r = validateLetsEncryptTargetDetails(&*details->LetsEncryptTargetDetails); !r)
      return Fail(Wrapf(r.error(), "invalid Let's Encrypt target details: {}"));
  } else if (details && details->GoogleTrustTargetDetails) {
    req.TargetType = "google-trust";
    if (auto r = validateGoogleTrustTargetDetails(&*details->GoogleTrustTargetDetails); !r)
      return Fail(Wrapf(r.error(), "invalid Google Trust target details: {}"));
  } else if (details && details->DigiCertTargetDetails) {
    req.TargetType = "digicert";
    if (auto r = validateDigiCertTargetDetails(&*details->DigiCertTargetDetails); !r)
      return Fail(Wrapf(r.error(), "invalid DigiCert target details: {}"));
  }
  MORVELIN_TRY_VOID(sendProtectedTarget(*this, req, detailsJson, false, how));
  return types::UpdateTargetOutput{};
}

// The ACME account of a certificate-authority target is released only once
// the target is gone: a refused deletion leaves the target with a working
// account. The details are read before the deletion (they go with it).
Result<types::DeleteTargetOutput> ClientImpl::DeleteTarget(const types::DeleteTargetInput& in) {
  std::optional<types::GetTargetDetailsOutput> stored;
  if (in.TargetVersion == 0 && !in.Name.empty()) {
    auto read = readTargetDetails(*this, in.Name, 0, false, false, {});
    if (read) {
      stored = std::move(*read);
    } else {
      log::Warnf("[ACME] Failed to deactivate account before deleting target {}: {}", strconv::Quote(in.Name),
                 read.error().Message());
    }
  }

  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY_VOID(duzApi_->DeleteTarget(creds, in.Name, in.TargetVersion, in.EnforceDeletion));

  if (stored && stored->Target && stored->Value) {
    if (auto r = deactivateAcmeAccount(stored->Target->TargetType, *stored->Value); !r) {
      log::Warnf("[ACME] Failed to deactivate account after deleting target {}: {}", strconv::Quote(in.Name),
                 r.error().Message());
    }
  }
  return types::DeleteTargetOutput{};
}

Result<types::GetTargetOutput> ClientImpl::GetTarget(const types::GetTargetInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY(target, duzApi_->GetTarget(in.Name, creds, in.Version, in.AllVersions, in.Id));
  types::GetTargetOutput out;
  out.Target = std::move(target);
  return out;
}

Result<types::GetTargetDetailsOutput> ClientImpl::GetTargetDetails(const types::GetTargetDetailsInput& in) {
  return readTargetDetails(*this, in.Name, in.Version, in.AllVersions, in.BasicData, in.OnBehalfIdentity);
}

Result<types::EnsureSSHTargetAuthTypeOutput> ClientImpl::EnsureSSHTargetAuthType(
    const types::EnsureSSHTargetAuthTypeInput& in) {
  std::string name = in.Name;
  utils::TrimSpacesInObjectName(name);
  if (name.empty()) return Fail("target name is required");

  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY(found, duzApi_->GetTarget(name, creds, 0, false, 0));
  if (!found) return Fail("target {} not found", strconv::Quote(name));
  const types::Target& target = *found;
  if (target.TargetType != "ssh") return Fail("target {} is not an SSH target", strconv::Quote(name));

  types::EnsureSSHTargetAuthTypeOutput out;
  if (auto it = target.Attributes.find("auth_type"); it != target.Attributes.end()) {
    if (const std::string* s = it->second.As<std::string>(); s && (*s == "password" || *s == "private_key")) {
      out.AuthType = *s;
      return out;
    }
  }

  MORVELIN_TRY(stored, readTargetDetails(*this, name, 0, false, false, {}));
  if (stored.Value) out.AuthType = types::ResolveAuthType(stored.Value->SSHTargetDetails ? &*stored.Value->SSHTargetDetails : nullptr);
  if (out.AuthType.empty()) return Fail("unable to resolve SSH auth type for target {}", strconv::Quote(name));

  // Kept on the target for the next time; a failure here only warns.
  auto persistCreds = GetDUZCreds();
  if (!persistCreds) {
    log::Warnf("[SSH auth_type] failed to obtain DUZ creds for target {}: {}", strconv::Quote(name),
               persistCreds.error().Message());
    return out;
  }
  duz::SetTargetRequestParams req;
  req.NewTargetName = target.TargetName;
  req.Comment = target.Comment;
  req.DeleteProtection = target.DeleteProtection;
  req.Attributes.emplace()["auth_type"] = Any::Of(out.AuthType);
  if (auto r = duzApi_->UpdateTarget(target.TargetName, *persistCreds, req); !r) {
    log::Warnf("[SSH auth_type] failed to persist attribute for target {}: {}", strconv::Quote(name),
               r.error().Message());
  }
  return out;
}

Result<std::optional<types::ListTargetsOutput>> ClientImpl::ListTargets(const types::ListTargetsInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  return duzApi_->ListTargets(creds, in.PaginationToken, in.TargetType, in.Filter, typeNames(in.TargetTypes));
}

Result<std::optional<types::ListTargetsInPathOutput>> ClientImpl::ListTargetsInPath(
    const types::ListTargetsInPathInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  return duzApi_->ListTargetsInPath(creds, in.Path, in.Filter, in.IncludesFolders, in.PaginationToken,
                                    typeNames(in.TargetTypes), in.ItemsPerPage, in.OrderBy);
}

Result<std::optional<types::ListTargetsInPathOutput>> ClientImpl::ListTargetsInPathById(
    const types::ListTargetsInPathByIdInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  return duzApi_->ListTargetsInPathById(creds, in.TargetId, in.Filter, in.IncludesFolders, in.PaginationToken,
                                        typeNames(in.TargetTypes), in.ItemsPerPage, in.OrderBy);
}

Result<types::CreateTargetItemAssocOutput> ClientImpl::CreateTargetItemAssoc(
    const types::CreateTargetItemAssocInput& in) {
  duz::CreateTargetItemAssocRequestParams params;
  params.TargetName = in.TargetName;
  params.ItemAssociatedName = in.ItemName;
  params.Attributes = in.Attributes;
  params.OnBehalf.OnBehalfAccessID = in.OnBehalfIdentity.OnBehalfAccessID;
  params.OnBehalf.OnBehalfUniqueID = in.OnBehalfIdentity.OnBehalfUniqueID;
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY(reply, duzApi_->CreateTargetItemAssoc(creds, params));
  types::CreateTargetItemAssocOutput out;
  if (reply) out.AssociationID = reply->AssociationId;
  return out;
}

Result<types::DeleteTargetItemAssocOutput> ClientImpl::DeleteTargetItemAssoc(
    const types::DeleteTargetItemAssocInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY_VOID(duzApi_->DeleteTargetItemAssoc(creds, {in.AssociationID}));
  return types::DeleteTargetItemAssocOutput{};
}

Result<types::CreateTargetObjectAssocOutput> ClientImpl::CreateTargetObjectAssoc(
    const types::CreateTargetObjectAssocInput& in) {
  duz::CreateTargetObjectAssocRequestParams params;
  params.TargetName = in.TargetName;
  params.ObjectAssociatedName = in.ObjectName;
  params.ObjectAssociatedType = in.ObjectType;
  params.Body.Attributes = in.Attributes;
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY(reply, duzApi_->CreateTargetObjectAssoc(creds, params));
  types::CreateTargetObjectAssocOutput out;
  if (reply) out.AssociationID = reply->AssociationId;
  return out;
}

Result<types::DeleteTargetObjectAssocOutput> ClientImpl::DeleteTargetObjectAssoc(
    const types::DeleteTargetObjectAssocInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY_VOID(duzApi_->DeleteTargetObjectAssoc(creds, {in.AssociationID}));
  return types::DeleteTargetObjectAssocOutput{};
}

}  // namespace morvelin::sdk::internal
