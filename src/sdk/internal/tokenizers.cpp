// Tokenizer items: the item's create and update, and tokenization on the
// client with a key rebuilt from fragments (kept in the client's tokenizer
// cache) or at the customer's gateway for a classic protection key.
#include <algorithm>
#include <array>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/utils/utils.h"
#include "sdk/internal/classic_key_gateway.h"
#include "sdk/internal/classic_key_value.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/ops_helpers.h"
#include "sdk/internal/secret_write_protect.h"
#include "tokenization/tokenizer_info.h"
#include "tokenization/vaultless_tokenization.h"

namespace morvelin::sdk::internal {

namespace {

constexpr std::string_view kVaultlessTokenizer = "VAULTLESS_TOK";
constexpr std::string_view kVaultTokenizer = "VAULT_TOK";
constexpr size_t kTweakSize = 7;

// The key types a tokenizer may be protected with, as fragment-split keys
// or as a classic key's type.
constexpr std::array<std::string_view, 6> kTokenizerKeyTypes = {"AES128GCM", "AES256GCM", "AES128SIV",
                                                                "AES256SIV", "AES128CBC", "AES256CBC"};

bool isTokenizerKeyType(std::string_view t) {
  return std::find(kTokenizerKeyTypes.begin(), kTokenizerKeyTypes.end(), t) != kTokenizerKeyTypes.end();
}

// What the tokenizer cache keeps: the settings and either the derived key or
// the details of the classic key that the gateway holds.
struct vaultlessTokenizerCache {
  types::VaultlessTokenizerInfo tokInfo;
  Bytes keyMaterial;
  std::optional<types::ProtectionClassicKeyDetails> classicKeyDetails;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(tokInfo, R"(json:"-")");
    MV_FIELD(keyMaterial, R"(json:"-")");
    MV_FIELD(classicKeyDetails, R"(json:"-")");
  }
};

Result<void> checkTokenizerType(std::string_view type) {
  if (type == kVaultTokenizer) return Fail("vault tokenizer not supported yet");
  if (type != kVaultlessTokenizer) return Fail("unknown tokenizer type {}", type);
  return {};
}

// `body`: a std::optional or a Box of the tokenizer's record.
template <class Held>
Result<const types::VaultlessTokenizerInfo*> tokenizerInfoOf(const Held& body) {
  if (!body || !body->VaultlessTokenizerInfo) return Fail("missing tokenizer info");
  return &*body->VaultlessTokenizerInfo;
}

Result<types::Item> describe(ClientImpl& c, const std::string& creds, const std::string& name) {
  types::DescribeItemInput d;
  d.Name = name;
  return c.GetDuzApi()->GetItem(creds, d);
}

// The tokenizer item by name, of a type served here.
Result<types::Item> describeTokenizer(ClientImpl& c, const std::string& name) {
  auto creds = c.GetDUZCreds();
  auto item = creds ? describe(c, *creds, name) : Result<types::Item>(Fail(creds.error()));
  if (!item) return Fail(newApiErr(item.error(), "failed to find provided tokenizer id"));
  MORVELIN_TRY_VOID(checkTokenizerType(std::string(item->ItemType)));
  return item;
}

// The key rebuilt from the fragments of every key-fragment server under the
// tokenizer's access credentials.
Result<Bytes> fetchDerivedKeyForTokenizer(ClientImpl& c, const std::string& creds, const types::Item& tokenizer,
                                          const std::string& keyName) {
  duz::GetSecretAccessCredsReqParams p;
  p.ItemName = tokenizer.ItemName;
  p.ItemVersion = tokenizer.LastVersion;
  p.IsTokenizationOperation = true;
  auto reply = c.GetDuzApi()->GetTokenizerAccessCredentials(creds, p);
  if (!reply) {
    return Fail(newApiErr(reply.error(),
                          fmt::format("failed to obtain qmx key {} access credentials", tokenizer.ItemName)));
  }
  const duz::SecretAccessCredsReplyObj r = reply->value_or(duz::SecretAccessCredsReplyObj{});
  auto key = c.FetchSecretEncryptionKey(r.ProtectionKeyDerivationCreds, keyName, "", 0);
  if (!key) return Fail(newApiErr(key.error(), "failed to obtain secret's encryption key"));
  return std::move(key->Key);
}

// The tokenizer's settings and key, asked of the platform.
Result<vaultlessTokenizerCache> getVaultlessTokenizerData(ClientImpl& c, const std::string& creds,
                                                          const std::string& name) {
  auto item = describe(c, creds, name);
  if (!item) return Fail(newApiErr(item.error(), "failed to find provided tokenizer id"));
  if (item->ItemState != "Enabled") {
    return Fail(newApiErr(Errorf("tokenizer {} is not enabled and its value cannot be retrieved", name),
                          "tokenizer not enabled"));
  }
  MORVELIN_TRY(info, tokenizerInfoOf(item->ItemGeneralInfo->TokenizerInfo));
  vaultlessTokenizerCache out;
  out.tokInfo = *info;

  std::string keyName;
  if (auto key = describe(c, creds, info->EncryptionKeyName)) {
    const std::string keyType(key->ItemType);
    if (keyType == kClassicKeyProtection) {
      if (!isTokenizerKeyType(std::string(key->ItemGeneralInfo->ClassicKeyInfo->KeyType)))
        return Fail("invalid key type");
      types::ProtectionClassicKeyDetails d;
      d.ClassicKeyItemId = key->ItemID;
      d.ClassicKeyDisplayId = key->DisplayId;
      d.ClassicKeyVersion = key->LastVersion;
      d.ProtectionKeyFragmentId = key->CustomerFragmentId;
      d.GatewayUrl = item->ItemGeneralInfo->ClusterGWUrl;
      d.ProtectedItemType = types::ItemType(kVaultlessTokenizer);
      out.classicKeyDetails = std::move(d);
      return out;
    }
    if (!isTokenizerKeyType(keyType)) return Fail("invalid key type");
    keyName = key->ItemName;
  }
  // A key that cannot be described is still derived: the access
  // credentials name it.
  auto material = fetchDerivedKeyForTokenizer(c, creds, *item, keyName);
  if (!material) return Fail(newApiErr(material.error(), "failed to get key material"));
  out.keyMaterial = std::move(*material);
  return out;
}

// The cache key: the tokenizer's name and the caller's credentials digest,
// so that an entry serves only the identity that fetched it.
std::string buildTokenizerKeyId(const std::string& name, const std::string& creds) {
  return name + "-" + credsDigestList(creds);
}

Result<vaultlessTokenizerCache> getVaultlessTokenizerDataWithCache(ClientImpl& c, const std::string& creds,
                                                                   const std::string& name) {
  const std::string cacheKey = buildTokenizerKeyId(name, creds);
  if (auto hit = c.caches().tokenizerKeyValue.Get(cacheKey)) {
    const auto* cached = hit->As<vaultlessTokenizerCache>();
    if (cached == nullptr) return Fail("error in casting cached value to vaultlessTokenizerCache");
    return *cached;
  }
  auto shared = c.getTokenizerKeyValueFnlCache().Execute(cacheKey, [&]() -> Result<Any> {
    MORVELIN_TRY(fetched, getVaultlessTokenizerData(c, creds, name));
    Any value = Any::Of(std::move(fetched));
    c.caches().tokenizerKeyValue.Set(cacheKey, value);
    return value;
  });
  if (!shared) return Fail(newApiErr(shared.error(), "failed to retrieve tokenizer info"));
  const auto* fetched = shared->As<vaultlessTokenizerCache>();
  if (fetched == nullptr) return Fail("error in casting cached value to vaultlessTokenizerCache");
  return *fetched;
}

// The tokenizer of an operation: described, of the served type, with its
// data from the cache or (IgnoreCache) from the platform.
Result<vaultlessTokenizerCache> tokenizerDataFor(ClientImpl& c, const types::EncryptDecryptWithTokenizerInput& in) {
  MORVELIN_TRY_VOID(describeTokenizer(c, in.ItemName));
  MORVELIN_TRY(creds, c.GetDUZCreds());
  if (in.IgnoreCache) return getVaultlessTokenizerData(c, creds, in.ItemName);
  return getVaultlessTokenizerDataWithCache(c, creds, in.ItemName);
}

// The tokenizer's own stored tweak ("Internal"): the caller gives none.
Result<Bytes> internalTweak(const types::EncryptDecryptWithTokenizerInput& in,
                            const types::VaultlessTokenizerInfo& info) {
  if (!in.Tweak.empty()) return Fail("must not supply tweak for internal tweak type");
  auto tweak = crypto_ex::Base64Decode(info.Tweak);
  if (!tweak) return Fail(newApiErr(tweak.error(), "failed to decode tweak"));
  return std::move(*tweak);
}

Result<Bytes> randomTweak() {
  auto tweak = crypto_ex::SharedCryptoAdapter().Rand()->GenerateRandomBytes(kTweakSize);
  if (!tweak) return Fail(newApiErr(tweak.error(), "failed to generate tweak"));
  return std::move(*tweak);
}

}  // namespace

