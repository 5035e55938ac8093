/*
 * Turns a key set document into OpenSSL public keys, takes a compact JWS apart, and checks the one
 * against the other. RSA and EC keys each have a builder that decodes the members and passes
 * OpenSSL parameters to a shared import step. A token is split and decoded without a signature
 * check; only VerifyWithKeys joins its parts with the parsed keys. Nothing is kept between calls,
 * and failures come back as Result errors.
 */
#include "identity_checks/oauth2/jwks.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::authentication::oauth2 {
namespace {

using Bld = std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)>;
using Params = std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)>;
using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// Tries the unpadded form first, then the padded one, so both "AQAB" and "AQ==" are read. An empty
// value fails as well, so the builders get at least one byte.
Result<std::string> Member(const nlohmann::json& k, const char* name) {
  auto it = k.find(name);
  if (it == k.end() || !it->is_string()) return Fail("json web key lacks \"{}\"", name);
  auto v = urlx::Base64RawURLDecode(it->get<std::string>());
  if (!v) v = urlx::Base64URLDecode(it->get<std::string>());
  if (!v || v->empty()) return Fail("json web key member \"{}\" is not base64url", name);
  return std::move(*v);
}

// bld stays the caller's. The parameters and the context are freed on return, while the imported
// key passes to the shared_ptr that jwt::Key receives.
Result<jwt::Key> FromParams(const char* type, OSSL_PARAM_BLD* bld) {
  Params params(OSSL_PARAM_BLD_to_param(bld), &OSSL_PARAM_free);
  Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr), &EVP_PKEY_CTX_free);
  EVP_PKEY* pkey = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &pkey, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
    return Fail("json web key is not a valid {} public key", type);
  return jwt::Key::FromPkey(std::shared_ptr<EVP_PKEY>(pkey, &EVP_PKEY_free), false);
}

Result<jwt::Key> RsaKey(const nlohmann::json& k) {
  MORVELIN_TRY(n, Member(k, "n"));
  MORVELIN_TRY(e, Member(k, "e"));
  // The bytes are big-endian: an "e" of "AQAB" decodes to 01 00 01, which is 65537. The builder
  // keeps pointers to both numbers until FromParams converts them, so they must outlive that call.
  Bn bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(n.data()), static_cast<int>(n.size()), nullptr), &BN_free);
  Bn be(BN_bin2bn(reinterpret_cast<const unsigned char*>(e.data()), static_cast<int>(e.size()), nullptr), &BN_free);
  Bld bld(OSSL_PARAM_BLD_new(), &OSSL_PARAM_BLD_free);
  if (!bn || !be || !bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, be.get()))
    return Fail("json web key is not a valid RSA public key");
  return FromParams("RSA", bld.get());
}

Result<jwt::Key> EcKey(const nlohmann::json& k) {
  std::string crv = k.value("crv", "");
  const char* group = crv == "P-256" ? "prime256v1" : crv == "P-384" ? "secp384r1" : crv == "P-521" ? "secp521r1" : nullptr;
  // P-521 needs 66 bytes, since 65 hold only 520 bits. An unknown curve gets 66 too, but the next
  // line refuses it.
  size_t size = crv == "P-256" ? 32 : crv == "P-384" ? 48 : 66;
  if (!group) return Fail("unsupported elliptic curve '{}'", crv);
  MORVELIN_TRY(x, Member(k, "x"));
  MORVELIN_TRY(y, Member(k, "y"));
  // Some issuers drop leading zero bytes; the point itself is checked below.
  if (x.size() > size || y.size() > size) return Fail("invalid EC key, wrong length for coordinates");
  // Padding must follow the length check, because the unsigned subtraction would wrap on a longer
  // value. A 31-byte x on P-256 gains one zero in front.
  x.insert(0, size - x.size(), '\0');
  y.insert(0, size - y.size(), '\0');
  // 0x04 marks an uncompressed point, followed by both coordinates at full width: 65 bytes for
  // P-256.
  std::string point = "\x04" + x + y;
  Bld bld(OSSL_PARAM_BLD_new(), &OSSL_PARAM_BLD_free);
  if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
    return Fail("json web key is not a valid EC public key");
  return FromParams("EC", bld.get());
}

}  // namespace

