// Register: a client's own certificate, AES key (plain or wrapped under a
// key-encryption key the platform holds), RSA or EC private key, or opaque
// data, stored as a certificate item, a classic key or a static secret.
#include "core/strconv.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/key_wrap.h"
#include "infra/types/certificates.h"
#include "kmip/operation/create.h"
#include "kmip/protocol/kmip20.h"

namespace morvelin::kmip::operation {

namespace {

// What the extractor for one object type hands back. Fields that do not apply keep their defaults:
// a certificate has no algorithm or length, and opaque data sets Value alone.
struct registerObjectParams {
  Enum AlgoEnum;
  int32_t AlgoLength = 0;
  types::ClassicKeyType KeyType;
  Bytes Value;
  int32_t CertType = 0;
};

// The same bytes are held twice: Value is the raw form used for certificates and secrets, EncValue
// the Base64 form passed to createKey.
struct registerRequest {
  std::string ObjectName;
  Enum ObjectType;
  types::ClassicKeyType KeyType;
  int32_t UsageMask = 0;
  std::string EncValue;
  std::map<std::string, std::vector<std::string>> Attributes;
  int32_t CertType = 0;
  std::string Value;
};

// Only certificate type 1 passes. The bytes are wrapped as PEM here because Register later parses
// Value as a PEM chain and also stores that text.
Result<registerObjectParams> getCertificateRegisterParams(const ManagedObjects& objects) {
  const Certificate cert = objects.Certificate.value_or(Certificate{});
  if (cert.CertificateType == 2) return Fail("Certificate with PGP type is not supported.");
  if (cert.CertificateType != 1) return Fail("Wrong Certificate type");
  registerObjectParams p;
  p.CertType = 1;
  const std::string pem = types::EncodePem("CERTIFICATE", crypto_ex::AsString(cert.CertificateValue));
  p.Value = Bytes(pem.begin(), pem.end());
  return p;
}

Result<registerObjectParams> getAsymmetricKeyRegisterParams(const ManagedObjects& objects) {
  // A request without a private key is treated as an empty key block, so the failure comes from
  // the algorithm check or, past that, from the empty-material check in extractRegisterRequest.
  const KeyBlock block = objects.PrivateKey ? objects.PrivateKey->KeyBlock : KeyBlock{};
  MORVELIN_TRY(keyType, getAsymmetricKeyType(block.CryptographicAlgorithm, block.CryptographicLength));
  registerObjectParams p;
  p.AlgoEnum = block.CryptographicAlgorithm;
  p.AlgoLength = block.CryptographicLength;
  p.KeyType = keyType;
  p.Value = block.Value.KeyMaterial;
  return p;
}

}  // namespace

// Turns a wrapped key into its plain bytes with a KEK named by identifier. The wrapping parameters
// are checked before the KEK is loaded, so an unsupported request never fetches key material. RFC
// 3394 output is eight bytes longer than its input, so 24 wrapped bytes give a 16-byte key.
Result<Bytes> dispatcher::unwrapWithKEK(const Session& session, const Bytes& wrapped, const KeyWrappingData& data) const {
  if (data.WrappingMethod != 1) return Fail("unsupported WrappingMethod: {}", data.WrappingMethod.value);
  if (data.EncryptionKeyInformation.UniqueIdentifier.empty()) return Fail("missing KEK UniqueIdentifier");
  if (data.EncryptionKeyInformation.CryptoParams.BlockCipherMode != kBlockCipherModeNISTKeyWrap)
    return Fail("unsupported BlockCipherMode (expected NISTKeyWrap)");
  // The KEK is loaded under the caller's session. A KEK that is not AES, such as an RSA key, is
  // refused in this step, before the unwrap.
  auto kek = loadKeyMaterial(*this, session, data.EncryptionKeyInformation.UniqueIdentifier);
  if (!kek) return Fail(Wrapf(kek.error(), "failed to load KEK value: {}"));
  // The unwrap verifies the integrity value built into the RFC 3394 format, so a wrong KEK or
  // altered bytes give an error and not a garbage key.
  auto key = crypto_ex::AesKeyUnwrap(kek->value.Value, wrapped);
  if (!key) return Fail(Wrapf(key.error(), "AES Key Unwrap failed: {}"));
  return *key;
}

namespace {

Result<registerObjectParams> getSymmetricKeyRegisterParams(const dispatcher& d, const Session& session,
                                                           const ManagedObjects& objects) {
  const KeyBlock block = objects.SymmetricKey ? objects.SymmetricKey->KeyBlock : KeyBlock{};
  if (block.CryptographicAlgorithm != kAlgorithmAES)
    return Fail(Wrapf(ErrUnsupportedCryptographicAlgorithm(), "algorithm '{}': {}",
                      cryptoAlgoString(block.CryptographicAlgorithm)));
  // A length of 0 means 256 and is not derived from the material: 16 bytes sent with length 0 go
  // on as a 256-bit key, and the mismatch is left to the platform.
  const int32_t length = block.CryptographicLength == 0 ? 256 : block.CryptographicLength;
  MORVELIN_TRY(keyType, getSymmetricKeyType(length));
  Bytes material = block.Value.KeyMaterial;
  // The mere presence of wrapping data is not enough; a method of 0 counts as no wrapping.
  const bool wrapped = block.KeyWrappingData && block.KeyWrappingData->WrappingMethod != 0 &&
                       !block.KeyWrappingData->EncryptionKeyInformation.UniqueIdentifier.empty();
  if (wrapped) {
    if (material.empty()) return Fail("missing wrapped key bytes in EncryptedKeyValue");
    MORVELIN_TRY(key, d.unwrapWithKEK(session, material, *block.KeyWrappingData));
    // From here on the material is the plain key, so the stored value and its attributes are built
    // the same way for wrapped and plain input.
    material = std::move(key);
  } else if (material.empty()) {
    return Fail("missing KeyMaterial for plaintext Register");
  }
  registerObjectParams p;
  p.AlgoEnum = kAlgorithmAES;
  p.AlgoLength = length;
  p.KeyType = keyType;
  p.Value = std::move(material);
  return p;
}

// Public keys have no case of their own and fall to the default, which refuses them by type.
Result<registerObjectParams> getRegisterParamsByType(const dispatcher& d, const Session& session, Enum objectType,
                                                     const ManagedObjects& objects) {
  switch (objectType.value) {
    case kObjectCertificate: return getCertificateRegisterParams(objects);
    case kObjectSymmetricKey: return getSymmetricKeyRegisterParams(d, session, objects);
    case kObjectPrivateKey: return getAsymmetricKeyRegisterParams(objects);
    case kObjectOpaqueData: {
      registerObjectParams p;
      // A missing opaque object leaves Value empty, which the caller reports as missing key
      // material.
      if (objects.OpaqueObject) p.Value = objects.OpaqueObject->OpaqueDataValue;
      return p;
    }
    default: return Fail(Wrapf(ErrUnexpectedObjectType(), "{}: {}", objectTypeString(objectType)));
  }
}

// The checks run in a fixed order that decides which error a client sees: name, usage mask, then
// the object itself. A public key with an unreadable mask therefore fails on the mask and not on
// its type.
Result<registerRequest> extractRegisterRequest(const dispatcher& d, const Session& session, Enum objectType,
                                               const Attributes& list, const ManagedObjects& objects) {
  registerRequest req;
  req.ObjectType = objectType;
  auto name = extractName(list);
  if (!name) return Fail(Wrapf(name.error(), "can't extract object name: {}"));
  if (name->empty()) return Fail("object name is required");
  req.ObjectName = *name;
  // Certificates and opaque data need no usage mask, so one sent with them is not read.
  if (objectType == kObjectSymmetricKey || objectType == kObjectPublicKey || objectType == kObjectPrivateKey) {
    auto mask = extractCryptographicUsageMask(list);
    if (!mask) return Fail(Wrapf(mask.error(), "can't extract cryptographic usage mask: {}"));
    req.UsageMask = *mask;
    req.Attributes["Cryptographic Usage Mask"] = {std::to_string(*mask)};
  }
  MORVELIN_TRY(params, getRegisterParamsByType(d, session, objectType, objects));
  // One check for all object types, placed before the conversions below so that an empty value
  // never reaches the platform.
  if (params.Value.empty()) return Fail("missing key material");
  // Opaque data is kept as a secret's text: bytes that are not UTF-8 would
  // not come back as they went in.
  req.Value = std::string(params.Value.begin(), params.Value.end());
  if (objectType == kObjectOpaqueData && !strconv::ValidUTF8(req.Value))
    return Fail("opaque object '{}' is not valid UTF-8 text and cannot be stored unchanged", req.ObjectName);
  // These become the attributes stored with a key; an AES-128 key named "wrapped" gets
  // "Cryptographic Length" = "128". They are filled for every object type, but Register passes
  // them on only in the key branch.
  req.Attributes["Name"] = {req.ObjectName};
  req.Attributes["State"] = {std::to_string(kStatePreActive)};
  req.Attributes["Cryptographic Algorithm"] = {std::to_string(params.AlgoEnum.value)};
  req.Attributes["Cryptographic Length"] = {std::to_string(params.AlgoLength)};
  req.KeyType = params.KeyType;
  req.EncValue = crypto_ex::Base64Encode(params.Value);
  req.CertType = params.CertType;
  return req;
}

}  // namespace

// The request is extracted and validated in full, including any unwrap, before the new object is
// prepared, and creation comes last. A request refused in either earlier step has created nothing.
Response dispatcher::Register(const RequestContext& ctx, const RequestBatchItem& batchItem) const {
  log("KMIP: register");
  Enum objectType;
  const Attributes* list = nullptr;
  const ManagedObjects* objects = nullptr;
  if (const auto* v1 = dynamic_cast<const kmip::RegisterRequest*>(batchItem.RequestPayload.get())) {
    // The object type, attribute list and managed objects are all borrowed from or copied out of
    // the payload, so the pointers hold only while the batch item lives.
    objectType = v1->ObjectType;
    list = &v1->TemplateAttribute.Attributes;
    objects = v1;
  } else if (const auto* v2 = dynamic_cast<const kmip20::RegisterRequest*>(batchItem.RequestPayload.get())) {
    objectType = v2->ObjectType;
    list = &v2->Attributes.Values;
    objects = v2;
  } else {
    return Fail(Wrapf(ErrInvalidRequestPayload(), "register has type '{}': {}",
                      batchItem.RequestPayload ? std::string(batchItem.RequestPayload->TypeName()) : "<nil>"));
  }
  auto req = extractRegisterRequest(*this, ctx.SessionAuth, objectType, *list, *objects);
  if (!req) return Fail(Wrapf(req.error(), "invalid register request: {}"));
  // Supplies the full path the item is created under. Its error is returned without the "invalid
  // register request" prefix, since the request itself was well formed.
  MORVELIN_TRY(obj, prepareNewObject(*this, ctx, req->ObjectName, std::string(AuthorizeName(3))));

  std::string identifier;
  if (objectType == kObjectCertificate) {
    // Parsed locally first, so bytes that are not a certificate fail before the platform is
    // called.
    auto chain = types::ParseCertificateChain(req->Value);
    if (!chain) return Fail(Wrapf(chain.error(), "can't register certificate '{}': {}", req->ObjectName));
    types::CreateCertificateInput in;
    in.Name = obj.path;
    types::SetCertificateInfo body;
    body.CertificateChain = std::move(*chain);
    body.CertificatePem = req->Value;
    body.SetCertificate = true;
    body.CertificateFormat = types::CertificateFormat(std::string("pem"));
    in.Body = std::move(body);
    auto made = Client->CreateCertificate(in);
    if (!made) return Fail(Wrapf(made.error(), "can't register certificate '{}': {}", req->ObjectName));
identifier = made->DisplayId;
  } else if (objectType == kObjectOpaqueData) {
    types::CreateSecretInput in;
    in.Name = obj.path;
    in.Value = req->Value;
    auto made = Client->CreateSecret(in);
    if (!made) return Fail(Wrapf(made.error(), "can't register Opaque Object '{}': {}", req->ObjectName));
    // The identifier for the response is read back by path once the secret has been created.
    types::DescribeItemInput describe;
    describe.Name = obj.path;
    auto described = Client->DescribeItem(describe);
    if (!described) return Fail(Wrapf(described.error(), "can't register Opaque Object '{}': {}", req->ObjectName));
    if (!described->Item) return Fail("can't register Opaque Object '{}': no item", req->ObjectName);
    identifier = described->Item->DisplayId;
  } else {
    MORVELIN_TRY(displayId, createKey(*this, obj, req->KeyType, req->Attributes, "can't register key", req->ObjectName,
                                      req->EncValue));
    // The suffix tells the client's later requests which half of the key pair is meant: a platform
    // id "k" is answered as "k_priv". The platform itself knows the item only by the bare id.
    identifier = objectType == kObjectPrivateKey ? displayId + "_priv" : displayId;
  }
  log("KMIP: register complete " + req->ObjectName);
  // Requests in the newer record get this same response type.
  auto resp = std::make_shared<kmip::RegisterResponse>();
  resp->UniqueIdentifier = identifier;
  return std::shared_ptr<Payload>(std::move(resp));
}

}  // namespace morvelin::kmip::operation
