// Encrypt and Decrypt: AES-GCM with a classic key, done by the platform; the
// key itself never leaves it.
#include "kmip/operation/dispatcher.h"
#include "kmip/protocol/kmip20.h"

namespace morvelin::kmip::operation {

namespace {

constexpr uint32_t kModeGCM = 9;

// The form that 1.x and 2.0 requests for both directions are brought into, so that runCrypt needs
// no knowledge of versions.
struct cryptRequest {
  std::string UniqueIdentifier;
  std::string Alg;
  Bytes Data;
  Bytes Aad;
};

Result<cryptRequest> buildCryptRequest(const CryptRequestFields& f, bool kmip20) {
  if (f.UniqueIdentifier.empty()) return Fail("missing unique identifier");
  if (f.Data.empty()) return Fail("missing data");
  // Missing parameters read as 0 for both. A 1.x request then fails below with "algorithm '0'",
  // while a 2.0 request gets the defaults.
  Enum alg = f.CryptoParams ? f.CryptoParams->CryptographicAlgorithm : Enum();
  Enum mode = f.CryptoParams ? f.CryptoParams->BlockCipherMode : Enum();
  if (kmip20) {
    // Each default stands alone: a 2.0 request that gives only a mode still gets AES, and a mode
    // other than GCM is still refused.
    if (alg == 0) alg = kAlgorithmAES;
    if (mode == 0) mode = kModeGCM;
  }
  // Checked before the mode, so a request with both wrong reports the algorithm.
  if (alg != kAlgorithmAES)
    return Fail(Wrapf(ErrUnsupportedCryptographicAlgorithm(), "algorithm '{}': {}", cryptoAlgoString(alg)));
  if (mode != kModeGCM) return Fail(ErrBadCryptographicParameters());
  return cryptRequest{f.UniqueIdentifier, "GCM", f.Data, f.AdditionalData};
}

template <class V1, class V2>
Result<cryptRequest> extractCryptRequest(const RequestBatchItem& item, std::string_view what) {
  // dynamic_cast on a null payload gives null, so a missing payload passes both casts and ends in
  // the error below as <nil>.
  if (const auto* v1 = dynamic_cast<const V1*>(item.RequestPayload.get())) return buildCryptRequest(*v1, false);
  if (const auto* v2 = dynamic_cast<const V2*>(item.RequestPayload.get())) return buildCryptRequest(*v2, true);
  return Fail(Wrapf(ErrInvalidRequestPayload(), "{} has type '{}': {}", what,
                    item.RequestPayload ? std::string(item.RequestPayload->TypeName()) : "<nil>"));
}

// A key with a KMIP "State" encrypts only while Active and decrypts unless
// it was never activated; a key without one is not held back.
Result<void> checkUsableState(const types::Item& item, bool encrypt) {
  const auto& attrs = item.ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes;
  auto it = attrs.find("State");
  if (it == attrs.end() || it->second.empty()) return {};
  const std::string& state = it->second.front();
  // Encryption wants exactly one value and that value "2"; decryption looks at the first value
  // only and refuses just "1". With {"2", "3"} encryption fails and decryption goes on.
  if (encrypt && (it->second.size() != 1 || state != "2"))
    return Fail("cannot encrypt with an object which isn't in active state");
  if (!encrypt && state == "1") return Fail("cannot decrypt with an object which is in pre-active state");
  return {};
}

}  // namespace

// Encrypt and Decrypt differ only in their words and platform call.
static Response runCrypt(const dispatcher& d, const RequestContext& ctx, const RequestBatchItem& batchItem,
                         bool encrypt) {
  const std::string word = encrypt ? "encrypt" : "decrypt";
  d.log("KMIP: " + word);
  auto req = encrypt ? extractCryptRequest<kmip::EncryptRequest, kmip20::EncryptRequest>(batchItem, word)
                     : extractCryptRequest<kmip::DecryptRequest, kmip20::DecryptRequest>(batchItem, word);
  if (!req) return Fail(Wrapf(req.error(), "invalid {} request: {}", word));
  d.log("KMIP: " + word + " " + req->UniqueIdentifier);
  // The request carries only an id, but rights are given by path, so the item has to be fetched
  // before the client can be authorised.
  types::DescribeItemInput describe;
  describe.DisplayId = req->UniqueIdentifier;
  auto described = d.Client->DescribeItem(describe);
  if (!described) return Fail(Wrapf(described.error(), "failed to retrieve object '{}': {}", req->UniqueIdentifier));
  if (!described->Item) return Fail("failed to retrieve object '{}': no item", req->UniqueIdentifier);
  const types::Item& item = *described->Item;
  // Asked as encrypt or decrypt, not as a read of the key. It comes before the key type and state
  // checks, so a client without the right learns neither from the error.
  MORVELIN_TRY_VOID(d.authorize(item.ItemName, std::string(AuthorizeName(encrypt ? 31 : 32)), ctx.SessionAuth));
  MORVELIN_TRY_VOID(rejectPostQuantum(item.ItemGeneralInfo->ClassicKeyInfo->KeyType));
  MORVELIN_TRY_VOID(checkUsableState(item, encrypt));
  types::ClassicKeyActionsInput in;
  in.DisplayId = req->UniqueIdentifier;
  // The version comes from the same lookup as the state just checked, not from a second one.
  in.Version = item.LastVersion;
  in.InputData = req->Data;
  in.GcmAad = req->Aad;
  auto out = encrypt ? d.Client->EncryptWithClassicKey(in) : d.Client->DecryptWithClassicKey(in);
  // The text has the platform's message in the middle and the general one at the end, as in
  // "decrypt error: ...: cryptographic failure"; the platform's error is handed on along with it.
  if (!out)
    return Fail(Error(fmt::format("{} error: {}: {}", word, out.error().Message(), ErrCryptographicFailure().Message()),
                      out.error()));
  d.log("KMIP: " + word + " complete " + req->UniqueIdentifier);
  if (encrypt) {
    auto resp = std::make_shared<EncryptResponse>();
    resp->UniqueIdentifier = req->UniqueIdentifier;
    // The platform's result goes out whole in Data, with no separate nonce or tag set. The client
    // has to send it back unchanged to decrypt it.
    resp->Data = std::move(out->Result);
    return std::shared_ptr<Payload>(std::move(resp));
  }
  auto resp = std::make_shared<DecryptResponse>();
  resp->UniqueIdentifier = req->UniqueIdentifier;
  resp->Data = std::move(out->Result);
  return std::shared_ptr<Payload>(std::move(resp));
}

Response dispatcher::Encrypt(const RequestContext& ctx, const RequestBatchItem& item) const {
  return runCrypt(*this, ctx, item, true);
}
Response dispatcher::Decrypt(const RequestContext& ctx, const RequestBatchItem& item) const {
  return runCrypt(*this, ctx, item, false);
}

}  // namespace morvelin::kmip::operation
