// Classic key updates: details, protection key, rotation, certificate and
// the target list.
#include "sdk/internal/classic_key_update.h"

#include <algorithm>

#include "infra/crypto_ex/bytes.h"
#include "infra/pki_utils/encodings.h"
#include "sdk/internal/classic_key_create.h"
#include "sdk/internal/classic_key_gateway.h"
#include "sdk/internal/classic_key_material.h"
#include "sdk/internal/classic_key_value.h"
#include "sdk/internal/ops_helpers.h"
#include "sdk/internal/secret_write_protect.h"

namespace morvelin::sdk::internal {

namespace {

// The key's item, described by name (and version); a failure is wrapped with
// `failure`.
Result<types::Item> describeKey(ClientImpl& c, const std::string& name, int32_t version, const std::string& failure) {
  auto creds = c.GetDUZCreds();
  if (!creds) return Fail(newApiErr(creds.error(), failure));
  types::DescribeItemInput d;
  d.Name = name;
  d.ItemVersion = version;
  auto item = c.GetDuzApi()->GetItem(*creds, d);
  if (!item) return Fail(newApiErr(item.error(), failure));
  return std::move(*item);
}

// Points `item` at the key's item: the one given, else the key described
// by name and version into `holder`.
Result<void> describeUnlessGiven(ClientImpl& c, const types::Item*& item, std::optional<types::Item>& holder,
                                 const std::string& name, int32_t version) {
  if (item != nullptr) return {};
  MORVELIN_TRY(got, describeKey(c, name, version, fmt::format("failed to describe item {}", name)));
  holder = std::move(got);
  item = &*holder;
  return {};
}

Result<duz::DerivationCredsReplyObj> uploadCreds(ClientImpl& c, const std::string& name, const std::string& key) {
  auto reply = obtainUploadSecretCreds(c, name, key, types::ItemAccessibility{});
  if (!reply) return Fail(newApiErr(reply.error(), "failed to obtain upload secret credentials"));
  return reply;
}

// Stores the value and certificate with the writer the upload credentials
// select.
Result<void> writeClassicKey(ClientImpl& c, const duz::DerivationCredsReplyObj& reply, const std::string& value,
                             const std::string& cert, const std::string& protectionKey,
                             const std::optional<types::SetClassicKeyDetailsInfo>& details,
                             duz::UpdateItemRequestParams req) {
  if (reply.ProtectionKeyType == kClassicKeyProtection)
    return updateClassicKeyProtectionKeyWithClassicKey(c, reply, value, cert, details, std::move(req));
  return updateClassicKeyProtectionKeyWithQmx(c, reply, value, cert, protectionKey, details, std::move(req));
}

// Stores a value (and certificate) of the key under the protection key it
// has, as a new version or over the latest one.
Result<void> storeUnderOwnKey(ClientImpl& c, const types::Item& item, const char* createNewVersion,
                              const std::string& value, const std::string& cert,
                              const types::SetClassicKeyDetailsInfo& details) {
  MORVELIN_TRY(reply, uploadCreds(c, item.ItemName, item.ProtectionKeyName));
  duz::UpdateItemRequestParams req;
  req.CurrentItemName = item.ItemName;
  req.ItemID = item.ItemID;
  req.UploadSecretCreds = reply.Creds.Credentials;
  req.CreateNewVersion = createNewVersion;
  return writeClassicKey(c, reply, value, cert, item.ProtectionKeyName, details, std::move(req));
}

// The not-after time and serial number of a stored certificate into the
// request.
Result<void> setCertificateFacts(const std::string& cert, duz::UpdateItemRequestParams& req) {
  auto facts = pki_utils::GetNotAfterAndSerialFromCertificate(cert);
  if (!facts) {
    return Fail("failed to extract not after and serial number of certificate with error: {}",
                facts.error().Message());
  }
  req.KeyCertNotAfter = facts->NotAfter;
  req.CertificateSerialNumber = std::move(facts->SerialNumber);
  return {};
}

}  // namespace

Result<void> updateClassicKeyDetails(ClientImpl& c, const types::Item* item, const types::UpdateClassicKeyInput& in) {
  std::optional<types::Item> described;
  MORVELIN_TRY_VOID(describeUnlessGiven(c, item, described, in.Name, 0));
  duz::UpdateItemRequestParams req;
  req.CurrentItemName = in.Name;
  req.NewItemName = in.NewName.empty() ? in.Name : in.NewName;
  req.ItemID = in.ItemID;
  req.ItemVersion = in.ItemVersion;
  req.AddTags = joinTags(in.AddTags);
  req.RemoveTags = joinTags(in.RemoveTags);
  req.ItemMetadata = in.Metadata;
  req.ItemProtected = in.ItemProtected;

  // The key moves only to a protection key the caller names: an update that
  // names none leaves the key where it is.
  if (!in.ProtectionKey.empty() &&
      withoutDefaultKeyMarker(item->ProtectionKeyName) != withoutDefaultKeyMarker(in.ProtectionKey)) {
    MORVELIN_TRY_VOID(updateClassicKeyProtectionKey(c, *item, in.ProtectionKey));
  }
  return updateClassicKey(c, req, in.Details, in.KeyCertificateExpirationEvent, in.SetKeyCertificateEvents);
}

Result<void> updateClassicKey(ClientImpl& c, const duz::UpdateItemRequestParams& req,
                              const std::optional<types::SetClassicKeyDetailsInfo>& details,
                              const std::vector<types::CertificateExpirationEvent>& events, bool setEvents) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  types::SetItemRequestBodyParams body;
  body.UpdateOnlyInfo = true;
  body.ClassicKeyDetailsInfo = details;
  body.KeyCertificateExpirationEvent = events;
  body.SetKeyCertificateEvents = setEvents;
  if (details) {
    body.NextRotationEvents = details->NextRotationEvents;
    body.SetRotationEvents = details->SetRotationEvents;
  }
  MORVELIN_TRY_VOID(c.GetDuzApi()->UpdateItem(creds, req, body));
  return {};
}