Result<types::CreateItemOutput> ClientImpl::CreateTokenizerItem(const types::CreateTokenizerInput& given) {
  MORVELIN_TRY_VOID(checkTokenizerType(std::string(given.TokenizerType)));
  MORVELIN_TRY(info, tokenizerInfoOf(given.Body));
  types::CreateTokenizerInput in = given;
  utils::TrimSpacesInObjectName(in.Name);

  auto obtain = [&]() -> Result<duz::DerivationCredsReplyObj> {
    MORVELIN_TRY(creds, GetDUZCreds());
    duz::GetUploadSecretCredsReqParams p;
    p.SecretName = in.Name;
    p.ProtectionKeyName = info->EncryptionKeyName;
    MORVELIN_TRY(reply, duzApi_->GetUploadTokenizerCredentials(creds, p));
    return reply.value_or(duz::DerivationCredsReplyObj{});
  };
  auto reply = obtain();
  if (!reply) return Fail(newApiErr(reply.error(), "failed to obtain upload tokenizer secret credentials"));

  duz::CreateItemRequestParams req = newSecretCreateRequest(in.Name, kVaultlessTokenizer, in.Metadata, in.Tags,
                                                            in.ItemProtected, in.ItemCustomFieldsDetails);
  types::TokenizerInfo settings = *in.Body;
  // The platform names the key as it knows it.
  if (!info->EncryptionKeyName.empty() && !reply->ItemName.empty())
    settings.VaultlessTokenizerInfo->EncryptionKeyName = reply->ItemName;
  types::SetItemRequestBodyParams body;
  body.TokenizerInfo = types::SetTokenizerInfo{std::move(settings)};
  if (reply->ProtectionKeyType == kClassicKeyProtection) {
    types::BodySecretWithClassicKeyValue v;
    v.ProtectionClassicKeyDetails = reply->ProtectionClassicKeyDetails;
    body.SecretWithClassicKeyValue = std::move(v);
  } else {
    types::BodySecretValue v;
    v.UploadSecretCreds = reply->Creds.Credentials;
    body.SecretValue = std::move(v);
  }
  MORVELIN_TRY(creds, GetDUZCreds());
  return duzApi_->CreateItem(creds, req, body, std::nullopt);
}

