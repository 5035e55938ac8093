// Test helpers for the classic-key operations: real key material made with
// the product's generators, a fetcher that serves it and records what was
// asked, and OpenSSL checks that do not go through the code under test.
#pragma once

#include <optional>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "infra/crypto_ex/bytes.h"
#include "sdk/internal/classic_key_crypto.h"
#include "sdk/internal/classic_key_material.h"

namespace morvelin::sdk::internal::cktest {

using crypto_ex::Bytes;
using crypto_ex::ByteView;

struct Material {
  Bytes priv;  // stored form
  Bytes spki;  // SubjectPublicKeyInfo DER (empty for AES)
};

// Fresh material of a type, cached per type for the test binary's run.
inline const Material& KeyOf(const std::string& type) {
  static std::map<std::string, Material> made;
  auto it = made.find(type);
  if (it != made.end()) return it->second;
  auto g = generateKeyBase64ByType(types::ClassicKeyType(type));
  EXPECT_TRUE(g) << type << ": " << (g ? "" : g.error().Message());
  Material m;
  m.priv = crypto_ex::Base64Decode(g->ValueBase64).value();
  if (!g->PublicKeyBase64.empty()) m.spki = crypto_ex::Base64Decode(g->PublicKeyBase64).value();
  return made.emplace(type, std::move(m)).first->second;
}

inline types::GetClassicKeyValueOutput ValueOf(const std::string& type) {
  types::GetClassicKeyValueOutput v;
  v.KeyType = types::ClassicKeyType(type);
  v.Value = KeyOf(type).priv;
  return v;
}

// An action on the key `name` at `version`, with input data when given.
inline types::ClassicKeyActionsInput Action(std::string name, int32_t version,
                                            std::optional<std::string> data = std::nullopt) {
  types::ClassicKeyActionsInput in;
  in.ItemName = std::move(name);
  in.Version = version;
  if (data) in.InputData = crypto_ex::ToBytes(*data);
  return in;
}

// The error text, or "<ok>".
template <class T>
std::string Msg(const Result<T>& r) {
  return r ? "<ok>" : r.error().Message();
}

// Serves one key value (or an error) and records every request.
class FakeFetcher : public ClassicKeyFetcher {
 public:
  explicit FakeFetcher(types::GetClassicKeyValueOutput v) : value_(std::move(v)) {}
  Result<types::GetClassicKeyValueOutput> GetClassicKeyValueWithCache(
      const types::GetClassicKeyValueInput& in) override {
    asked.push_back(in);
    if (err) return Fail(*err);
    return value_;
  }
  std::vector<types::GetClassicKeyValueInput> asked;
  std::optional<Error> err;

 private:
  types::GetClassicKeyValueOutput value_;
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

inline PkeyPtr PublicPkey(const Material& m) {
  const unsigned char* p = m.spki.data();
  return PkeyPtr(d2i_PUBKEY(nullptr, &p, static_cast<long>(m.spki.size())), EVP_PKEY_free);
}
inline PkeyPtr PrivatePkey(const Material& m) {
  const unsigned char* p = m.priv.data();
  return PkeyPtr(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(m.priv.size())), EVP_PKEY_free);
}

// padding: 0 for the key's default, else RSA_PKCS1_PADDING / RSA_PKCS1_PSS_PADDING.
inline bool OpenSslVerify(EVP_PKEY* key, const EVP_MD* md, ByteView data, ByteView sig, int padding = 0) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_PKEY_CTX* pctx = nullptr;
  if (EVP_DigestVerifyInit(ctx.get(), &pctx, md, nullptr, key) != 1) return false;
  if (padding != 0) EVP_PKEY_CTX_set_rsa_padding(pctx, padding);
  if (padding == RSA_PKCS1_PSS_PADDING) EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_AUTO);
  return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), data.data(), data.size()) == 1;
}

inline Bytes OpenSslSign(EVP_PKEY* key, const EVP_MD* md, ByteView data, int padding = 0, int saltLen = 0) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_PKEY_CTX* pctx = nullptr;
  EXPECT_EQ(EVP_DigestSignInit(ctx.get(), &pctx, md, nullptr, key), 1);
  if (padding != 0) EVP_PKEY_CTX_set_rsa_padding(pctx, padding);
  if (padding == RSA_PKCS1_PSS_PADDING) EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, saltLen);
  size_t len = 0;
  EVP_DigestSign(ctx.get(), nullptr, &len, data.data(), data.size());
  Bytes sig(len);
  EXPECT_EQ(EVP_DigestSign(ctx.get(), sig.data(), &len, data.data(), data.size()), 1);
  sig.resize(len);
  return sig;
}

inline Bytes CertDer(X509* x) {
  int len = i2d_X509(x, nullptr);
  Bytes der(static_cast<size_t>(len));
  unsigned char* p = der.data();
  i2d_X509(x, &p);
  return der;
}

// A certificate for `subject` signed by `issuerKey` (self-signed when the
// issuer certificate is null), valid from an hour ago for a day. `ext`
// entries are OpenSSL configuration lines such as {NID_basic_constraints,
// "critical,CA:TRUE"}.
inline Bytes MakeCert(EVP_PKEY* subject, EVP_PKEY* issuerKey, X509* issuer, const std::string& cn,
                      const std::vector<std::pair<int, std::string>>& ext) {
  std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
  X509_set_version(x.get(), X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 7);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(x.get(), issuer != nullptr ? X509_get_subject_name(issuer) : X509_get_subject_name(x.get()));
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 86400);
  X509_set_pubkey(x.get(), subject);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : x.get(), x.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : ext) {
    X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    EXPECT_NE(e, nullptr) << value;
    X509_add_ext(x.get(), e, -1);
    X509_EXTENSION_free(e);
  }
  EXPECT_GT(X509_sign(x.get(), issuerKey, EVP_sha256()), 0);
  return CertDer(x.get());
}

inline std::unique_ptr<X509, decltype(&X509_free)> ParseCert(ByteView der) {
  const unsigned char* p = der.data();
  return {d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free};
}

}  // namespace morvelin::sdk::internal::cktest