Result<void> updateClassicKeyProtectionKey(ClientImpl& c, const types::Item& item, const std::string& newKey) {
  if (item.ItemGeneralInfo->ClassicKeyInfo->IsUnexportable)
    return Fail("Protection key cannot be changed for unexportable classic key");
  MORVELIN_TRY_VOID(c.GetDUZCreds());
  // The latest version as stored now (never a cached, possibly older one),
  // with its whole certificate chain as stored.
  types::GetClassicKeyValueInput get;
  get.ItemName = item.ItemName;
  get.Version = item.LastVersion;
  get.ItemAccessibility = item.ItemAccessibility;
  get.IgnoreCache = true;
  MORVELIN_TRY(current, getClassicKeyValue(c, get));
  const std::string value = crypto_ex::Base64Encode(current.Value);

  const std::string key = withoutDefaultKeyMarker(newKey);
  MORVELIN_TRY(reply, uploadCreds(c, item.ItemName, key));
  duz::UpdateItemRequestParams req;
  req.CurrentItemName = item.ItemName;
  req.ItemID = item.ItemID;
  req.CreateNewVersion = "false";
  return writeClassicKey(c, reply, value, current.Certificate, key, std::nullopt, std::move(req));
}

Result<void> updateClassicKeyProtectionKeyWithQmx(ClientImpl& c, const duz::DerivationCredsReplyObj& reply,
                                                  const std::string& value, const std::string& cert,
                                                  const std::string& protectionKey,
                                                  const std::optional<types::SetClassicKeyDetailsInfo>& details,
                                                  duz::UpdateItemRequestParams req) {
  MORVELIN_TRY(enc, encryptClassicKeyValues(c, reply, value, cert, protectionKey, true));
  req.UploadSecretCreds = reply.Creds.Credentials;
  req.SecretEncVal = std::move(enc.Value);
  if (!cert.empty()) {
    req.ClassicKeyEncCert = std::move(enc.Certificate);
    MORVELIN_TRY_VOID(setCertificateFacts(cert, req));
  }
  return updateClassicKey(c, req, details, {}, false);
}