Result<void> ClientImpl::UpdateTokenizerItem(const types::UpdateTokenizerInput& in) {
  MORVELIN_TRY_VOID(describeTokenizer(*this, in.CurrentName));
  MORVELIN_TRY_VOID(tokenizerInfoOf(in.Body));
  duz::UpdateItemRequestParams req;
  req.NewItemName = in.NewName;
  req.CurrentItemName = in.CurrentName;
  req.ItemMetadata = in.Metadata;
  req.AddTags = joinTags(in.AddTags);
  req.RemoveTags = joinTags(in.RemoveTags);
  req.ItemProtected = in.ItemProtected;
  types::SetItemRequestBodyParams body;
  body.TokenizerInfo = types::SetTokenizerInfo{*in.Body};
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY_VOID(duzApi_->UpdateItem(creds, req, body));
  return {};
}

Result<types::EncryptWithTokenizerOutput> ClientImpl::Tokenize(const types::EncryptDecryptWithTokenizerInput& in) {
  MORVELIN_TRY(data, tokenizerDataFor(*this, in));
  if (!data.keyMaterial.empty()) return EncryptTokenFF31WithKey(in, data.tokInfo, data.keyMaterial);
  return GatewayVaultlessTokenizeWithClassicKey(*this, in.ItemName, in.Text, in.Tweak, in.IgnoreCache,
                                                data.classicKeyDetails);
}

