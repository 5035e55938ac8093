#include "infra/morvelin_api/auth/keys.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include "core/urlx.h"
#include "infra/crypto_ex/internal/keys.h"

#include <string>

namespace morvelin::auth {
namespace {

std::shared_ptr<evp_pkey_st> Own(EVP_PKEY* k) { return std::shared_ptr<evp_pkey_st>(k, EVP_PKEY_free); }

EVP_PKEY* ReadPem(std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return nullptr;
  // No passphrase callback input: an encrypted key is refused, not prompted for.
  EVP_PKEY* k = PEM_read_bio_PrivateKey(
      bio, nullptr, [](char*, int, int, void*) { return 0; }, nullptr);
  BIO_free(bio);
  ERR_clear_error();
  return k;
}

// OpenSSH-format keys go through the shared SSH key reader.
EVP_PKEY* ReadOpenSsh(std::string_view text) {
  if (text.find("-----BEGIN OPENSSH PRIVATE KEY-----") == std::string_view::npos) return nullptr;
  auto key = crypto_ex::internal::ParseSshPrivateKey(
      crypto_ex::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (!key || !*key) return nullptr;
  EVP_PKEY* k = key->get();
  if (EVP_PKEY_up_ref(k) != 1) return nullptr;
  return k;
}

// The first PEM block whatever its label (a PKCS#8, PKCS#1 or SEC 1 key
// under a label of the issuer's choosing).
EVP_PKEY* ReadFirstBlock(std::string_view text) {
  auto begin = text.find("-----BEGIN ");
  if (begin == std::string_view::npos) return nullptr;
  auto bodyStart = text.find("-----\n", begin + 11);
  if (bodyStart == std::string_view::npos) return nullptr;
  bodyStart += 6;
  auto end = text.find("-----END ", bodyStart);
  if (end == std::string_view::npos) return nullptr;
  std::string b64;
  for (char c : text.substr(bodyStart, end - bodyStart))
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') b64 += c;
  // Headers such as Proc-Type mean an encrypted block: not read here.
  if (b64.find(':') != std::string::npos) return nullptr;
  auto der = urlx::Base64StdDecode(b64);
  if (!der) return nullptr;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der->data());
  EVP_PKEY* k = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der->size()));
  ERR_clear_error();
  return k;
}

}  // namespace

PrivateKey PrivateKey::FromPkey(evp_pkey_st* pkey) {
  PrivateKey k;
  if (pkey != nullptr && EVP_PKEY_up_ref(pkey) == 1) k.pkey_ = Own(pkey);
  return k;
}

Result<PrivateKey> PrivateKey::Parse(std::string_view data) {
  EVP_PKEY* k = ReadPem(data);
  if (k == nullptr) k = ReadOpenSsh(data);
  if (k == nullptr) k = ReadFirstBlock(data);
  if (k == nullptr) return Fail("failed to parse private key");
  PrivateKey out;
  out.pkey_ = Own(k);
  return out;
}

bool PrivateKey::IsRSA() const { return pkey_ && EVP_PKEY_get_base_id(pkey_.get()) == EVP_PKEY_RSA; }
bool PrivateKey::IsECDSA() const { return pkey_ && EVP_PKEY_get_base_id(pkey_.get()) == EVP_PKEY_EC; }

Result<std::string> PrivateKey::SignSHA256(std::string_view data) const {
  if (!IsRSA() && !IsECDSA()) return Fail("unsupported private key type");
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) return Fail("failed to sign: out of memory");
  std::string sig;
  size_t len = 0;
  bool ok = EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, pkey_.get()) == 1 &&
            EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()),
                           data.size()) == 1;
  if (ok) {
    sig.resize(len);
    ok = EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                        reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    sig.resize(len);
  }
  EVP_MD_CTX_free(ctx);
  if (!ok) {
    unsigned long code = ERR_get_error();
    char buf[256] = {0};
    ERR_error_string_n(code, buf, sizeof buf);
    ERR_clear_error();
    return Fail("failed to sign: {}", buf);
  }
  return sig;
}

Result<std::string> SignCertChallenge(std::string_view challenge, std::string_view keyBytes) {
  MORVELIN_TRY(key, PrivateKey::Parse(keyBytes));
  if (!key.IsRSA() && !key.IsECDSA()) {
    const char* type = EVP_PKEY_get0_type_name(key.pkey());
    return Fail("unsupported private key type for the certificate challenge: {}", type ? type : "unknown");
  }
  return key.SignSHA256(challenge);
}

}  // namespace morvelin::auth