Result<void> updateClassicKeyProtectionKeyWithClassicKey(ClientImpl& c, const duz::DerivationCredsReplyObj& reply,
                                                         const std::string& value, const std::string& cert,
                                                         const std::optional<types::SetClassicKeyDetailsInfo>& details,
                                                         duz::UpdateItemRequestParams req) {
  types::BodySecretWithClassicKeyValue values;
  values.ProtectionClassicKeyDetails = reply.ProtectionClassicKeyDetails;
  values.SecretPlainVals["SECRET"] = value;
  if (!cert.empty()) {
    values.SecretPlainVals["CLASSIC_KEY_CERT"] = cert;
    MORVELIN_TRY_VOID(setCertificateFacts(cert, req));
  }
  return GatewayUpdateClassicKeyWithClassicKeyProtection(c, req, values,
                                                         details.value_or(types::SetClassicKeyDetailsInfo{}));
}

Result<RotatedClassicKey> rotateClassicKey(ClientImpl& c, const std::string& name, const std::string& newValueBase64,
                                           const std::optional<types::X509Certificate>& cert) {
  MORVELIN_TRY(item, describeKey(c, name, 0, "failed to describe item"));
  const auto& info = *item.ItemGeneralInfo->ClassicKeyInfo;
  RotatedClassicKey out;
  if (info.IsProvidedByUser) {
    if (newValueBase64.empty())
      return Fail("New key value should be provided by user in order to manually rotate classic key {}", name);
    auto given = crypto_ex::Base64Decode(newValueBase64);
    if (!given) return Fail("Key value not in Base64 format");
    MORVELIN_TRY(checked, validateKeyByType(*given, info.KeyType));
    out.ValueBase64 = info.KeyType.IsMlDsa() ? crypto_ex::Base64Encode(checked) : newValueBase64;
    if (cert && !cert->Raw.empty()) {
      out.CertificateBase64 = crypto_ex::Base64Encode(cert->Raw);
      MORVELIN_TRY_VOID(certificateMatchesKey(out.CertificateBase64, checked, info.KeyType));
    }
    return out;
  }
  MORVELIN_TRY(gen, generateKeyBase64ByType(info.KeyType));
  out.ValueBase64 = std::move(gen.ValueBase64);
  const auto& tmpl = item.ItemGeneralInfo->CertificateTemplateInfo;
  if (tmpl && tmpl->SelfSignedEnabled) {
    MORVELIN_TRY(self, createSelfSignedCertificate(*tmpl, info.KeyType, out.ValueBase64));
    MORVELIN_TRY(pem, pki_utils::DerToPem(crypto_ex::AsString(self.Raw())));
    out.CertificateBase64 = crypto_ex::Base64Encode(crypto_ex::AsBytes(pem));
  }
  return out;
}

Result<void> updateClassicKeyWithRotatedValue(ClientImpl& c, const std::string& name, const std::string& value,
                                              const std::string& cert, bool setNextRotation) {
  MORVELIN_TRY(item, describeKey(c, name, 0, "failed to describe item"));
  types::SetClassicKeyDetailsInfo details;
  details.SetNextRotation = setNextRotation;
  details.NextRotationEvents = item.ItemGeneralInfo->NextRotationEvents;
  return storeUnderOwnKey(c, item, "true", value, cert, details);
}

Result<void> updateClassicKeyCertificate(ClientImpl& c, const std::string& name, const std::string& certBase64,
                                         const types::CertificateFormat& format) {
  MORVELIN_TRY(item, describeKey(c, name, 0, "failed to describe item"));
  // The value of the version being written over, read afresh: a cached value
  // may predate a rotation.
  types::GetClassicKeyValueInput get;
  get.ItemName = name;
  get.Version = item.LastVersion;
  get.InternalUse = "update certificate";
  get.IgnoreCache = true;
  auto current = getClassicKeyValue(c, get);
  if (!current) return Fail(newApiErr(current.error(), "failed to get current key value"));
  MORVELIN_TRY_VOID(certificateMatchesKey(certBase64, current->Value, item.ItemGeneralInfo->ClassicKeyInfo->KeyType));

  types::SetClassicKeyDetailsInfo details;
  details.CertificateFormat = format;
  return storeUnderOwnKey(c, item, "false", crypto_ex::Base64Encode(current->Value), certBase64, details);
}

