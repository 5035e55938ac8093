// Rotated secrets: creation with their target associations, new values and
// settings-only updates. The value is a JSON record protected like any
// secret value; an SSH public key in it is copied into the visible settings.
#include "core/json.h"
#include "infra/log/log.h"
#include "infra/pki_utils/ssh_keys.h"
#include "infra/utils/utils.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/rotated_secret_values.h"
#include "sdk/internal/secret_write_protect.h"

namespace morvelin::sdk::internal {

namespace {

constexpr std::string_view kSSHTargetType = "ssh";

// The settings with an SSH value's public key copied in (new settings when
// none were given); other kinds keep theirs untouched.
Result<std::optional<types::SetRotatedSecretDetailsInfo>> prepareSSHRotatedSecretWrite(
    const std::string& targetType, std::optional<types::SetRotatedSecretDetailsInfo> settings,
    const types::RotatedSecretValue* value) {
  if (value == nullptr || targetType != kSSHTargetType) return settings;
  std::string publicKey = utils::TrimSpace(value->PublicKey);
  if (publicKey.empty() && !value->PrivateKey.empty()) {
    MORVELIN_TRY(derived, pki_utils::AuthorizedKeyFromPrivateKey(value->PrivateKey));
    publicKey = std::move(derived);
  }
  if (publicKey.empty()) return settings;
  if (publicKey.find("PRIVATE KEY") != std::string::npos)
    return Fail("refusing to store private key material as a rotated-secret public key");
  if (!settings) {
    types::SetRotatedSecretDetailsInfo s;
    s.RotatorTargetType = std::string(kSSHTargetType);
    s.PersistPublicKeyOnly = true;
    settings = std::move(s);
  }
  settings->PublicKey = std::move(publicKey);
  return settings;
}

Result<std::string> getRotatorTargetType(ClientImpl& c, const types::CreateRotatedSecretInput& in) {
  if (!in.RotatedSecretDetails.RotatorTargetType.empty()) return in.RotatedSecretDetails.RotatorTargetType;
  if (in.TargetName.empty()) return Fail("missing target name");
  types::GetTargetInput t;
  t.Name = in.TargetName;
  auto target = c.GetTarget(t);
  if (!target) return Fail("failed to get associated target {}", in.TargetName);
  return target->Target ? std::string(target->Target->TargetType) : std::string();
}

// The JSON of the value, or "" when there is none.
Result<std::string> valueText(const std::optional<types::RotatedSecretValue>& value) {
  if (!value) return std::string();
  return json::Marshal(*value);
}

// The parts of the body both a create and a value update send.
types::SetItemRequestBodyParams rotatedSecretBody(
    const std::optional<types::SetRotatedSecretDetailsInfo>& details,
    const std::optional<types::Trellant>& trellant, const std::optional<types::PasswordPolicyInfo>& policy,
    const std::optional<types::AgenticRules>& rules, std::optional<bool> lockOnRead,
    std::optional<bool> rotateOnUnlock, std::optional<int64_t> lockTTL) {
  types::SetItemRequestBodyParams body;
  body.RotatedSecretDetailsInfo = details;
  body.TrellantInfo = trellant;
  body.PasswordPolicy = policy;
  body.AgenticRules = rules;
  body.LockOnRead = lockOnRead;
  body.RotateOnUnlock = rotateOnUnlock;
  body.LockTTL = lockTTL;
  return body;
}

// A failure after the item was created carries the item's id: the caller
// finds it with As<types::CreateRotatedSecretOutput>(), the message and the
// causes stay the failure's own.
Error withCreatedItem(const Error& failure, int64_t itemId) {
  return Error::WithPayload(failure.Message(), types::CreateRotatedSecretOutput{itemId}, failure);
}

Result<int64_t> createRotatedSecret(ClientImpl& c, types::CreateRotatedSecretInput in) {
  // The remote-access targets as they were when the create began.
  const std::vector<std::string> remoteTargets =
      in.TrellantInfo && in.TrellantInfo->Enable ? in.TrellantInfo->Targets : std::vector<std::string>{};
  MORVELIN_TRY(targetType, getRotatorTargetType(c, in));
  in.RotatedSecretDetails.RotatorTargetType = targetType;
  const std::string keyName = withoutDefaultKeyMarker(in.ProtectionKey);

  std::optional<types::SetRotatedSecretDetailsInfo> details = in.RotatedSecretDetails;
  if (in.Value) {
    auto prepared = prepareSSHRotatedSecretWrite(targetType, details, &*in.Value);
    if (prepared)
      details = std::move(*prepared);
    else
      log::Warn("could not detach ssh public key for rotated secret create");
  }
  MORVELIN_TRY(value, valueText(in.Value));

  duz::CreateItemRequestParams req = newSecretCreateRequest(in.Name, "ROTATED_SECRET", in.Metadata, in.Tags,
                                                            in.ItemProtected, in.ItemCustomFieldsDetails);
  types::SetItemRequestBodyParams body =
      rotatedSecretBody(details, in.TrellantInfo, in.PasswordPolicy, in.AgenticRules, in.LockOnRead,
                        in.RotateOnUnlock, in.LockTTL);

  auto reply = obtainUploadSecretCreds(c, in.Name, keyName, types::ItemAccessibility(0));
  if (!reply) return Fail(newApiErr(reply.error(), "failed to obtain upload secret credentials"));
  MORVELIN_TRY_VOID(createItemProtected(c, *reply, value, keyName, body, req));

  MORVELIN_TRY(creds, c.GetDUZCreds());
  types::DescribeItemInput d;
  d.Name = in.Name;
  MORVELIN_TRY(item, c.GetDuzApi()->GetItem(creds, d));

  if (!in.TargetName.empty()) {
    types::CreateTargetItemAssocInput a;
    a.TargetName = in.TargetName;
    a.ItemName = in.Name;
    a.OnBehalfIdentity = in.OnBehalfIdentity;
    // The secret stays when its main target cannot be associated; the
    // failure names the new item.
    if (auto ok = c.CreateTargetItemAssoc(a); !ok) return Fail(withCreatedItem(ok.error(), item.ItemID));
  }
  for (const auto& target : remoteTargets) {
    types::CreateTargetItemAssocInput a;
    a.TargetName = target;
    a.ItemName = in.Name;
    a.Attributes = {{"tvx", "true"}};
    a.OnBehalfIdentity = in.OnBehalfIdentity;
    if (auto ok = c.CreateTargetItemAssoc(a); !ok) {
      types::DeleteItemInput del;
      del.Name = in.Name;
      (void)c.DeleteItem(del);  // the association's failure is the one reported
      return Fail(withCreatedItem(ok.error(), item.ItemID));
    }
  }
  return item.ItemID;
}

// An update of an SSH value copies its public key into the settings; the
// kind comes from the settings or, without them, from the item itself.
Result<void> detachSSHPublicKeyOnUpdate(ClientImpl& c, types::UpdateRotatedSecretValueInput& in) {
  std::string type;
  if (in.Body && in.Body->RotatorTargetType == kSSHTargetType) {
    type = std::string(kSSHTargetType);
  } else {
    MORVELIN_TRY(creds, c.GetDUZCreds());
    types::DescribeItemInput d;
    d.Name = in.SecretName;
    MORVELIN_TRY(item, c.GetDuzApi()->GetItem(creds, d));
    type = std::string(item.ItemSubType);
    if (!in.Body && type == kSSHTargetType) {
      types::SetRotatedSecretDetailsInfo b;
      b.RotatorTargetType = type;
      b.PersistPublicKeyOnly = true;
      in.Body = std::move(b);
    }
  }
  MORVELIN_TRY(settings, prepareSSHRotatedSecretWrite(type, in.Body,
                                                      in.NewSecretValue ? &*in.NewSecretValue : nullptr));
  if (settings) in.Body = std::move(settings);
  return {};
}

}  // namespace

types::RotatedSecretValue withDerivedKeyFields(types::RotatedSecretValue value) {
  if (value.PrivateKey.empty()) return value;
  if (value.PublicKey.empty()) {
    if (auto line = pki_utils::AuthorizedKeyFromPrivateKey(value.PrivateKey))
      value.PublicKey = std::move(*line);
    else
      log::Debugf("could not derive the public key of a rotated secret: {}", line.error().Message());
  }
  if (value.KeyAlgorithm.empty()) {
    if (auto algorithm = pki_utils::KeyAlgorithmFromPrivateKey(value.PrivateKey))
      value.KeyAlgorithm = std::move(*algorithm);
    else
      log::Debugf("could not derive the key algorithm of a rotated secret: {}", algorithm.error().Message());
  }
  return value;
}

Result<types::RotatedSecretValue> GetTargetRotatedSecretValue(const types::TargetTypeDetailsInput* details) {
  if (details == nullptr) return Fail("invalid value");
  const auto& d = *details;
  types::RotatedSecretValue v;
  if (d.SSHTargetDetails) {
    v.Username = d.SSHTargetDetails->AdminName;
    v.Password = d.SSHTargetDetails->AdminPwd;
    v.PrivateKey = d.SSHTargetDetails->SshPrivateKey;
  } else if (d.AWSTargetDetails) {
    v.Username = d.AWSTargetDetails->AWSAccessKeyID;
    v.Password = d.AWSTargetDetails->AWSSecretAccessKey;
  } else if (d.AliCloudTargetDetails) {
    v.Username = d.AliCloudTargetDetails->AccessKeyID;
    v.Password = d.AliCloudTargetDetails->AccessKey;
  } else if (d.DbTargetDetails) {
    v.Username = d.DbTargetDetails->DbUserName;
    v.Password = d.DbTargetDetails->DbPwd;
    v.PrivateKey = d.DbTargetDetails->DbPrivateKey;
  } else if (d.AzureTargetDetails) {
    v.Username = d.AzureTargetDetails->AzureClientID;
    v.ApplicationId = d.AzureTargetDetails->AzureClientID;
    v.Password = d.AzureTargetDetails->AzureClientSecret;
    v.GraceSecretKey = d.AzureTargetDetails->GraceRotatedSecretKey;
    if (d.AzureTargetDetails->ExpirationDate) v.ExpirationDate = d.AzureTargetDetails->ExpirationDate->FormatRFC3339();
  } else if (d.AerospikeTargetDetails) {
    const auto& a = *d.AerospikeTargetDetails;
    if (a.Cloud) {
      v.Username = a.APIKeyID;
      v.ApiKeyID = a.APIKeyID;
      v.Password = a.APIKeySecret;
    } else {
      v.Username = a.AdminUsername;
      v.Password = a.Password;
    }
  } else if (d.DockerhubTargetDetails) {
    v.Username = d.DockerhubTargetDetails->UserName;
    v.Password = d.DockerhubTargetDetails->Password;
  } else if (d.SplunkTargetDetails) {
    const auto& s = *d.SplunkTargetDetails;
    v.Username = s.Username;
    v.Password = s.Password;
    if (!utils::TrimSpace(s.Token).empty()) {
      types::SplunkPayload p;
      p.Token = s.Token;
      p.Audience = s.Audience;
      p.TokenOwner = s.Username;
      v.SplunkPayload = std::move(p);
    }
  } else if (d.LdapTargetDetails) {
    v.Password = d.LdapTargetDetails->BindPass;
    v.Username = d.LdapTargetDetails->GetRotatedSecretUsername();
  } else if (d.GcpTargetDetails) {
    v.ServiceAccountKey = d.GcpTargetDetails->GCPServiceAccountKey;
    v.GraceSecretKey = d.GcpTargetDetails->GraceRotatedSecretKey;
  } else if (d.WindowsTargetDetails) {
    v.Username = d.WindowsTargetDetails->Username;
    v.Password = d.WindowsTargetDetails->Password;
  } else if (d.MongoDBTargetDetails) {
    v.Username = d.MongoDBTargetDetails->MongoDBUsername;
    v.Password = d.MongoDBTargetDetails->MongoDBPassword;
  } else if (d.OpenAITargetDetails) {
    v.ApiKey = d.OpenAITargetDetails->ApiKey;
    v.ApiKeyID = d.OpenAITargetDetails->ApiKeyID;
  } else {
    return Fail("invalid value");
  }
  return v;
}

Result<types::CreateRotatedSecretOutput> ClientImpl::CreateRotatedSecret(
    const types::CreateRotatedSecretInput& in) {
  MORVELIN_TRY(id, createRotatedSecret(*this, in));
  return types::CreateRotatedSecretOutput{id};
}

Result<void> ClientImpl::UpdateRotatedSecretValue(const types::UpdateRotatedSecretValueInput& given) {
  types::UpdateRotatedSecretValueInput in = given;
  const std::string keyName = withoutDefaultKeyMarker(in.ProtectionKey);
  if (in.NewSecretValue &&
      (!in.NewSecretValue->PrivateKey.empty() || !in.NewSecretValue->PublicKey.empty())) {
    if (!detachSSHPublicKeyOnUpdate(*this, in))
      log::Warn("could not detach ssh public key for rotated secret update");
  }
  MORVELIN_TRY(value, valueText(in.NewSecretValue));
  const std::string targetName = in.NewSecretName.empty() ? in.SecretName : in.NewSecretName;

  duz::UpdateItemRequestParams req;
  req.CurrentItemName = in.SecretName;
  req.NewItemName = targetName;
  req.ItemMetadata = in.Metadata;
  if (in.CreateNewVersion) req.CreateNewVersion = *in.CreateNewVersion ? "true" : "false";
  req.ItemID = in.ItemID;
  req.AddTags = joinTags(in.AddTags);
  req.RemoveTags = joinTags(in.RemoveTags);
  req.ItemProtected = in.ItemProtected;
  req.AccessId = in.AccessId;
  req.UniqueIdentifier = in.UniqueId;
  types::SetItemRequestBodyParams body =
      rotatedSecretBody(in.Body, in.TrellantInfo, in.PasswordPolicy, in.AgenticRules, in.LockOnRead,
                        in.RotateOnUnlock, in.LockTTL);

  auto reply = obtainUploadSecretCreds(*this, targetName, keyName, types::ItemAccessibility(0));
  if (!reply) return Fail(newApiErr(reply.error(), "failed to obtain upload secret credentials"));
  MORVELIN_TRY_VOID(updateItemProtected(*this, *reply, value, keyName, body, req, "ROTATED_SECRET"));
  return {};
}

Result<void> ClientImpl::UpdateRotatedSecretDetails(const types::UpdateRotatedSecretValueInput& in) {
  duz::UpdateItemRequestParams req;
  req.CurrentItemName = in.SecretName;
  req.NewItemName = in.NewSecretName.empty() ? in.SecretName : in.NewSecretName;
  req.ItemID = in.ItemID;
  req.AddTags = joinTags(in.AddTags);
  req.RemoveTags = joinTags(in.RemoveTags);
  req.ItemMetadata = in.Metadata;
  MORVELIN_TRY(creds, GetDUZCreds());
  types::SetItemRequestBodyParams body =
      rotatedSecretBody(in.Body, in.TrellantInfo, in.PasswordPolicy, in.AgenticRules, in.LockOnRead,
                        in.RotateOnUnlock, in.LockTTL);
  body.UpdateOnlyInfo = true;
  body.SkipDryRun = in.SkipDryRun;
  MORVELIN_TRY_VOID(duzApi_->UpdateItem(creds, req, body));
  return {};
}

}  // namespace morvelin::sdk::internal