Result<std::vector<JSONWebKey>> ParseJSONWebKeySet(std::string_view doc) {
  MORVELIN_TRY_VOID(json::Validate(doc));
  std::vector<JSONWebKey> out;
  try {
    auto j = nlohmann::json::parse(doc);
    if (!j.is_object()) return Fail("json: cannot unmarshal {} into Go value of type jose.JSONWebKeySet",
                                    j.is_array() ? "array" : j.is_string() ? "string" : "number");
    auto keys = j.find("keys");
    // A missing or null list is an empty set, not an error; VerifyWithKeys then fails for any
    // token.
    if (keys == j.end() || keys->is_null()) return out;
    if (!keys->is_array()) return Fail("json web key set: \"keys\" is not a list");
    for (const auto& k : *keys) {
      if (!k.is_object()) return Fail("json web key set: a key is not an object");
      std::string kty = k.value("kty", "");
      JSONWebKey key;
      key.KeyID = k.value("kid", "");
      key.Algorithm = k.value("alg", "");
      if (kty == "RSA") {
        MORVELIN_TRY(rsa, RsaKey(k));
        key.Key = std::move(rsa);
      } else if (kty == "EC") {
        MORVELIN_TRY(ec, EcKey(k));
        key.Key = std::move(ec);
      } else {
        return Fail("unknown json web key type '{}'", kty);
      }
      out.push_back(std::move(key));
    }
  } catch (const std::exception& e) {
    // Type errors thrown by value() land here too, for example a "kid" of 7 or a "crv" that is not
    // a string.
    return Fail("json web key set: {}", e.what());
  }
  return out;
}

Result<Jws> ParseJws(std::string_view token) {
  auto malformed = [](std::string_view why) { return Fail("oidc: malformed jwt: {}", why); };
  auto segs = jwt::SplitToken(token);
  if (!segs) return malformed(segs.error().Message());
  auto header = jwt::DecodeSegment(segs->header);
  if (!header) return malformed(header.error().Message());
  Jws out;
  try {
    auto h = nlohmann::json::parse(*header);
    if (!h.is_object()) return malformed("the header is not a JSON object");
    // A missing or non-string "alg" or "kid" leaves the field empty. For kid that means every key
    // is tried.
    if (auto a = h.find("alg"); a != h.end() && a->is_string()) out.alg = a->get<std::string>();
    if (auto k = h.find("kid"); k != h.end() && k->is_string()) out.kid = k->get<std::string>();
  } catch (const std::exception&) {
    return malformed("the header is not JSON");
  }
  auto payload = jwt::DecodeSegment(segs->claims);
  if (!payload) return malformed(payload.error().Message());
  auto sig = jwt::DecodeSegment(segs->signature);
  if (!sig) return malformed(sig.error().Message());
  out.payload = std::move(*payload);
  out.signature = std::move(*sig);
  // The signature covers the encoded text as received, so this is cut from the token and not
  // rebuilt: "aaa.bbb.ccc" gives "aaa.bbb".
  out.signingInput = std::string(token.substr(0, token.rfind('.')));
  return out;
}

Result<std::string> VerifyWithKeys(const Jws& jws, const std::vector<JSONWebKey>& keys) {
  const jwt::SigningMethod* m = jwt::GetSigningMethod(jws.alg);
  if (m != nullptr) {
    for (const auto& k : keys) {
      // When the token names a key id, a key without one is skipped as well. Keys that share an id
      // are tried in turn.
      if (!jws.kid.empty() && k.KeyID != jws.kid) continue;
      if (m->Verify(jws.signingInput, jws.signature, k.Key)) return jws.payload;
    }
  }
  return Fail("failed to verify id token signature");
}

}  // namespace morvelin::authentication::oauth2
