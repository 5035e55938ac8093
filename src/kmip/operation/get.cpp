// Get: the value of a classic key (symmetric, public or private half, raw or
// wrapped under an AES key-encryption key), of a certificate, or of a static
// secret, with the classic-key value cache in front of the platform.
#include "kmip/operation/get.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "core/strconv.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/crypto_ex/key_wrap.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/types/certificates.h"
#include "kmip/operation/value_cache.h"

namespace morvelin::kmip::operation {

namespace {

// KMIP key format type numbers. They go out in the response as they stand, and the tests pin them
// (1 for a raw key, 5 for a public half), so a changed value changes what clients read.
constexpr uint32_t kFormatRaw = 1;
constexpr uint32_t kFormatPKCS1 = 3;
constexpr uint32_t kFormatPKCS8 = 4;
constexpr uint32_t kFormatX509 = 5;
constexpr uint32_t kFormatECPrivateKey = 6;
constexpr uint32_t kFormatTransparentSymmetricKey = 7;
constexpr uint32_t kWrappingMethodEncrypt = 1;
constexpr uint32_t kOpaqueDataTypeExtension = 0x80000000u;
constexpr uint32_t kCertificateTypeX509 = 1;

// Takes over exactly one reference: the shared_ptr frees it when the last copy goes, so the caller
// must not free k as well.
std::shared_ptr<evp_pkey_st> own(EVP_PKEY* k) { return std::shared_ptr<evp_pkey_st>(k, EVP_PKEY_free); }
// For a key that some other object still owns. The extra reference lets the result outlive that
// owner; handing the bare pointer to own() would free the key twice. Null in, or a failed up_ref,
// gives null out.
std::shared_ptr<evp_pkey_st> share(evp_pkey_st* k) {
  if (k == nullptr || EVP_PKEY_up_ref(k) != 1) return nullptr;
  return own(k);
}

// A DER decoder that must consume the whole input.
std::shared_ptr<evp_pkey_st> parsePkcs8(const Bytes& der) {
  const unsigned char* p = der.data();
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
  if (info == nullptr) return nullptr;
  // d2i moves p past what it read, so p short of the end means trailing bytes. A valid 100-byte
  // structure followed by one stray byte stops at 100 of 101 and is refused.
  const bool whole = p == der.data() + der.size();
  EVP_PKEY* k = whole ? EVP_PKCS82PKEY(info) : nullptr;
  // EVP_PKCS82PKEY builds a key of its own, so info is freed on both paths, whether or not the key
  // was made.
  PKCS8_PRIV_KEY_INFO_free(info);
  return k ? own(k) : nullptr;
}
std::shared_ptr<evp_pkey_st> parseTyped(int type, const Bytes& der) {
  const unsigned char* p = der.data();
  EVP_PKEY* k = d2i_PrivateKey(type, nullptr, &p, static_cast<long>(der.size()));
  if (k == nullptr) return nullptr;
  // The same whole-input rule as in parsePkcs8, but here the key already exists and has to be
  // freed before giving up.
  if (p != der.data() + der.size()) {
    EVP_PKEY_free(k);
    return nullptr;
  }
  return own(k);
}

std::string keyTypeName(evp_pkey_st* k) {
  const int id = EVP_PKEY_get_base_id(k);
  const char* sn = OBJ_nid2sn(id);
  // OBJ_nid2sn returns null for an id it does not know; the bare number then stands in the error
  // message, since a std::string cannot be built from null.
  return sn ? sn : std::to_string(id);
}

template <class F>
Result<Bytes> encodeWith(F&& encode) {
  // With *out null, OpenSSL's i2d functions allocate the buffer themselves and leave it to the
  // caller. The encoder passed in must follow that convention: a positive length and a buffer, or
  // zero or less on failure.
  unsigned char* out = nullptr;
  const int n = encode(&out);
  if (n <= 0 || out == nullptr) {
    // Takes the oldest queued OpenSSL error for the message, then empties the queue so that
    // nothing left over is blamed on a later call. A code of 0 means nothing was queued, hence the
    // fixed text.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    char buf[256] = {};
    ERR_error_string_n(code, buf, sizeof buf);
    return Fail("{}", code ? buf : "encoding failed");
  }
  Bytes der(out, out + n);
  OPENSSL_free(out);
  return der;
}

// getParsedKey accepts any algorithm OpenSSL can read from PKCS#8, Ed25519 for instance, so both
// extract functions need this check before they encode.
bool isRsaOrEc(evp_pkey_st* k) {
  const int id = EVP_PKEY_get_base_id(k);
  return id == EVP_PKEY_RSA || id == EVP_PKEY_EC;
}

}  // namespace

// ---- request ----

Result<getRequest> extractGetRequest(const RequestBatchItem& item) {
  const auto* req = dynamic_cast<const GetRequest*>(item.RequestPayload.get());
  if (req == nullptr)
    return Fail(Wrapf(ErrInvalidRequestPayload(), "get has type '{}': {}",
                      item.RequestPayload ? std::string(item.RequestPayload->TypeName()) : "<nil>"));
  if (req->UniqueIdentifier.empty()) return Fail("missing unique identifier");
  // 0 means the client named no format. The format asked for is checked here but not carried into
  // getRequest: what the response says comes from the kind of object and, for private keys, from
  // the form of the stored bytes.
  if (req->KeyFormatType != 0 && req->KeyFormatType != kFormatRaw && req->KeyFormatType != kFormatTransparentSymmetricKey)
    return Fail("unsupported key format '{}'", keyFormatString(req->KeyFormatType));
  if (req->KeyCompressionType != 0 && req->KeyCompressionType != 1)
    return Fail("unsupported key compression type '{}'", keyCompressionTypeString(req->KeyCompressionType));
  getRequest out;
  out.UniqueIdentifier = req->UniqueIdentifier;
  if (req->KeyWrappingSpecification) {
    const auto& s = *req->KeyWrappingSpecification;
    // A specification that is present but has these fields empty counts as no wrapping asked. One
    // filled field is enough to make it count: with only an attribute name set, the request goes
    // on to buildWrappedKeyBlock and fails there on method 0.
    const bool zero = s.WrappingMethod == 0 && s.EncryptionKeyInformation.UniqueIdentifier.empty() &&
                      s.EncryptionKeyInformation.CryptoParams.BlockCipherMode == 0 &&
                      s.MACSignatureKeyInformation.UniqueIdentifier.empty() && s.AttributeName.empty() &&
                      s.EncodingOption == 0;
    // Points into the request payload without copying it, so the batch item must outlive the
    // returned getRequest. Get keeps to this, as it holds the item by reference for the whole
    // call.
    if (!zero) out.WrappingSpec = &s;
  }
  return out;
}

// ---- key values ----

Result<bool> sensitiveAttribute(const std::map<std::string, std::vector<std::string>>& attributes) {
  auto it = attributes.find("Sensitive");
  if (it == attributes.end() || it->second.empty()) return false;
  // Two values are an error even when they agree. Like the parse failure below, this refuses the
  // key instead of falling back to "not sensitive".
  if (it->second.size() > 1) return Fail("invalid sensitive attribute: [{}]", fmt::join(it->second, " "));
  auto b = strconv::ParseBool(it->second[0]);
  if (!b) return Fail(Wrapf(b.error(), "failed to parse sensitive attribute: {}"));
  return *b;
}

// Tries the forms from the most to the least self-describing, and the order decides the reported
// format. OpenSSL's d2i_PrivateKey also accepts PKCS#8, so with the RSA attempt first a PKCS#8 key
// would be reported as PKCS#1 and later re-encoded in the wrong form.
Result<ParsedKey> getParsedKey(const Bytes& keyBytes) {
  if (!keyBytes.empty()) {
    if (auto k = parsePkcs8(keyBytes)) return ParsedKey{kFormatPKCS8, k};
    if (auto k = parseTyped(EVP_PKEY_RSA, keyBytes)) return ParsedKey{kFormatPKCS1, k};
    if (auto k = parseTyped(EVP_PKEY_EC, keyBytes)) return ParsedKey{kFormatECPrivateKey, k};
    // The failed attempts above left their errors in OpenSSL's queue; they are dropped before the
    // adapter's parsers get their turn.
    ERR_clear_error();
    const auto& adapter = crypto_ex::SharedCryptoAdapter();
    if (const auto* rsa = adapter.Rsa()) {
      // The adapter's key object owns its EVP_PKEY and goes away at the end of this if, which is
      // why share() takes a reference of its own for the result.
      if (auto k = rsa->ParsePrivateKey(keyBytes))
        if (auto p = share(k->pkey())) return ParsedKey{kFormatPKCS1, p};
    }
    if (const auto* ec = adapter.Ecdsa()) {
      if (auto k = ec->ParsePrivateKey(keyBytes))
        if (auto p = share(k->pkey())) return ParsedKey{kFormatECPrivateKey, p};
    }
    ERR_clear_error();
  }
  return Fail("invalid key format type. supported formats for assymetric keys are: pkcs1, pkcs8, ECPrivateKey");
}

// keyBytes is the stored private key: the public half is not stored apart but derived from it on
// each call. The format is 5 whichever of the three private forms the key was parsed from.
Result<std::pair<Enum, Bytes>> extractPublicKeyAndType(const Bytes& keyBytes) {
  MORVELIN_TRY(parsed, getParsedKey(keyBytes));
  if (!isRsaOrEc(parsed.key.get())) return Fail("unsupported key type. {}", keyTypeName(parsed.key.get()));
  auto der = encodeWith([&](unsigned char** out) { return i2d_PUBKEY(parsed.key.get(), out); });
  if (!der) return Fail("Failed to marshal public key. {}", der.error().Message());
  return std::pair(Enum(kFormatX509), std::move(*der));
}

Result<std::pair<Enum, Bytes>> extractPrivateKeyAndType(const Bytes& keyBytes) {
  MORVELIN_TRY(parsed, getParsedKey(keyBytes));
  if (!isRsaOrEc(parsed.key.get())) return Fail("unsupported key type. {}", keyTypeName(parsed.key.get()));
  Result<Bytes> der;
  if (parsed.format == kFormatPKCS8) {
    // encodeWith runs the lambda before it returns, so capturing by reference is fine. Returning 0
    // when no PKCS#8 structure could be made takes the same error path as a failed encoding.
    der = encodeWith([&](unsigned char** out) {
      PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(parsed.key.get());
      if (info == nullptr) return 0;
      const int n = i2d_PKCS8_PRIV_KEY_INFO(info, out);
      PKCS8_PRIV_KEY_INFO_free(info);
      return n;
    });
  } else {
    // An RSA key is written as PKCS#1, an EC key as SEC 1.
    der = encodeWith([&](unsigned char** out) { return i2d_PrivateKey(parsed.key.get(), out); });
    // Set again from the key itself, so that the format number matches the encoding i2d_PrivateKey
    // has just chosen: 6 for EC, 3 for RSA.
    parsed.format = EVP_PKEY_get_base_id(parsed.key.get()) == EVP_PKEY_EC ? kFormatECPrivateKey : kFormatPKCS1;
  }
  if (!der) return Fail("Failed to marshal private key. {}", der.error().Message());
  return std::pair(parsed.format, std::move(*der));
}

Result<void> fillResponseKeyValue(GetResponse& resp, Enum objectType, const types::ClassicKeyType& keyType,
                                  const Bytes& keyBytes) {
  // Done before the bytes are looked at, so a key type with no KMIP algorithm fails on its name:
  // EC224 gives "key type 'EC224'" and not a parse error. From the next line on resp may be partly
  // filled when an error is returned, and the caller has to drop it.
  MORVELIN_TRY(algLen, getKmipKeyAlgorithmAndLength(keyType));
  resp.ObjectType = objectType;
  KeyBlock block;
  block.CryptographicAlgorithm = algLen.first;
  block.CryptographicLength = algLen.second;
  switch (objectType.value) {
    case kObjectSymmetricKey:
      block.FormatType = kFormatRaw;
      block.Value.KeyMaterial = keyBytes;
      resp.SymmetricKey = SymmetricKey{std::move(block)};
      return {};
    case kObjectPublicKey: {
      MORVELIN_TRY(pub, extractPublicKeyAndType(keyBytes));
      block.FormatType = pub.first;
      block.Value.KeyMaterial = std::move(pub.second);
      resp.PublicKey = PublicKey{std::move(block)};
      return {};
    }
    case kObjectPrivateKey: {
      MORVELIN_TRY(priv, extractPrivateKeyAndType(keyBytes));
      block.FormatType = priv.first;
      block.Value.KeyMaterial = std::move(priv.second);
      resp.PrivateKey = PrivateKey{std::move(block)};
      return {};
    }
    default: return Fail(Wrapf(ErrUnexpectedObjectType(), "{}: {}", objectTypeString(objectType)));
  }
}

// ---- the dispatcher's part ----

Result<KeyBlock> dispatcher::buildWrappedKeyBlock(const Session& session, const KeyWrappingSpecification& spec,
                                                  const Bytes& keyBytes, Enum algorithm, int32_t length) const {
  // The checks that need only the request come first, so a malformed specification costs no key
  // lookup.
  if (spec.WrappingMethod != kWrappingMethodEncrypt)
    return Fail("unsupported WrappingMethod: {}", spec.WrappingMethod.value);
  const auto& kekInfo = spec.EncryptionKeyInformation;
  if (kekInfo.UniqueIdentifier.empty()) return Fail("missing KEK UniqueIdentifier");
  if (kekInfo.CryptoParams.BlockCipherMode != kBlockCipherModeNISTKeyWrap)
    return Fail("unsupported BlockCipherMode (expected NISTKeyWrap)");
  // The session goes along because the client must be allowed to read the key-encryption key too,
  // not just the key being wrapped.
  auto kek = loadKeyMaterial(*this, session, kekInfo.UniqueIdentifier);
  if (!kek) return Fail(Wrapf(kek.error(), "failed to load KEK value: {}"));
  // RFC 3394 wrapping works on 8-byte blocks and adds one of them, so 32 bytes of key become 40.
  // No padding is added here: material that is not a multiple of 8 bytes long fails.
  auto wrapped = crypto_ex::AesKeyWrap(kek->value.Value, keyBytes);
  if (!wrapped) return Fail(Wrapf(wrapped.error(), "AES Key Wrap failed: {}"));
  KeyBlock block;
  // Raw for all object types, private and public halves included. The length below is that of the
  // key itself, so a wrapped AES-256 key says 256 although its material is 40 bytes long.
  block.FormatType = kFormatRaw;
  block.CryptographicAlgorithm = algorithm;
  block.CryptographicLength = length;
  block.Value.KeyMaterial = std::move(*wrapped);
  KeyWrappingData data;
  data.WrappingMethod = spec.WrappingMethod;
  // Sent back so that the client can tell which key, and which parameters, open the material.
  data.EncryptionKeyInformation.UniqueIdentifier = kekInfo.UniqueIdentifier;
  data.EncryptionKeyInformation.CryptoParams = kekInfo.CryptoParams;
  data.EncodingOption = spec.EncodingOption;
  block.KeyWrappingData = std::move(data);
  return block;
}

// Shared by the cache paths and the platform path of Get. The item must be a classic key with its
// ClassicKeyInfo present, as it is read without a check. Authorisation has to be done by then:
// only the key-encryption key is checked further down.
Result<std::shared_ptr<GetResponse>> dispatcher::buildGetClassicKeyResponse(const getRequest& req, Enum objectType,
                                                                            const types::Item& item,
                                                                            const types::GetClassicKeyValueOutput& value,
                                                                            const Session& session) const {
  auto resp = std::make_shared<GetResponse>();
  resp->UniqueIdentifier = req.UniqueIdentifier;
  const auto& details = *item.ItemGeneralInfo->ClassicKeyInfo;
  if (req.WrappingSpec != nullptr) {
    resp->ObjectType = objectType;
    MORVELIN_TRY(algLen, getKmipKeyAlgorithmAndLength(details.KeyType));
    // The public half is wrapped as the public key it is, never as the
    // private key it comes from.
    Bytes material = value.Value;
    if (objectType == kObjectPublicKey) {
      MORVELIN_TRY(pub, extractPublicKeyAndType(value.Value));
      material = std::move(pub.second);
    }
    MORVELIN_TRY(block, buildWrappedKeyBlock(session, *req.WrappingSpec, material, algLen.first, algLen.second));
    switch (objectType.value) {
      case kObjectSymmetricKey: resp->SymmetricKey = SymmetricKey{std::move(block)}; break;
      case kObjectPublicKey: resp->PublicKey = PublicKey{std::move(block)}; break;
      case kObjectPrivateKey: resp->PrivateKey = PrivateKey{std::move(block)}; break;
      default: return Fail(Wrapf(ErrUnexpectedObjectType(), "{}: {}", objectTypeString(objectType)));
    }
    return resp;
  }
  // Reached only when no wrapping was asked, because the branch above always returns. A sensitive
  // key can thus leave in wrapped form but not in the clear, and an unreadable attribute stops the
  // request as well.
  MORVELIN_TRY(sensitive, sensitiveAttribute(details.ClassicKeyAttributes));
  if (sensitive) return Fail("sensitive object requires key wrapping");
  auto filled = fillResponseKeyValue(*resp, objectType, details.KeyType, value.Value);
  if (!filled) {
    // Only a key value that could not be built is logged here. The sensitive refusal above and the
    // wrapping errors go to the client alone.
    log("KMIP: get error " + filled.error().Message());
    return Fail(filled.error());
  }
  return resp;
}

namespace {

types::Item buildDescribeItemFromValueMeta(const cache::RedisCacheItemMetadata& m) {
  types::Item item;
  item.ItemName = m.ItemName;
  item.DisplayId = m.DisplayId;
  item.Tags = m.Tags;
  // A missing or unreadable id is no error: ItemID keeps its default, and tryClassicKeyValueCache
  // looks up any id below 1 another way before it reports the hit.
  if (auto id = strconv::ParseInt(m.ItemID, 10, 64)) item.ItemID = *id;
  item.ItemType = types::ItemType(std::string("CLASSIC_KEY"));
  item.ItemState = types::ItemState(m.ItemState);
  item.LastVersion = m.Version;
  item.IsEnabled = m.ItemState == "Enabled";
  auto& details = *item.ItemGeneralInfo->ClassicKeyInfo;
  details.KeyType = types::ClassicKeyType(m.KeyType);
  details.KeyState = types::ItemState(m.ItemState);
  details.ClassicKeyAttributes = m.ClassicKeyAttributes;
  return item;
}

std::optional<types::Item> describeClassicKeyFromValueCache(const std::string& fixedId) {
  const auto& hooks = valueCacheHooks();
  // The host installs the hooks and may leave them unset, so each is tested before it is called.
  if (!hooks.classicKeyValueCacheEnabled || !hooks.lookupClassicKeyValueMeta) return std::nullopt;
  if (!hooks.classicKeyValueCacheEnabled()) return std::nullopt;
  auto meta = hooks.lookupClassicKeyValueMeta(fixedId);
  if (!meta) return std::nullopt;
  const auto& m = meta->record;
  // An incomplete record counts as a miss, not an error. The attribute map matters most: without
  // it sensitiveAttribute would find nothing and a sensitive key would pass as an ordinary one.
  if (m.ItemName.empty() || m.ObjType != "CLASSIC_KEY" || m.KeyType.empty() || m.ItemState.empty() ||
      !meta->hasAttributeMap)
    return std::nullopt;
  return buildDescribeItemFromValueMeta(m);
}

}  // namespace

// Answers in three ways: the default attempt when no metadata can be used, MetadataOnly when the
// item is known but its value is not, Hit when both are. An error returned from here ends the Get;
// it does not fall back to the platform.
Result<dispatcher::CacheAttempt> dispatcher::tryClassicKeyValueCache(const std::string& fixedId,
                                                                     const Session& session) const {
  CacheAttempt attempt;
  auto item = describeClassicKeyFromValueCache(fixedId);
  if (!item) return attempt;
  // Comes before the value lookup, so a client that is refused gets no cached value and causes no
  // hit report. The path checked is the item's name from the record, not the id the client sent.
  MORVELIN_TRY_VOID(authorize(item->ItemName, std::string(AuthorizeName(10)), session));
  MORVELIN_TRY_VOID(rejectPostQuantum(item->ItemGeneralInfo->ClassicKeyInfo->KeyType));
  attempt.item = std::move(*item);
  attempt.outcome = CacheOutcome::MetadataOnly;
  const auto& hooks = valueCacheHooks();
  if (hooks.lookupClassicKeyValue) {
    // Metadata is found by id but the value by item name. A failed lookup is not passed on: the
    // outcome stays MetadataOnly and Get fetches the value from the platform.
    auto value = hooks.lookupClassicKeyValue(attempt.item.ItemName, *Client);
    if (value) {
      int64_t itemId = attempt.item.ItemID;
      if (itemId < 1 && hooks.lookupClassicKeyItemID)
        if (auto id = hooks.lookupClassicKeyItemID(attempt.item.ItemName)) itemId = *id;
      reportClassicKeyValueCacheHitInBackground(Client, attempt.item.ItemName, itemId);
      attempt.value = std::move(*value);
      attempt.outcome = CacheOutcome::Hit;
    }
  }
  return attempt;
}

Response dispatcher::Get(const RequestContext& ctx, const RequestBatchItem& batchItem) const {
  auto req = extractGetRequest(batchItem);
  if (!req) return Fail(Wrapf(req.error(), "invalid get request: {}"));
  // Splits off the suffix that picks one half of a key pair: "abc_priv" and "abc_pub" both lead to
  // the item "abc", and a bare id asks for a symmetric key. Responses carry the identifier as the
  // client sent it, suffix included.
  const auto [fixedId, objectType] = extractKeyFixedIdAndType(req->UniqueIdentifier);
  MORVELIN_TRY(attempt, tryClassicKeyValueCache(fixedId, ctx.SessionAuth));
  if (attempt.outcome == CacheOutcome::Hit) {
    MORVELIN_TRY(resp, buildGetClassicKeyResponse(*req, objectType, attempt.item, attempt.value, ctx.SessionAuth));
    return std::shared_ptr<Payload>(std::move(resp));
  }
  // The cached metadata takes the place of DescribeItem, and authorisation was already done on it,
  // so one platform call for the value is enough.
  if (attempt.outcome == CacheOutcome::MetadataOnly) {
    types::GetClassicKeyValueInput in;
    in.DisplayId = fixedId;
    auto value = Client->GetClassicKeyValue(in);
    if (!value) return Fail(Wrapf(value.error(), "failed to get object '{}' value: {}", req->UniqueIdentifier));
    MORVELIN_TRY(resp, buildGetClassicKeyResponse(*req, objectType, attempt.item, *value, ctx.SessionAuth));
    return std::shared_ptr<Payload>(std::move(resp));
  }

  types::DescribeItemInput describe;
  describe.DisplayId = fixedId;
  auto described = Client->DescribeItem(describe);
  if (!described) return Fail(Wrapf(described.error(), "failed to retrieve object '{}': {}", req->UniqueIdentifier));
  if (!described->Item)
    return Fail("failed to retrieve object '{}': no item", req->UniqueIdentifier);
  // Refers into described, which therefore has to stay alive and unchanged until the response is
  // built.
  const types::Item& item = *described->Item;
  // Needs the item's name, which only the describe call gives, and must stay ahead of the value
  // calls in the branches below.
  MORVELIN_TRY_VOID(authorize(item.ItemName, std::string(AuthorizeName(10)), ctx.SessionAuth));

  const std::string itemType = item.ItemType.str();
  if (itemType == "CERTIFICATE") {
    types::GetCertificateValueInput in;
    in.DisplayId = fixedId;
    auto cert = Client->GetCertificateValue(in);
    if (!cert) {
      log("KMIP: get error " + cert.error().Message());
      return Fail(cert.error());
    }
    std::string_view rest;
    // One PEM block is decoded and returned as DER; text after it ends up in rest, which is not
    // used.
    auto block = types::DecodePem(cert->CertificatePem, &rest);
    if (!block) return Fail("certificate object '{}' holds no PEM block", req->UniqueIdentifier);
    auto resp = std::make_shared<GetResponse>();
    resp->UniqueIdentifier = req->UniqueIdentifier;
    resp->ObjectType = kObjectCertificate;
    resp->Certificate = Certificate{kCertificateTypeX509, Bytes(block->Bytes.begin(), block->Bytes.end())};
    return std::shared_ptr<Payload>(std::move(resp));
  }
  if (itemType == "CLASSIC_KEY") {
    const auto& keyType = item.ItemGeneralInfo->ClassicKeyInfo->KeyType;
    MORVELIN_TRY_VOID(rejectPostQuantum(keyType));
    // A key pair answers only to its suffixed halves.
    if (objectType == kObjectSymmetricKey) {
      // A bare id arrives here as a symmetric key. For an RSA2048 item the table says private key,
      // so the client gets "PRIVATE_KEY: unexpected object type". A key type that is not in the
      // table passes this check.
      auto details = KeyDetailsTable().find(keyType.str());
      if (details != KeyDetailsTable().end() && details->second.ObjType != kObjectSymmetricKey)
        return Fail(Wrapf(ErrUnexpectedObjectType(), "{}: {}", objectTypeString(details->second.ObjType)));
    }
    types::GetClassicKeyValueInput in;
    in.DisplayId = fixedId;
    auto value = Client->GetClassicKeyValue(in);
    if (!value) return Fail(Wrapf(value.error(), "failed to get object '{}' value: {}", req->UniqueIdentifier));
    MORVELIN_TRY(resp, buildGetClassicKeyResponse(*req, objectType, item, *value, ctx.SessionAuth));
    return std::shared_ptr<Payload>(std::move(resp));
  }
  if (itemType == "STATIC_SECRET") {
    types::GetSecretValueInput in;
    // Secrets are fetched by name, unlike keys and certificates, which go by display id. The value
    // is copied byte for byte, so it need not be text.
    in.Name = item.ItemName;
    auto secret = Client->GetSecretValue(in);
    if (!secret) return Fail(Wrapf(secret.error(), "failed to get object '{}' value: {}", req->UniqueIdentifier));
    auto resp = std::make_shared<GetResponse>();
    resp->UniqueIdentifier = req->UniqueIdentifier;
    resp->ObjectType = kObjectOpaqueData;
    resp->OpaqueObject = OpaqueObject{kOpaqueDataTypeExtension, Bytes(secret->Value.begin(), secret->Value.end())};
    return std::shared_ptr<Payload>(std::move(resp));
  }
  return Fail(Wrapf(ErrUnexpectedObjectType(), "{}: {}", itemType));
}

}  // namespace morvelin::kmip::operation
