// Key creation and upload: the algorithm decides how the key comes to be.
// AES keys are items whose fragments the key-fragment servers generate; the
// account service creates them from the algorithm and size alone. RSA keys
// are generated (or brought by the caller) here, split, and uploaded as
// fragments (qmx_rsa.cpp).
#include <string_view>

#include <fmt/format.h>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/rsa.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/qmx_rsa.h"

namespace morvelin::sdk::internal {

namespace {

// The key size in bytes of each AES algorithm, 0 for any other name.
int64_t aesKeySize(std::string_view alg) {
  struct Size {
    std::string_view alg;
    int64_t bytes;
  };
  // The HMAC and SIV names take two keys, one to encrypt and one to authenticate, so their size is
  // double: AES128SIV needs 32 bytes where AES128GCM needs 16.
  static constexpr Size kSizes[] = {
      {"AES128CBC_HMACSHA2", 32}, {"AES256CBC_HMACSHA2", 64}, {"AES128SIV", 32}, {"AES256SIV", 64},
      {"AES128GCM", 16},          {"AES256GCM", 32},          {"AES128CBC", 16}, {"AES256CBC", 32},
  };
  // The comparison is exact, case included: "aes256gcm" matches no entry and yields 0, which
  // CreateKey reads as "not an AES key".
  for (const auto& s : kSizes)
    if (s.alg == alg) return s.bytes;
  return 0;
}

// Turns the input into a single CreateItem call. No key bytes are made or held here, and a failure
// to get credentials returns before the request is built. The size must be a nonzero result of
// aesKeySize.
Result<types::CreateKeyOutput> createAESKey(ClientImpl& c, const types::CreateKeyInput& in, int64_t size) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  duz::CreateItemRequestParams req;
  req.ItemName = in.Name;
  req.ItemType = in.Alg.str();
  req.Size = size;
  req.ItemMetadata = in.Metadata;
  // The tags travel as one string: {"a", "b"} goes out as "a,b", and an empty list as an empty
  // string.
  req.Tags = fmt::format("{}", fmt::join(in.Tags, ","));
  req.SplitLevel = in.SplitLevel;
  req.CustomerFragmentId = in.CustomerFragmentID;
  req.ItemProtected = in.ItemProtected;
  req.ItemCustomFieldsDetails = in.ItemCustomFieldsDetails;
  // Stays unset without AutoRotate, so a RotationInterval given alone is not sent.
  std::optional<types::SetItemRequestBodyParams> body;
  if (in.AutoRotate) {
    body.emplace();
    body->AutoRotate = true;
    body->RotationInterval = in.RotationInterval;
  }
  MORVELIN_TRY(reply, c.GetDuzApi()->CreateItem(creds, req, body, std::nullopt));
  types::CreateKeyOutput out;
  out.ItemId = reply.ItemId;
  out.DisplayId = reply.DisplayId;
  return out;
}

}  // namespace

// Routes by algorithm name: AES first, then the RSA types, and any other name is an error. The
// customer fragment is checked ahead of both branches, so a fragment the client lacks stops the
// call before any request.
Result<types::CreateKeyOutput> ClientImpl::CreateKey(const types::CreateKeyInput& in) {
  MORVELIN_TRY_VOID(verifyCustomerFragmentAvailable(in.CustomerFragmentID));
  if (int64_t size = aesKeySize(in.Alg); size > 0) {
    // Only an enabled self-signed request is refused. Any other certificate template is ignored
    // for an AES key, as createAESKey does not read it.
    if (in.CertificateTemplateInfo && in.CertificateTemplateInfo->SelfSignedEnabled)
      return Fail("self-signed-certificate is supported only for RSA keys");
    return createAESKey(*this, in, size);
  }
  if (isQmxRsaKeyType(in.Alg)) {
    CreateRSAKeySettings s;
    s.KeyType = in.Alg.str();
    s.CustomerFragmentId = in.CustomerFragmentID;
    s.DeleteProtection = in.ItemProtected;
    s.CertificateTemplate = in.CertificateTemplateInfo;
    s.CertificateFormat = in.CertificateFormat;
    s.ExpirationEvents = in.ExpirationEvent;
    s.CustomFields = in.ItemCustomFieldsDetails;
    return createRSAKey(*this, in.Name, in.Metadata, in.Tags, in.SplitLevel, s);
  }
  return Fail("unsupported algorithm");
}

Result<types::UploadRSAKeyOutput> ClientImpl::UploadRSAKey(const types::UploadRSAKeyInput& in) {
  // The key is the caller's; without one there is nothing to split.
  if (!in.RSAPrivateKey) return Fail("invalid RSA private key format");
  // Parsing comes before the upload, so a malformed PEM fails here with no fragment sent.
  MORVELIN_TRY(key, crypto_ex::SharedCryptoAdapter().Rsa()->ParsePrivateKey(
                        crypto_ex::AsBytes(in.RSAPrivateKey->PEM)));
  RSAKeyUploadSettings s;
  s.KeyType = in.Algorithm.str();
  s.CustomerFragmentId = in.CustomerFragmentID;
  s.PrivateKey = std::move(key);
  // CertByte wins when both forms are given, and Certificate is then not looked at. With neither,
  // CertDER keeps its default.
  if (!in.CertByte.empty()) {
    s.CertDER = in.CertByte;
  } else if (in.Certificate) {
    s.CertDER = in.Certificate->Raw;
  }
  s.DeleteProtection = in.ItemProtected;
  s.Overwrite = in.Overwrite;
  s.CertificateFormat = in.CertificateFormat;
  s.ExpirationEvents = in.ExpirationEvent;
  s.CustomFields = in.ItemCustomFieldsDetails;
  // Only success or failure reaches the caller: the value in created is dropped and the output is
  // returned with nothing filled in.
  MORVELIN_TRY(created, uploadRSAKeyFragments(*this, in.Name, in.Metadata, in.Tags, in.SplitLevel, s));
  (void)created;
  return types::UploadRSAKeyOutput{};
}

// The archive and its password go to uploadPKCS12 as given; nothing is parsed or checked at this
// level.
Result<types::UploadPKCS12Output> ClientImpl::UploadPKCS12(const types::UploadPKCS12Input& in) {
  PKCS12UploadSettings s;
  s.CustomerFragmentId = in.CustomerFragmentID;
  s.CertPem = in.CertPem;
  s.Tags = in.Tags;
  s.SplitLevel = in.SplitLevel;
  s.DeleteProtection = in.ItemProtected;
  s.CustomFields = in.ItemCustomFieldsDetails;
  MORVELIN_TRY_VOID(uploadPKCS12(*this, in.PKCS12Data, in.Password, in.Name, in.Metadata, s));
  return types::UploadPKCS12Output{};
}

// Works in two steps, getting the public key and then encoding it as PEM text; a failure in either
// returns before the output is filled.
Result<types::ObtainRSAPubKeyOutput> ClientImpl::ObtainRSAPubKey(const types::ObtainRSAPubKeyInput& in) {
  MORVELIN_TRY(pub,
               obtainRSAPubKey(*this, in.KeyName, in.DisplayId, in.ItemId, in.Version, in.IsSignOperation));
  MORVELIN_TRY(pem, publicKeyPem(pub));
  types::ObtainRSAPubKeyOutput out;
  out.Result = types::RSAKeyPEM{std::move(pem)};
  return out;
}

}  // namespace morvelin::sdk::internal
