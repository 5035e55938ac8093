// Writing secret values and reading rotated and dynamic ones.
#include <chrono>
#include <thread>

#include "core/json.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/morvelin_api/common/api_error.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/rotated_secret_values.h"
#include "sdk/internal/secret_write_protect.h"
#include "sdk/internal/static_secret.h"

namespace morvelin::sdk::internal {

namespace {

// A dynamic value: prepared by the platform, produced at a gateway, pulled
// and decrypted here with the consumer's key.
Result<types::GetDynamicSecretValueOutput> getDynamicSecretValue(
    ClientImpl& c, const types::GetDynamicSecretValueInput& in) {
  MORVELIN_TRY(prep, c.PrepareDynamicSecretValue(in));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return c.PullDynamicSecretValue(prep, in);
}

bool isNotFound(const Error& e) {
  const auto* api = e.As<common::ApiError>();
  return api != nullptr && api->ErrorCode == common::ErrCodeNotFound;
}

}  // namespace

Result<types::CreateSecretOutput> ClientImpl::CreateSecret(const types::CreateSecretInput& in) {
  MORVELIN_TRY_VOID(static_secret::createSecret(*this, in));
  return types::CreateSecretOutput{};
}

Result<void> ClientImpl::UpdateSecretValue(const types::UpdateSecretValueInput& in) {
  return static_secret::updateSecretValue(*this, in);
}

Result<types::GetRotatedSecretValueOutput> ClientImpl::GetRotatedSecretValue(
    const types::GetRotatedSecretValueInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  types::DescribeItemInput d;
  d.Name = in.Name;
  d.InternalUse = in.InternalUse;
  MORVELIN_TRY(item, duzApi_->GetItem(creds, d));
  duz::GetSecretAccessCredsReqParams p;
  p.ItemName = in.Name;
  p.ItemVersion = in.Version;
  p.InternalUse = in.InternalUse;
  p.RotationType = std::string(in.RotationType);
  p.RequestedHttpMethod = in.RequestedHttpMethod;
  auto reply = duzApi_->GetRotatedSecretAccessCredentials(creds, p);
  if (!reply) return Fail(newApiErr(reply.error(), "failed to obtain rotated secret access credentials"));
  const duz::SecretAccessCredsReplyObj r = reply->value_or(duz::SecretAccessCredsReplyObj{});
  // A rotated secret's value is a record, never an empty text: an empty
  // encrypted text holds none.
  if (r.ProtectionKeyType != kClassicKeyProtection && r.SecretEncVal && r.SecretEncVal->empty())
    return Fail(NoValueInReply(in.Name));
  Result<std::string> plain = readSecretValue(r, r.SecretName, r.SecretVersion);
  if (!plain && plain.error().As<ReplyHoldsNoValue>() != nullptr) return Fail(NoValueInReply(in.Name));
  if (!plain) return Fail(newApiErr(plain.error(), "failed to decrypt rotated secret access credentials"));
  types::GetRotatedSecretValueOutput out;
  if (item.ItemGeneralInfo->RotatedSecretDetailsInfo->RotatorType == "target-rotator") {
    types::TargetTypeDetailsInput details;
    MORVELIN_TRY_VOID(json::Unmarshal(*plain, details));
    MORVELIN_TRY(value, GetTargetRotatedSecretValue(&details));
    out.Value = std::move(value);
  } else {
    MORVELIN_TRY_VOID(json::Unmarshal(*plain, out.Value));
  }
  out.Value = withDerivedKeyFields(std::move(out.Value));
  out.Version = r.SecretVersion;
  out.LockOnRead = r.LockOnRead;
  return out;
}

Result<types::GetDynamicSecretValueOutput> ClientImpl::GetDynamicSecretValue(
    const types::GetDynamicSecretValueInput& in) {
  types::GetDynamicSecretValueInput input = in;
  if (input.Timeout.ns <= 0) input.Timeout = Seconds(15);
  auto out = getDynamicSecretValue(*this, input);
  if (out || !isNotFound(out.error())) return out;
  auto again = getDynamicSecretValue(*this, input);
  if (again) return again;
  return Fail("GetDynamicSecretValue failed after second retry: {}", again.error().Message());
}

// ---- dynamic secrets -----------------------------------------------------------------

Result<duz::PrepareDynamicSecretValueReplyObj> ClientImpl::PrepareDynamicSecretValue(
    const types::GetDynamicSecretValueInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  duz::PrepareDynamicSecretValueReqParams p;
  p.ItemName = in.Name;
  p.TargetName = in.TargetName;
  p.Host = in.Host;
  p.DBName = in.DBName;
  p.IsDirect = in.IsDirect;
  p.WithProtectionKey = in.WithProtectionKey;
  if (!in.Arguments.empty()) {
    auto args = json::Marshal(in.Arguments);
    if (!args) return Fail(Wrapf(args.error(), "failed to marshal input arguments: {}"));
    p.PreparationData = *args;
  }
  auto prepared = duzApi_->PrepareDynamicSecretValue(creds, p);
  if (!prepared) return Fail(newApiErr(prepared.error(), "failed to prepare dynamic secret value"));
  return prepared->value_or(duz::PrepareDynamicSecretValueReplyObj{});
}

Result<types::GetDynamicSecretValueOutput> ClientImpl::PullDynamicSecretValue(
    const duz::PrepareDynamicSecretValueReplyObj& prep, const types::GetDynamicSecretValueInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  const int64_t latency = cnf_ ? cnf_->DynamicSecretPullLatency.ns : 0;
  // A configuration without a pull latency gets one attempt.
  const int attempts = latency > 0 ? static_cast<int>(in.Timeout.ns / latency) : 1;
  duz::PullDynamicSecretValueReqParams q;
  q.ItemName = in.Name;
  q.ConsumerProtectionKeyDerivationCreds = prep.ConsumerProtectionKeyDerivationCreds.Credentials;
  q.ValueId = prep.ValueId;
  MORVELIN_TRY(pulled, duzApi_->PullDynamicSecretValue(creds, q, attempts));
  const duz::PullDynamicSecretValueReplyObj r = pulled.value_or(duz::PullDynamicSecretValueReplyObj{});
  types::GetDynamicSecretValueOutput out;
  if (!r.Error.empty()) {
    out.Error = r.Error;
    return out;
  }
  auto key = FetchSecretEncryptionKey(prep.ConsumerProtectionKeyDerivationCreds, "", "", 0);
  if (!key) return Fail(newApiErr(key.error(), "failed to obtain dynamic secret value encryption key"));
  auto handler = crypto_ex::SharedCryptoAdapter().AesGcm()->NewHandler(key->Key, {});
  auto raw = crypto_ex::Base64Decode(r.Value);
  if (!raw) return Fail(newApiErr(raw.error(), "failed to decode encrypted value of the dynamic secret"));
  auto ct = crypto_ex::NewCiphertextFromBytes(*raw);
  if (!ct) return Fail(newApiErr(ct.error(), "invalid dynamic secret ciphertext"));
  MORVELIN_TRY(plain, handler->Decrypt(ct->EncryptedData));
  out.Value = crypto_ex::ToString(plain);
  return out;
}

Result<types::GetDynamicSecretDetailsOutput> ClientImpl::GetDynamicSecretDetails(
    const types::GetDynamicSecretDetailsInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  duz::GetDynamicSecretDetailsAccessCredsReqParams p;
  p.ItemName = in.Name;
  p.ItemID = in.ItemID;
  auto reply = duzApi_->GetDynamicSecretDetailsAccessCredentials(creds, p);
  if (!reply)
    return Fail(newApiErr(reply.error(), "failed to obtain dynamic secret details access credentials"));
  const duz::DynamicSecretDetailsAccessCredsReplyObj r =
      reply->value_or(duz::DynamicSecretDetailsAccessCredsReplyObj{});
  std::string details;
  if (!r.DynamicSecretEncDetails.empty()) {
    if (r.ProtectionKeyType == kClassicKeyProtection) {
      if (!r.ProtectionClassicKeyDetails) return Fail("missing classic key details");
      MORVELIN_TRY(v, GatewayDecryptItemWithClassicKeyProtectionSecret(
                          in.ItemID, in.Name, 0, "DYNAMIC_SECRET", *r.ProtectionClassicKeyDetails));
      details = std::move(v);
    } else {
      MORVELIN_TRY(
          v, decryptSecret(r.ProtectionKeyDerivationCreds, r.DynamicSecretEncDetails, r.DynamicSecretName));
      details = std::move(v);
    }
  }
  types::GetDynamicSecretDetailsOutput out;
  out.ItemName = r.DynamicSecretName;
  out.ItemID = r.DynamicSecretID;
  out.ItemType = r.DynamicSecretType;
  out.Metadata = r.Metadata;
  out.ProtectionKeyName = r.ProtectionKeyName;
  out.WithCustomerFragment = r.WithCustomerFragment;
  out.IsEnabled = r.IsEnabled;
  out.ItemState = r.ItemState;
  out.ProducerDetails = std::move(details);
  out.ProducerDetailsSummery = detailsSummary(r.DynamicSecretEncDetails);
  out.ProducerInfo = r.DynamicSecretProducerInfo;
  out.ItemTargetsAssoc = r.ItemTargetsAssoc;
  out.TrellantInfo = r.TrellantInfo;
  out.AgenticRules = r.AgenticRules;
  out.Tags = r.Tags;
  out.ItemProtected = r.ItemProtected;
  return out;
}

}  // namespace morvelin::sdk::internal
