#include "infra/pki_utils/ssh_public_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <array>

namespace morvelin::pki_utils {
namespace {

using Bytes = std::vector<uint8_t>;

void PutString(Bytes& out, const uint8_t* p, size_t n) {
  out.push_back(static_cast<uint8_t>(n >> 24));
  out.push_back(static_cast<uint8_t>(n >> 16));
  out.push_back(static_cast<uint8_t>(n >> 8));
  out.push_back(static_cast<uint8_t>(n));
  out.insert(out.end(), p, p + n);
}
void PutString(Bytes& out, std::string_view s) {
  PutString(out, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// RFC 4251 mpint of a non-negative number: no leading zero bytes, one zero
// byte added when the top bit is set; zero is empty.
bool PutMpint(Bytes& out, const EVP_PKEY* key, const char* param) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, param, &bn) != 1) return false;
  Bytes mag(static_cast<size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, mag.data());
  BN_free(bn);
  if (!mag.empty() && (mag[0] & 0x80) != 0) mag.insert(mag.begin(), 0);
  PutString(out, mag.data(), mag.size());
  return true;
}

}  // namespace

Result<std::pair<std::string, Bytes>> MarshalSshPublicKey(const evp_pkey_st* key) {
  if (key == nullptr) return Fail("ssh: unsupported key type <nil>");
  Bytes blob;
  bool ok = true;
  std::string name;
  switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
      name = "ssh-rsa";
      PutString(blob, name);
      ok = PutMpint(blob, key, OSSL_PKEY_PARAM_RSA_E) && PutMpint(blob, key, OSSL_PKEY_PARAM_RSA_N);
      break;
    case EVP_PKEY_DSA:
      name = "ssh-dss";
      PutString(blob, name);
      ok = PutMpint(blob, key, OSSL_PKEY_PARAM_FFC_P) && PutMpint(blob, key, OSSL_PKEY_PARAM_FFC_Q) &&
           PutMpint(blob, key, OSSL_PKEY_PARAM_FFC_G) && PutMpint(blob, key, OSSL_PKEY_PARAM_PUB_KEY);
      break;
    case EVP_PKEY_EC: {
      char group[64] = {0};
      size_t len = 0;
      if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &len) != 1) {
        ok = false;
        break;
      }
      std::string_view g(group, len);
      std::string curve;
      if (g == "prime256v1" || g == "P-256") curve = "nistp256";
      if (g == "secp384r1" || g == "P-384") curve = "nistp384";
      if (g == "secp521r1" || g == "P-521") curve = "nistp521";
      if (curve.empty()) return Fail("ssh: only P-256, P-384 and P-521 EC keys are supported");
      name = "ecdsa-sha2-" + curve;
      PutString(blob, name);
      PutString(blob, curve);
      Bytes point(160);
      size_t plen = 0;
      if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(), point.size(),
                                          &plen) != 1) {
        ok = false;
        break;
      }
      PutString(blob, point.data(), plen);
      break;
    }
    case EVP_PKEY_ED25519: {
      name = "ssh-ed25519";
      PutString(blob, name);
      std::array<uint8_t, 32> raw{};
      size_t len = raw.size();
      ok = EVP_PKEY_get_raw_public_key(key, raw.data(), &len) == 1 && len == raw.size();
      PutString(blob, raw.data(), raw.size());
      break;
    }
    case EVP_PKEY_X25519:
      return Fail("ssh: unsupported key type *ecdh.PublicKey");
    default:
      return Fail("ssh: unsupported key type {}", OBJ_nid2sn(EVP_PKEY_get_base_id(key)));
  }
  ERR_clear_error();
  if (!ok) return Fail("ssh: unsupported key type");
  return std::make_pair(std::move(name), std::move(blob));
}

}  // namespace morvelin::pki_utils