Result<types::DecryptWithTokenizerOutput> ClientImpl::Detokenize(
    const types::EncryptDecryptWithTokenizerInput& in) {
  MORVELIN_TRY(data, tokenizerDataFor(*this, in));
  if (!data.keyMaterial.empty()) return DecryptTokenFF31WithKey(in, data.tokInfo, data.keyMaterial);
  return GatewayVaultlessDetokenizeWithClassicKey(*this, in.ItemName, in.Text, in.Tweak, in.IgnoreCache,
                                                  data.classicKeyDetails);
}

Result<VaultlessTokenizerData> ClientImpl::GetVaultlessTokenizerData(
    const types::EncryptDecryptWithTokenizerInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY(data, getVaultlessTokenizerDataWithCache(*this, creds, in.ItemName));
  VaultlessTokenizerData out;
  out.Info = std::move(data.tokInfo);
  if (!data.classicKeyDetails) {
    out.Key = std::move(data.keyMaterial);
    return out;
  }
  types::GetClassicKeyValueInput get;
  get.DisplayId = data.classicKeyDetails->ClassicKeyDisplayId;
  get.Version = data.classicKeyDetails->ClassicKeyVersion;
  get.IgnoreCache = true;
  MORVELIN_TRY(value, getClassicKeyValue(*this, get));
  out.Key = std::move(value.Value);
  return out;
}

Result<types::EncryptWithTokenizerOutput> ClientImpl::EncryptTokenFF31WithKey(
    const types::EncryptDecryptWithTokenizerInput& in, const types::VaultlessTokenizerInfo& info,
    const types::Bytes& key) {
  types::EncryptWithTokenizerOutput out;
  Bytes tweak;
  const std::string tweakType(info.TweakType);
  if (tweakType == "Internal") {
    MORVELIN_TRY(t, internalTweak(in, info));
    tweak = std::move(t);
  } else if (tweakType == "Supplied") {
    tweak = in.Tweak;
  } else if (tweakType == "Masking") {
    if (!in.Tweak.empty()) return Fail("must not supply tweak for masking tweak type");
    MORVELIN_TRY(t, randomTweak());
    tweak = std::move(t);
  } else if (tweakType == "Generated") {
    if (!in.Tweak.empty()) return Fail("must not supply tweak for generated tweak type");
    MORVELIN_TRY(t, randomTweak());
    tweak = std::move(t);
    out.Tweak = tweak;
  }
  if (tweak.size() != kTweakSize) return Fail("bad tweak value");
  auto token = tokenization::Encrypt(in.Text, tokenization::FromItemInfo(info), key, tweak);
  if (!token) return Fail(newApiErr(token.error(), "failed to encode value"));
  out.EncodedText = std::move(*token);
  return out;
}

Result<types::DecryptWithTokenizerOutput> ClientImpl::DecryptTokenFF31WithKey(
    const types::EncryptDecryptWithTokenizerInput& in, const types::VaultlessTokenizerInfo& info,
    const types::Bytes& key) {
  Bytes tweak;
  const std::string tweakType(info.TweakType);
  if (tweakType == "Internal") {
    MORVELIN_TRY(t, internalTweak(in, info));
    tweak = std::move(t);
  } else if (tweakType == "Supplied" || tweakType == "Generated") {
    tweak = in.Tweak;
  } else if (tweakType == "Masking") {
    return Fail("decryption not supported with masking tweak");
  }
  if (tweak.size() != kTweakSize) return Fail("bad tweak value");
  auto plain = tokenization::Decrypt(in.Text, tokenization::FromItemInfo(info), key, tweak);
  if (!plain) return Fail(newApiErr(plain.error(), "failed to decode value"));
  types::DecryptWithTokenizerOutput out;
  out.PlainText = std::move(*plain);
  return out;
}

}  // namespace morvelin::sdk::internal
