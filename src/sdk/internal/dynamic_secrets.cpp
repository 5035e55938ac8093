// Dynamic secrets: their protected producer details (created and updated
// here, encrypted under the item's QMX key or handed to the customer's
// gateway for a classic key) and the producer-side calls.
#include "core/json.h"
#include "infra/utils/utils.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/secret_write_protect.h"

namespace morvelin::sdk::internal {

namespace {

// Asks the account service for the credentials that the protected write needs, bound to the item's
// name, id and protection key. Creation passes 0 as the id, since the item does not exist yet. A
// reply without content turns into a default object, not an error.
Result<duz::DerivationCredsReplyObj> obtainUploadDynamicSecretDetailsCreds(ClientImpl& c,
                                                                           const std::string& name,
                                                                           const std::string& keyName,
                                                                           int64_t itemId) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  duz::GetUploadDynamicSecretDetailsCredsReqParams p;
  p.DynamicSecretName = name;
  p.DynamicSecretID = itemId;
  p.ProtectionKeyName = keyName;
  auto reply = c.GetDuzApi()->GetUploadDynamicSecretDetailsCredentials(creds, p);
  if (!reply)
    return Fail(newApiErr(reply.error(), "failed to obtain upload dynamic secret details credentials"));
  return reply->value_or(duz::DerivationCredsReplyObj{});
}

// The new item's id, read back by name once it exists.
Result<int64_t> readBackItemId(ClientImpl& c, const std::string& name) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  types::DescribeItemInput d;
  d.Name = name;
  MORVELIN_TRY(item, c.GetDuzApi()->GetItem(creds, d));
  return item.ItemID;
}

// Runs the creation in a fixed order: clean the names, build the request, get the upload
// credentials, write the protected item, then look up its id. Each step uses the result of an
// earlier one, and the first error ends the call.
Result<int64_t> createDynamicSecret(ClientImpl& c, const types::CreateDynamicSecretInput& in,
                                    types::SetItemRequestBodyParams body) {
  std::string name = in.Name;
  // Trimming works in place, so it is done on a copy. The same trimmed name then goes into the
  // request, the credentials call and the final lookup; with different spellings the lookup could
  // miss the new item.
  utils::TrimSpacesInObjectName(name);
  // The marker is removed once, so the credentials and the write refer to the same key name.
  const std::string keyName = withoutDefaultKeyMarker(in.ProtectionKey);

  duz::CreateItemRequestParams req = newSecretCreateRequest(name, "DYNAMIC_SECRET", in.Metadata, in.Tags,
                                                            in.ItemProtected, in.ItemCustomFieldsDetails);

  MORVELIN_TRY(reply, obtainUploadDynamicSecretDetailsCreds(c, name, keyName, 0));
  MORVELIN_TRY_VOID(createItemProtected(c, reply, in.ProducerDetails, keyName, body, req));
  return readBackItemId(c, name);
}

}  // namespace

Result<types::CreateDynamicSecretOutput> ClientImpl::CreateDynamicSecret(
    const types::CreateDynamicSecretInput& in) {
  // A dynamic secret starts with its producer inactive, whatever the body says.
  types::SetItemRequestBodyParams body = in.Body.value_or(types::SetItemRequestBodyParams{});
  body.DynamicSecretProducerInfo.ProducerStatus = types::ProducerStatus("ProducerInActive");
  // Only the status, type and metadata of the producer are overwritten; whatever else the caller
  // put in the body is passed on.
  body.DynamicSecretProducerInfo.ProducerType = in.ProducerType;
  body.DynamicSecretProducerInfo.ProducerMetadata = in.ProducerMetadata;
  MORVELIN_TRY(id, createDynamicSecret(*this, in, std::move(body)));
  return types::CreateDynamicSecretOutput{id};
}

Result<types::UpdateDynamicSecretDetailsOutput> ClientImpl::UpdateDynamicSecretDetails(
    const types::UpdateDynamicSecretDetailsInput& in) {
  const std::string keyName = withoutDefaultKeyMarker(in.ProtectionKey);
  duz::UpdateItemRequestParams req;
  req.ItemID = in.ItemID;
  req.CurrentItemName = in.Name;
  // An empty new name means no rename: with Name "/db/a" and no NewName, both name fields hold
  // "/db/a".
  req.NewItemName = in.NewName.empty() ? in.Name : in.NewName;
  req.ItemMetadata = in.Metadata;
  req.ItemProtected = in.ItemProtected;
  // Unlike creation, the update starts from a blank body and sets only these three values, leaving
  // the producer's status, type and metadata at their defaults.
  types::SetItemRequestBodyParams body;
  body.TrellantInfo = in.TrellantInfo;
  body.AgenticRules = in.AgenticRules;
  body.DynamicSecretProducerInfo.UserTtl = in.UserTtl;

  // Credentials are requested under the current name even when the call renames the item, because
  // that is the name the service still knows.
  MORVELIN_TRY(reply, obtainUploadDynamicSecretDetailsCreds(*this, in.Name, keyName, in.ItemID));
  MORVELIN_TRY(summary,
               updateItemProtected(*this, reply, in.ProducerDetails, keyName, body, req, "DYNAMIC_SECRET"));
  return types::UpdateDynamicSecretDetailsOutput{summary};
}

// Passes the caller's value id, derivation credentials and receipt handle to the account service
// unchanged. A reply without content comes back as a default object, so success alone does not
// mean that credentials were returned.
Result<duz::DynamicSecretProducerCredsReplyObj> ClientImpl::GetDynamicSecretProducerCreds(
    int64_t itemId, const std::string& valueId, const std::string& consumerCreds,
    const std::string& messageReceiptHandle) {
  duz::DynamicSecretProducerCredsReqParams p;
  p.ItemID = itemId;
  p.ValueId = valueId;
  p.ConsumerProtectionKeyDerivationCreds = consumerCreds;
  p.MessageReceiptHandle = messageReceiptHandle;
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY(reply, duzApi_->GetDynamicSecretProducerCreds(creds, p));
  return reply.value_or(duz::DynamicSecretProducerCredsReplyObj{});
}

Result<void> ClientImpl::PushDynamicSecretValue(const duz::PushDynamicSecretValueReqParams& params) {
  MORVELIN_TRY(creds, GetDUZCreds());
  // The service's result is returned directly, so its errors reach the caller without added
  // context.
  return duzApi_->PushDynamicSecretValue(creds, params);
}

}  // namespace morvelin::sdk::internal
