// Rotated secrets: creation with their target associations, new values and
// settings-only updates. The value is a JSON record protected like any
// secret value; an SSH public key in it is copied into the visible settings.
#include "core/json.h"
#include "infra/log/log.h"
#include "infra/utils/utils.h"
#include "sdk/internal/client_impl.h"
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
    // Deriving the authorized-keys line of a private key is not available in
    // this client yet; such a value is stored without a public key in its
    // settings.
    return Fail("could not derive the public key of the private key");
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
    // The secret stays when its main target cannot be associated.
    MORVELIN_TRY_VOID(c.CreateTargetItemAssoc(a));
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
      return Fail(ok.error());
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
