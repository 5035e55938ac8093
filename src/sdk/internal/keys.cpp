// Key creation: the algorithm decides how the key comes to be. AES keys are
// items whose fragments the key-fragment servers generate; the account
// service creates them from the algorithm and size alone.
#include <string_view>

#include <fmt/format.h>

#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

namespace {

// The key size in bytes of each AES algorithm, 0 for any other name.
int64_t aesKeySize(std::string_view alg) {
  struct Size {
    std::string_view alg;
    int64_t bytes;
  };
  static constexpr Size kSizes[] = {
      {"AES128CBC_HMACSHA2", 32}, {"AES256CBC_HMACSHA2", 64}, {"AES128SIV", 32}, {"AES256SIV", 64},
      {"AES128GCM", 16},          {"AES256GCM", 32},          {"AES128CBC", 16}, {"AES256CBC", 32},
  };
  for (const auto& s : kSizes)
    if (s.alg == alg) return s.bytes;
  return 0;
}

bool isRsaAlgorithm(std::string_view alg) {
  return alg == "RSA1024" || alg == "RSA2048" || alg == "RSA3072" || alg == "RSA4096";
}

Result<types::CreateKeyOutput> createAESKey(ClientImpl& c, const types::CreateKeyInput& in, int64_t size) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  duz::CreateItemRequestParams req;
  req.ItemName = in.Name;
  req.ItemType = in.Alg.str();
  req.Size = size;
  req.ItemMetadata = in.Metadata;
  req.Tags = fmt::format("{}", fmt::join(in.Tags, ","));
  req.SplitLevel = in.SplitLevel;
  req.CustomerFragmentId = in.CustomerFragmentID;
  req.ItemProtected = in.ItemProtected;
  req.ItemCustomFieldsDetails = in.ItemCustomFieldsDetails;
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

Result<types::CreateKeyOutput> ClientImpl::CreateKey(const types::CreateKeyInput& in) {
  MORVELIN_TRY_VOID(verifyCustomerFragmentAvailable(in.CustomerFragmentID));
  if (int64_t size = aesKeySize(in.Alg); size > 0) {
    if (in.CertificateTemplateInfo && in.CertificateTemplateInfo->SelfSignedEnabled)
      return Fail("self-signed-certificate is supported only for RSA keys");
    return createAESKey(*this, in, size);
  }
  // RSA keys are generated here and uploaded as fragments; that upload is
  // not part of this client yet.
  if (isRsaAlgorithm(in.Alg)) return Fail("creating RSA keys is not supported yet");
  return Fail("unsupported algorithm");
}

}  // namespace morvelin::sdk::internal
