// QMX keys on the client: derivation credentials from the account service,
// fragments from every key-fragment server in parallel, the key rebuilt here
// (with the customer fragment where the key has one), and the values of
// items encrypted and decrypted with it.
#include <cstdlib>

#include "core/json.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/derivation.h"
#include "infra/crypto_ex/symmetric.h"
#include "infra/morvelin_api/common/api_error.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/qmx.h"
#include "sdk/internal/secret_write_protect.h"

namespace morvelin::sdk::internal {

namespace {

bool isSIV(std::string_view t) { return t == "AES128SIV" || t == "AES256SIV"; }

}  // namespace

Result<std::vector<kfm::KFMsDerivationParams>> sameDerivationDataForAll(
    const std::map<std::string, std::string>& hosts, const std::string& derivationData) {
  auto ids = getSortedKFMsIds(hosts);
  if (!ids) return Fail(newApiErr(ids.error(), "invalid KFM id"));
  std::vector<kfm::KFMsDerivationParams> params;
  for (int64_t id : *ids) params.push_back({hosts.at(std::to_string(id)), derivationData});
  return params;
}

Result<std::shared_ptr<crypto_ex::CustomerFragment>> requiredCustomerFragment(ClientImpl& c,
                                                                              const std::string& id) {
  if (id.empty()) return std::shared_ptr<crypto_ex::CustomerFragment>();
  auto cf = c.GetCustomerFragment(id);
  if (!cf) return Fail("customer fragment {} is required for this operation but not available", id);
  return cf;
}

Result<duz::DerivationCredsReplyObj> ClientImpl::obtainDerivationCreds(const std::string& keyName,
                                                                       const std::string& displayId,
                                                                       int64_t itemId, int32_t keyVersion,
                                                                       bool isEncryption,
                                                                       const std::string& tdeInstanceId) {
  MORVELIN_TRY(creds, GetDUZCreds());
  duz::GetItemDerivationCredsReqParams p;
  p.ItemName = keyName;
  p.DisplayId = displayId;
  p.ItemId = itemId;
  p.ItemVersion = keyVersion;
  p.IsEncryptionOperation = isEncryption && tdeInstanceId.empty();
  p.TdeInstanceID = tdeInstanceId;
  MORVELIN_TRY(reply, duzApi_->GetDerivationCredentials(creds, p));
  if (!reply) return duz::DerivationCredsReplyObj{};
  return std::move(*reply);
}

Result<std::vector<kfm::KFMsDerivationParams>> ClientImpl::getKFMHostDataForDecryption(
    const duz::DerivationCredsReplyObj& creds, const crypto_ex::Ciphertext& ct) {
  const auto& hosts = creds.Creds.KFMsHostsDNSMap;
  auto ids = getSortedKFMsIds(hosts);
  if (!ids) return Fail("invalid KFM id. Error: {}", ids.error().Message());
  std::vector<kfm::KFMsDerivationParams> out;
  const auto& entries = ct.DerivationsData;
  if (isSIV(creds.Creds.ItemType)) {
    if (entries.size() != ids->size()) return Fail("invalid derivation data in ciphertext");
    for (size_t k = 0; k < ids->size(); k++) {
      out.push_back({hosts.at(std::to_string((*ids)[k])), crypto_ex::Base64Encode(entries[k])});
    }
    return out;
  }
  if (entries.size() != 1) return Fail("invalid derivation data in ciphertext");
  const std::string dd = crypto_ex::Base64Encode(entries[0]);
  for (int64_t id : *ids) out.push_back({hosts.at(std::to_string(id)), dd});
  return out;
}

Result<FetchedKey> ClientImpl::deriveFragments(std::vector<kfm::KFMsDerivationParams>& params,
                                               const duz::FragmentsDerivationsCreds& creds,
                                               bool doubleDerivation, const std::string& mode) {
  MORVELIN_TRY(kfmCreds, GetKFMCreds());
  if (const char* ip = std::getenv("GW_DOCKER_HOST_IP_FOR_TEST"); ip != nullptr && *ip != '\0') {
    for (auto& p : params) {
      if (auto pos = p.DNS.find("127.0.0.1"); pos != std::string::npos) p.DNS.replace(pos, 9, ip);
    }
  }
  auto results = kfmApi_->DeriveFragments(params, creds.Credentials, kfmCreds, doubleDerivation);
  std::shared_ptr<crypto_ex::CustomerFragment> cf;
  if (!creds.CustomerFragmentId.empty()) {
    cf = customerFrgs_.Get(creds.CustomerFragmentId);
    if (!cf) {
      return Fail("customer fragment {} is required for this operation but not available",
                  creds.CustomerFragmentId);
    }
  }
  std::vector<crypto_ex::DerivedFragmentResult> ordered;
  for (const auto& p : params) {
    auto it = results.DerivedFragmentsMap.find(p.DNS);
    if (it == results.DerivedFragmentsMap.end()) {
      return Fail(newApiErr(Errorf("no reply from key-fragment server {}", p.DNS),
                            "failed to obtain fragment derivation"));
    }
    if (it->second.Err) return Fail(newApiErr(*it->second.Err, "failed to obtain fragment derivation"));
    if (!it->second.Record) {
      return Fail(newApiErr(Errorf("empty reply from key-fragment server {}", p.DNS),
                            "failed to obtain fragment derivation"));
    }
    // A reply without its fragment derives no key: nothing is derived
    // from what is missing.
    if (it->second.Record->DerivedFragment.empty()) {
      return Fail(newApiErr(Errorf("the reply of key-fragment server {} holds no fragment", p.DNS),
                            "failed to obtain fragment derivation"));
    }
    ordered.push_back({it->second.Record->DerivedFragment, it->second.Record->DerivationData});
  }
  MORVELIN_TRY(key, crypto_ex::extractDerivedKeyAndDerivationsData(creds.ItemType, creds.ItemSize, ordered,
                                                                   cf.get(), mode));
  return FetchedKey{std::move(key.Key), std::move(key.DerivationsData)};
}

Result<FetchedKey> ClientImpl::fetchDerivedKey(std::vector<kfm::KFMsDerivationParams>& params,
                                               duz::FragmentsDerivationsCreds& creds, bool doubleDerivation,
                                               const std::string& mode, const std::string& keyName,
                                               const std::string& displayId, int64_t itemId,
                                               const std::string& tdeInstanceId) {
  FetchedKey key;
  for (int attempt = 0; attempt < 4; attempt++) {
    auto r = deriveFragments(params, creds, doubleDerivation, mode);
    if (r) {
      key = std::move(*r);
      break;
    }
    if (r.error().Message().find("InvalidActiveFragment") == std::string::npos || keyName.empty()) {
      return Fail(newApiErr(r.error(), "failed to extract derived key"));
    }
    // Fresh credentials for the version these credentials are for: the key
    // of any other version would be combined with the derivation data and
    // header of this one (a ciphertext no one can read, or a failed
    // decryption), should the key have been rotated meanwhile.
    auto fresh = obtainDerivationCreds(keyName, displayId, itemId, creds.ItemVersion, true, tdeInstanceId);
    if (!fresh) return Fail(newApiErr(fresh.error(), "failed to obtain Derivation creds after refresh"));
    creds.Credentials = fresh->Creds.Credentials;
  }
  if (static_cast<int64_t>(key.Key.size()) != creds.ItemSize) {
    return Fail("the resulting derived key size does not match the key type");
  }
  return key;
}

Result<Bytes> ClientImpl::decrypt(const std::string& keyName, const std::string& displayId, int64_t itemId,
                                  const std::string& tdeInstanceId, crypto_ex::ByteView ciphertext,
                                  const std::vector<std::string>& context) {
  auto ct = crypto_ex::NewCiphertextFromBytes(ciphertext);
  if (!ct) return Fail(newApiErr(ct.error(), "invalid ciphertext"));
  auto creds = obtainDerivationCreds(keyName, displayId, itemId, ct->KeyVersion, true, tdeInstanceId);
  if (!creds) return Fail(newApiErr(creds.error(), "failed to obtain derivation credentials"));
  MORVELIN_TRY_VOID(verifyCustomerFragmentAvailable(creds->Creds.CustomerFragmentId));
  MORVELIN_TRY(params, getKFMHostDataForDecryption(*creds, *ct));
  MORVELIN_TRY(key,
               fetchDerivedKey(params, creds->Creds, false, "", keyName, displayId, itemId, tdeInstanceId));
  MORVELIN_TRY(handler, crypto_ex::cryptoHandlerByKeyType(creds->Creds.ItemType, key.Key, context));
  return handler->Decrypt(ct->EncryptedData);
}

// ---- encryption under a key's current version -------------------------------------

Result<encryptInfo> getEncryptInfo(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                                   int64_t itemId, const std::string& tdeInstanceId,
                                   crypto_ex::ByteView plaintext,
                                   const crypto_ex::EncryptionContext& context) {
  auto creds = c.obtainDerivationCreds(keyName, displayId, itemId, 0, true, tdeInstanceId);
  if (!creds) return Fail(newApiErr(creds.error(), "failed to obtain derivation credentials"));
  encryptInfo info;
  info.derivationCredsObj = std::move(*creds);
  auto& fc = info.derivationCredsObj.Creds;
  MORVELIN_TRY(cf, requiredCustomerFragment(c, fc.CustomerFragmentId));
  auto dd = crypto_ex::generateDerivationData(fc.ItemType, plaintext, cf.get(), context);
  if (!dd) return Fail(newApiErr(dd.error(), "failed to generate derivation data"));
  MORVELIN_TRY(params, sameDerivationDataForAll(fc.KFMsHostsDNSMap, crypto_ex::Base64Encode(*dd)));
  MORVELIN_TRY(
      key, c.fetchDerivedKey(params, fc, isSIV(fc.ItemType), "", keyName, displayId, itemId, tdeInstanceId));
  MORVELIN_TRY(handler, crypto_ex::cryptoHandlerByKeyType(fc.ItemType, key.Key, context));
  info.cryptoHandler = std::move(handler);
  info.derivationsData = std::move(key.DerivationsData);
  info.derivedKey = std::move(key.Key);
  return info;
}

Result<Bytes> encrypt(ClientImpl& c, const std::string& keyName, const std::string& displayId, int64_t itemId,
                      const std::string& tdeInstanceId, crypto_ex::ByteView plaintext,
                      const crypto_ex::EncryptionContext& context) {
  MORVELIN_TRY(info, getEncryptInfo(c, keyName, displayId, itemId, tdeInstanceId, plaintext, context));
  MORVELIN_TRY(enc, info.cryptoHandler->Encrypt(plaintext));
  const auto& fc = info.derivationCredsObj.Creds;
  MORVELIN_TRY(ct, crypto_ex::NewCiphertext(fc.ItemType, fc.ItemVersion, info.derivationsData, enc));
  return ct.Bytes();
}

// ---- value protection ----------------------------------------------------------

Result<FetchedKey> ClientImpl::FetchSecretEncryptionKeyWithoutGatway(
    const duz::FragmentsDerivationsCreds& creds, const std::string& keyName, const std::string& displayId,
    int64_t itemId) {
  MORVELIN_TRY(params, sameDerivationDataForAll(creds.KFMsHostsDNSMap, creds.RestrictedDerivationData));
  duz::FragmentsDerivationsCreds working = creds;
  return fetchDerivedKey(params, working, false, "", keyName, displayId, itemId, "");
}

Result<FetchedKey> ClientImpl::FetchSecretEncryptionKey(const duz::FragmentsDerivationsCreds& creds,
                                                        const std::string& keyName,
                                                        const std::string& displayId, int64_t itemId) {
  auto key = FetchSecretEncryptionKeyWithoutGatway(creds, keyName, displayId, itemId);
  if (!key && !creds.CustomerFragmentId.empty() && !IsPublicMode()) {
    return fetchDerivedKeyFromGateway(creds, keyName, displayId, itemId);
  }
  return key;
}

namespace {

struct DerivedKeyReqParam {
  std::optional<duz::FragmentsDerivationsCreds> DerivationCreds;
  std::string KeyName;
  std::string DisplayId;
  int64_t ItemId = 0;
  void Reflect(reflect::Fields& f) {
    f("DerivationCreds", DerivationCreds, R"(json:"derivation_creds,omitempty")");
    f("KeyName", KeyName, R"(json:"key_name,omitempty")");
    f("DisplayId", DisplayId, R"(json:"display_id")");
    f("ItemId", ItemId, R"(json:"item_id")");
  }
};
struct DerivedKeyReplyObj {
  Bytes DerivedKey;
  std::vector<std::string> DerivationData;
  void Reflect(reflect::Fields& f) {
    f("DerivedKey", DerivedKey, R"(json:"derived_key")");
    f("DerivationData", DerivationData, R"(json:"derivation_data")");
  }
};

}  // namespace

Result<FetchedKey> ClientImpl::fetchDerivedKeyFromGateway(const duz::FragmentsDerivationsCreds& creds,
                                                          const std::string& keyName,
                                                          const std::string& displayId, int64_t itemId) {
  duz::GetGatewayBasicInfoReqParams p;
  p.CustomerFragmentId = creds.CustomerFragmentId;
  auto info = getGatewayBasicInfo(p);
  if (!info) return Fail(Wrapf(info.error(), "failed to get gateway's info to derive key: {}"));
  if (info->Gateways.empty()) return Fail("failed to find gateway to derive key");
  DerivedKeyReqParam req{creds, keyName, displayId, itemId};
  MORVELIN_TRY(body, json::Marshal(req));
  std::optional<Error> last;
  for (const auto& gw : info->Gateways) {
    auto r = deriveKeyViaGateway(gw.ClusterUrl, body);
    if (r) return r;
    last = r.error();
  }
  return Fail(Wrapf(*last, "failed to find gateway to derive key: {}"));
}

Result<FetchedKey> ClientImpl::deriveKeyViaGateway(const std::string& gatewayURL, const std::string& body) {
  MORVELIN_TRY(headers, createAuthHeader());
  auto reply = doMorvelinReq("POST", gatewayURL, "/api/derived-key", "get derived key", nullptr, &body,
                             &headers, {200});
  if (reply.err) {
    return Fail(common::NewError(common::ErrCodeSendFailed, "failed to send request to /api/derived-key",
                                 *reply.err));
  }
  DerivedKeyReplyObj out;
  if (auto r = json::Unmarshal(reply.body, out); !r) {
    return Fail(common::NewError(common::ErrCodeUnmarshal, "Failed to unmarshal get derived key reply object",
                                 r.error()));
  }
  return FetchedKey{std::move(out.DerivedKey), std::move(out.DerivationData)};
}

Result<SecretEncryption> ClientImpl::BeginSecretBytesEncryption(const duz::FragmentsDerivationsCreds& creds,
                                                                size_t plainSize, const std::string& keyName,
                                                                bool withoutGateway) {
  auto key = withoutGateway ? FetchSecretEncryptionKeyWithoutGatway(creds, keyName, "", 0)
                            : FetchSecretEncryptionKey(creds, keyName, "", 0);
  if (!key) return Fail(newApiErr(key.error(), "failed to obtain secret's encryption key"));
  SecretEncryption out;
  out.handler = crypto_ex::SharedCryptoAdapter().AesGcm()->NewHandler(key->Key, {});
  out.keyVersion = creds.ItemVersion;
  // An AES-GCM message is its nonce, the encrypted bytes and the tag.
  constexpr size_t kGcmOverhead = crypto_ex::GcmInPlace::kNonceSize + crypto_ex::GcmInPlace::kTagSize;
  MORVELIN_TRY(header, crypto_ex::CiphertextV1Header(creds.ItemType, creds.ItemVersion, key->DerivationsData,
                                                     kGcmOverhead + plainSize));
  out.header = std::move(header);
  return out;
}

Result<EncryptedParts> ClientImpl::EncryptSecretBytesParts(const duz::FragmentsDerivationsCreds& creds,
                                                           crypto_ex::ByteView plain, const std::string& keyName,
                                                           bool withoutGateway) {
  MORVELIN_TRY(begun, BeginSecretBytesEncryption(creds, plain.size(), keyName, withoutGateway));
  auto enc = begun.handler->Encrypt(plain);
  if (!enc) return Fail(newApiErr(enc.error(), "failed to encrypt secret value"));
  return EncryptedParts{std::move(begun.header), std::move(*enc), begun.keyVersion};
}

Result<std::pair<Bytes, int32_t>> ClientImpl::EncryptSecretBytes(const duz::FragmentsDerivationsCreds& creds,
                                                                 crypto_ex::ByteView plain,
                                                                 const std::string& keyName,
                                                                 bool withoutGateway) {
  MORVELIN_TRY(parts, EncryptSecretBytesParts(creds, plain, keyName, withoutGateway));
  const int32_t version = parts.keyVersion;
  return std::make_pair(joinedCiphertext(std::move(parts)), version);
}

Result<std::string> ClientImpl::encryptSecret(const duz::FragmentsDerivationsCreds& creds,
                                              const std::string& plain, const std::string& keyName) {
  MORVELIN_TRY(enc, EncryptSecretBytes(creds, crypto_ex::AsBytes(plain), keyName, false));
  return crypto_ex::Base64Encode(enc.first);
}

Result<std::string> ClientImpl::decryptSecret(const duz::FragmentsDerivationsCreds& creds,
                                              const std::string& encrypted, const std::string& keyName) {
  const std::string cacheKey =
      fmt::format("{}.{}.{}", "decryptSecret.", creds.RestrictedDerivationData, encrypted);
  if (auto hit = caches_.decryptSecret.Get(cacheKey)) return *hit;
  auto key = FetchSecretEncryptionKey(creds, keyName, "", 0);
  if (!key) return Fail(newApiErr(key.error(), "failed to obtain secret's encryption key"));
  auto handler = crypto_ex::SharedCryptoAdapter().AesGcm()->NewHandler(key->Key, {});
  auto raw = crypto_ex::Base64Decode(encrypted);
  if (!raw) return Fail(newApiErr(raw.error(), "failed to decode encrypted value of the secret"));
  if (raw->empty()) {
    caches_.decryptSecret.Set(cacheKey, "");
    return std::string();
  }
  auto ct = crypto_ex::NewCiphertextFromBytes(*raw);
  if (!ct) return Fail(newApiErr(ct.error(), "invalid secret ciphertext"));
  auto plain = handler->Decrypt(ct->EncryptedData);
  if (!plain) return Fail(newApiErr(plain.error(), "fail to decrypt"));
  std::string text = crypto_ex::ToString(*plain);
  caches_.decryptSecret.Set(cacheKey, text);
  return text;
}

}  // namespace morvelin::sdk::internal