Result<void> updateClassicKeyTargetsAssoc(ClientImpl& c, const std::string& name, int32_t version,
                                          const std::vector<types::ClassicKeyTargetInfo>& targets,
                                          const std::optional<ClassicKeyAttributes>& attributes,
                                          const types::Item* item) {
  std::optional<types::Item> described;
  MORVELIN_TRY_VOID(describeUnlessGiven(c, item, described, name, version));
  types::SetClassicKeyDetailsInfo details;
  details.Targets = targets;
  if (item->RotationInterval) details.RotationInterval = static_cast<int32_t>(*item->RotationInterval);
  if (item->AutoRotate) details.AutoRotate = *item->AutoRotate;
  details.NextRotationEvents = item->ItemGeneralInfo->NextRotationEvents;
  if (attributes) {
    details.ClassicKeyAttributes = *attributes;
    details.SetClassicKeyAttributes = true;
  }
  types::UpdateClassicKeyInput in;
  in.ItemID = item->ItemID;
  in.Name = name;
  in.ItemVersion = version;
  in.Metadata = item->ItemMetadata;
  in.ProtectionKey = item->ProtectionKeyName;
  in.Details = std::move(details);
  return updateClassicKeyDetails(c, item, in);
}

Result<void> addTargetAssociation(ClientImpl& c, const std::string& keyName, const std::string& targetName,
                                  const types::TargetType& targetType, const types::Item* item,
                                  const std::map<std::string, std::string>& attributes) {
  std::optional<types::Item> described;
  MORVELIN_TRY_VOID(describeUnlessGiven(c, item, described, keyName, 0));
  types::GetTargetInput get;
  get.Name = targetName;
  auto target = c.GetTarget(get);
  if (!target) return Fail(newApiErr(target.error(), fmt::format("failed to get target {}", targetName)));
  if (target->Target && target->Target->FindTargetItemAssoc(keyName) != nullptr)
    return Fail("Association between classic key {} and target {} already exist", keyName, targetName);

  types::CreateTargetItemAssocInput assoc;
  assoc.TargetName = targetName;
  assoc.ItemName = item->ItemName;
  assoc.Attributes = attributes;
  auto created = c.CreateTargetItemAssoc(assoc);
  if (!created) {
    return Fail(newApiErr(created.error(),
                          fmt::format("Failed to associate target {} with classic key {}", targetName, item->ItemName)));
  }
  auto targets = item->ItemGeneralInfo->ClassicKeyInfo->Targets;
  types::ClassicKeyTargetInfo added;
  added.TargetAssociationID = created->AssociationID;
  added.TargetType = targetType;
  targets.push_back(std::move(added));
  return updateClassicKeyTargetsAssoc(c, item->ItemName, item->LastVersion, targets, std::nullopt, item);
}

Result<void> removeTargetAssociation(ClientImpl& c, const std::string& keyName, const std::string& targetName,
                                     const types::Item* item, int32_t version) {
  std::optional<types::Item> described;
  MORVELIN_TRY_VOID(describeUnlessGiven(c, item, described, keyName, version));
  std::string assocId;
  for (const auto& a : item->ItemTargetsAssoc) {
    if (a && a->TargetName == targetName) {
      assocId = a->AssociationID;
      break;
    }
  }
  if (assocId.empty()) return Fail("Cannot find target {}", targetName);
  const auto& current = item->ItemGeneralInfo->ClassicKeyInfo->Targets;
  if (std::none_of(current.begin(), current.end(),
                   [&](const types::ClassicKeyTargetInfo& t) { return t.TargetAssociationID == assocId; })) {
    return Fail("Cannot find target info {} in classic key {}", targetName, item->ItemName);
  }
  types::DeleteTargetItemAssocInput del;
  del.AssociationID = assocId;
  if (auto r = c.DeleteTargetItemAssoc(del); !r) {
    return Fail(newApiErr(
        r.error(), fmt::format("Failed to remove target association {} with classic key {}", assocId, item->ItemName)));
  }
  std::vector<types::ClassicKeyTargetInfo> kept;
  for (const auto& t : current)
    if (t.TargetAssociationID != assocId) kept.push_back(t);
  return updateClassicKeyTargetsAssoc(c, item->ItemName, version, kept, std::nullopt, item);
}

}  // namespace morvelin::sdk::internal
