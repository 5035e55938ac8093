// ACME account deactivation: fetch a nonce through the directory, then POST
// {"status":"deactivated"} to the account URL as a JWS signed with the
// account key (key id = the account URL).
#include "sdk/internal/acme_account.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <string_view>
#include <vector>

#include "core/json.h"
#include "infra/crypto_ex/bytes.h"

namespace morvelin::sdk::internal {

namespace {

const std::string kGoogleTrustProduction = "https://dv.acme-v02.api.pki.goog/directory";
const std::string kGoogleTrustStaging = "https://dv.acme-v02.test-api.pki.goog/directory";

std::string base64Url(std::string_view data) {
  std::string s = crypto_ex::Base64Encode(
      crypto_ex::ByteView(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  for (char& ch : s) {
    if (ch == '+') ch = '-';
    if (ch == '/') ch = '_';
  }
  while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Result<Pkey> parseAccountKey(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                BIO_free);
  if (!bio) return Fail("failed to read ACME account key");
  EVP_PKEY* k = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (k == nullptr) return Fail("failed to parse ACME account key");
  return Pkey(k);
}

struct SigningAlg {
  std::string name;     // JWS "alg"
  const EVP_MD* md;     // digest
  size_t ecFieldBytes;  // 0 for RSA
};

Result<SigningAlg> signingAlg(EVP_PKEY* key) {
  if (EVP_PKEY_base_id(key) == EVP_PKEY_RSA) return SigningAlg{"RS256", EVP_sha256(), 0};
  if (EVP_PKEY_base_id(key) == EVP_PKEY_EC) {
    switch (EVP_PKEY_bits(key)) {
      case 256:
        return SigningAlg{"ES256", EVP_sha256(), 32};
      case 384:
        return SigningAlg{"ES384", EVP_sha384(), 48};
      default:
        break;
    }
  }
  return Fail("unsupported ACME account key type");
}

// The JWS signature of the input: PKCS#1 v1.5 for RSA, r||s for ECDSA.
Result<std::string> sign(EVP_PKEY* key, const SigningAlg& alg, std::string_view input) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  size_t len = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, alg.md, nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(input.data()),
                     input.size()) != 1)
    return Fail("failed to sign ACME request");
  std::vector<unsigned char> sig(len);
  if (EVP_DigestSign(ctx.get(), sig.data(), &len, reinterpret_cast<const unsigned char*>(input.data()),
                     input.size()) != 1)
    return Fail("failed to sign ACME request");
  sig.resize(len);
  if (alg.ecFieldBytes == 0) return std::string(sig.begin(), sig.end());

  const unsigned char* p = sig.data();
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> der(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len)),
                                                            ECDSA_SIG_free);
  if (!der) return Fail("failed to sign ACME request");
  std::string out(alg.ecFieldBytes * 2, '\0');
  if (BN_bn2binpad(ECDSA_SIG_get0_r(der.get()), reinterpret_cast<unsigned char*>(out.data()),
                   static_cast<int>(alg.ecFieldBytes)) < 0 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(der.get()), reinterpret_cast<unsigned char*>(out.data()) + alg.ecFieldBytes,
                   static_cast<int>(alg.ecFieldBytes)) < 0)
    return Fail("failed to sign ACME request");
  return out;
}

struct Directory {
  std::string NewNonce;
  void Reflect(reflect::Fields& f) { f("NewNonce", NewNonce, R"(json:"newNonce")"); }
};

struct ProtectedHeader {
  std::string Alg, Kid, Nonce, Url;
  void Reflect(reflect::Fields& f) {
    f("Alg", Alg, R"(json:"alg")");
    f("Kid", Kid, R"(json:"kid")");
    f("Nonce", Nonce, R"(json:"nonce")");
    f("Url", Url, R"(json:"url")");
  }
};

struct Jws {
  std::string Protected, Payload, Signature;
  void Reflect(reflect::Fields& f) {
    f("Protected", Protected, R"(json:"protected")");
    f("Payload", Payload, R"(json:"payload")");
    f("Signature", Signature, R"(json:"signature")");
  }
};

Result<std::string> fetchNonce(http_ex::HttpClient& client, const std::string& directoryURL) {
  const auto ctx = http_ex::CancelContext::Background().WithTimeout(Seconds(30));
  MORVELIN_TRY(dirReply, client.Do(ctx, {.method = "GET", .url = directoryURL}));
  if (dirReply.status != 200) return Fail("failed to read ACME directory: status {}", dirReply.status);
  Directory dir;
  if (auto r = json::Unmarshal(dirReply.body, dir); !r || dir.NewNonce.empty())
    return Fail("failed to read ACME directory: no newNonce");
  MORVELIN_TRY(nonceReply, client.Do(ctx, {.method = "HEAD", .url = dir.NewNonce}));
  std::string nonce = nonceReply.Get("Replay-Nonce");
  if (nonce.empty()) return Fail("failed to obtain ACME nonce: status {}", nonceReply.status);
  return nonce;
}

http_ex::HttpClient& acmeClient() {
  static http_ex::HttpClient client(http_ex::ClientOptions{.timeout = Seconds(60)});
  return client;
}

}  // namespace

Result<void> deactivateACMEAccount(http_ex::HttpClient& client, const std::string& directoryURL,
                                   const std::string& accountKeyPEM, const std::string& accountURL) {
  MORVELIN_TRY(key, parseAccountKey(accountKeyPEM));
  MORVELIN_TRY(alg, signingAlg(key.get()));
  MORVELIN_TRY(nonce, fetchNonce(client, directoryURL));

  MORVELIN_TRY(header, json::Marshal(ProtectedHeader{alg.name, accountURL, nonce, accountURL}));
  Jws jws;
  jws.Protected = base64Url(header);
  jws.Payload = base64Url(R"({"status":"deactivated"})");
  MORVELIN_TRY(signature, sign(key.get(), alg, jws.Protected + "." + jws.Payload));
  jws.Signature = base64Url(signature);
  MORVELIN_TRY(body, json::Marshal(jws));

  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = accountURL;
  req.headers = {{"Content-Type", "application/jose+json"}};
  req.body = std::move(body);
  MORVELIN_TRY(reply, client.Do(http_ex::CancelContext::Background().WithTimeout(Seconds(30)), req));
  if (reply.status != 200) return Fail("ACME account deactivation failed: status {}: {}", reply.status, reply.body);
  return {};
}

Result<void> deactivateDigiCertACMEAccount(const types::DigiCertTargetDetails& d) {
  if (d.AccountKeyPEM.empty() || d.AccountURL.empty()) return {};
  return deactivateACMEAccount(acmeClient(), d.GetAcmeDirectoryURL(), d.AccountKeyPEM, d.AccountURL);
}

Result<void> deactivateGoogleTrustACMEAccount(const types::GoogleTrustTargetDetails& d) {
  if (d.AccountKeyPEM.empty() || d.AccountURL.empty()) return {};
  const std::string& directory = d.Environment == "staging" ? kGoogleTrustStaging : kGoogleTrustProduction;
  return deactivateACMEAccount(acmeClient(), directory, d.AccountKeyPEM, d.AccountURL);
}

}  // namespace morvelin::sdk::internal
