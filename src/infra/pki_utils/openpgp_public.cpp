/*
 * Turns the first packet of an armored OpenPGP key into an OpenSSL public key. Dearmor yields the
 * block type and raw bytes, then ReadArmoredPrimaryPublicKey decodes the packet header and cuts
 * out the packet body for a second Reader. The algorithm number selects which key fields are read,
 * and these go through an OSSL_PARAM builder to FromData. User IDs, signatures and subkeys after
 * the first packet are not read.
 */
#include "infra/pki_utils/openpgp_public.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstdint>
#include <vector>

#include "core/urlx.h"

namespace morvelin::pki_utils {
namespace {

using Bytes = std::vector<uint8_t>;

// The body of the first armored block, base64-decoded, and its type.
Result<std::pair<std::string, std::string>> Dearmor(std::string_view text) {
  // Text before the first marker is skipped.
  constexpr std::string_view kBegin = "-----BEGIN ";
  size_t at = text.find(kBegin);
  if (at == std::string_view::npos) return Fail("openpgp: invalid argument: no armored data found");
  std::string_view rest = text.substr(at + kBegin.size());
  size_t eol = rest.find('\n');
  std::string_view typeLine = rest.substr(0, eol);
  while (!typeLine.empty() && (typeLine.back() == '\r' || typeLine.back() == ' ')) typeLine.remove_suffix(1);
  // The type is what stands between the marker and the five closing dashes: "PGP PUBLIC KEY
  // BLOCK-----" has 25 characters and leaves 20.
  if (!typeLine.ends_with("-----")) return Fail("openpgp: invalid argument: no armored data found");
  std::string type(typeLine.substr(0, typeLine.size() - 5));
  rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
  // Armor headers run up to the first empty line.
  bool inHeaders = true;
  std::string b64;
  while (!rest.empty()) {
    eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    // A line with a colon is a header, as base64 has no colon. The first line without one is
    // already data and must be added, so a block lacking the empty separator line can be read as
    // well.
    if (inHeaders) {
      if (line.empty()) inHeaders = false;
      else if (line.find(':') == std::string_view::npos) {
        inHeaders = false;
        b64 += line;
      }
      continue;
    }
    // The loop also ends when the text runs out, so a missing END line is no error here.
    if (line.starts_with("-----END")) break;
    // The checksum is a base64 value of its own; joined to the body it would spoil the decoding.
    if (line.starts_with("=")) continue;  // CRC-24 checksum line
    b64 += line;
  }
  auto body = urlx::Base64StdDecode(b64);
  if (!body) return Fail("openpgp: invalid data: armor body is not base64");
  return std::make_pair(std::move(type), std::move(*body));
}

// Cursor over bytes it does not own; p and n move together, so n is the count still readable from
// p.
struct Reader {
  const uint8_t* p;
  size_t n;
  // On failure nothing is consumed and *out is not set, so callers must test the result before
  // using the pointer.
  bool Take(size_t k, const uint8_t** out) {
    if (k > n) return false;
    *out = p;
    p += k;
    n -= k;
    return true;
  }
  // An OpenPGP integer is a two-byte bit count followed by the big-endian value. A count of 17
  // bits takes (17 + 7) / 8 = 3 bytes.
  bool Mpi(Bytes* out) {
    const uint8_t* h;
    if (!Take(2, &h)) return false;
    size_t bits = (size_t(h[0]) << 8) | h[1];
    const uint8_t* d;
    if (!Take((bits + 7) / 8, &d)) return false;
    out->assign(d, d + (bits + 7) / 8);
    return true;
  }
};

// Builds a public key from the collected parameters, or returns null if a step fails. The caller
// keeps the builder. The OpenSSL error queue is emptied either way, so a failure leaves no stale
// entry for later calls.
std::shared_ptr<evp_pkey_st> FromData(const char* type, OSSL_PARAM_BLD* bld) {
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
  EVP_PKEY* key = nullptr;
  if (ctx == nullptr || params == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 ||
      EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
    key = nullptr;
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  ERR_clear_error();
  return key != nullptr ? std::shared_ptr<evp_pkey_st>(key, EVP_PKEY_free) : nullptr;
}

// The builder stores the pointer and reads the number when FromData converts it. The BIGNUM
// therefore goes into keep, and the caller frees it after that.
void PushBn(OSSL_PARAM_BLD* bld, const char* name, const Bytes& v, std::vector<BIGNUM*>& keep) {
  BIGNUM* bn = BN_bin2bn(v.data(), static_cast<int>(v.size()), nullptr);
  keep.push_back(bn);
  OSSL_PARAM_BLD_push_BN(bld, name, bn);
}

}  // namespace

Result<OpenPgpPrimaryKey> ReadArmoredPrimaryPublicKey(std::string_view armored) {
  MORVELIN_TRY(block, Dearmor(armored));
  // Private blocks are accepted because a secret-key packet begins with the same fields as the
  // public one; what follows them is left unread.
  if (block.first != "PGP PUBLIC KEY BLOCK" && block.first != "PGP PRIVATE KEY BLOCK")
    return Fail("openpgp: invalid argument: expected public or private key block, got: {}", block.first);
  const std::string& body = block.second;
  Reader r{reinterpret_cast<const uint8_t*>(body.data()), body.size()};
  const uint8_t* h;
  if (!r.Take(1, &h) || (h[0] & 0x80) == 0) return Fail("openpgp: invalid data: tag byte does not have MSB set");
  int tag;
  size_t len;
  // Bit 0x40 marks the new packet format, with the tag in the low six bits. Byte 0xC6 is new
  // format with tag 6; 0x99 is old format with tag 6 and a two-byte length.
  if ((h[0] & 0x40) != 0) {
    tag = h[0] & 0x3f;
    const uint8_t* l;
    if (!r.Take(1, &l)) return Fail("openpgp: invalid data: unexpected EOF");
    if (l[0] < 192) {
      len = l[0];
    } else if (l[0] < 224) {
      const uint8_t* l2;
      if (!r.Take(1, &l2)) return Fail("openpgp: invalid data: unexpected EOF");
      // Two-byte lengths continue where one byte ends: 193 followed by 13 gives 256 + 13 + 192 =
      // 461.
      len = ((size_t(l[0]) - 192) << 8) + l2[0] + 192;
    } else if (l[0] == 255) {
      const uint8_t* l4;
      if (!r.Take(4, &l4)) return Fail("openpgp: invalid data: unexpected EOF");
      len = (size_t(l4[0]) << 24) | (size_t(l4[1]) << 16) | (size_t(l4[2]) << 8) | l4[3];
    } else {
      // First bytes 224 to 254 announce a body sent in chunks, which the single slice taken below
      // cannot represent.
      return Fail("openpgp: invalid data: partial length in key packet");
    }
  } else {
    tag = (h[0] >> 2) & 0x0f;
    int lt = h[0] & 3;
    if (lt == 3) {
      // Old-format length type 3 states no length, so the packet runs to the end of the data.
      len = r.n;
    } else {
      size_t k = lt == 0 ? 1 : lt == 1 ? 2 : 4;
      const uint8_t* l;
      if (!r.Take(k, &l)) return Fail("openpgp: invalid data: unexpected EOF");
      len = 0;
      for (size_t i = 0; i < k; ++i) len = (len << 8) | l[i];
    }
  }
  // Tag 6 is a public key and 5 a secret key. Subkeys have other tags and are refused in first
  // place.
  if (tag != 6 && tag != 5) return Fail("openpgp: invalid data: first packet was not a public/private key");
  if (len > r.n) return Fail("openpgp: invalid data: unexpected EOF");
  // Limiting this reader to len keeps an oversized field from running into the next packet.
  Reader pk{r.p, len};
  const uint8_t* hdr;
  // Version byte, four bytes of creation time, then the algorithm number at index 5.
  if (!pk.Take(6, &hdr)) return Fail("openpgp: invalid data: unexpected EOF");
  if (hdr[0] != 4) return Fail("openpgp: unsupported feature: public key version {}", int(hdr[0]));
  int algo = hdr[5];

  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  std::vector<BIGNUM*> keep;
  OpenPgpPrimaryKey out;
  Bytes a, b, c, d;
  switch (algo) {
    case 1:
    case 2:
    case 3:
      // The integers are read before the first PushBn, so this return leaves no BIGNUM behind in
      // keep.
      if (!pk.Mpi(&a) || !pk.Mpi(&b)) return Fail("openpgp: invalid data: unexpected EOF");
      PushBn(bld.get(), OSSL_PKEY_PARAM_RSA_N, a, keep);
      PushBn(bld.get(), OSSL_PKEY_PARAM_RSA_E, b, keep);
      out.Key = FromData("RSA", bld.get());
      out.GoTypeName = "*rsa.PublicKey";
      break;
    case 17:
      if (!pk.Mpi(&a) || !pk.Mpi(&b) || !pk.Mpi(&c) || !pk.Mpi(&d))
        return Fail("openpgp: invalid data: unexpected EOF");
      PushBn(bld.get(), OSSL_PKEY_PARAM_FFC_P, a, keep);
      PushBn(bld.get(), OSSL_PKEY_PARAM_FFC_Q, b, keep);
      PushBn(bld.get(), OSSL_PKEY_PARAM_FFC_G, c, keep);
      PushBn(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, d, keep);
      out.Key = FromData("DSA", bld.get());
      out.GoTypeName = "*dsa.PublicKey";
      break;
    case 19: {
      const uint8_t* ol;
      const uint8_t* oid;
      // The order matters: ol[0] may be read only after the first Take has succeeded.
      if (!pk.Take(1, &ol) || !pk.Take(ol[0], &oid) || !pk.Mpi(&a))
        return Fail("openpgp: invalid data: unexpected EOF");
      std::string_view o(reinterpret_cast<const char*>(oid), ol[0]);
      const char* group = nullptr;
      if (o == std::string_view("\x2A\x86\x48\xCE\x3D\x03\x01\x07", 8)) group = "P-256";
      // The length is given because this OID contains a zero byte, at which a plain C string would
      // end.
      if (o == std::string_view("\x2B\x81\x04\x00\x22", 5)) group = "P-384";
      if (o == std::string_view("\x2B\x81\x04\x00\x23", 5)) group = "P-521";
      out.GoTypeName = "*ecdsa.PublicKey";
      if (group == nullptr) return Fail("openpgp: unsupported feature: unsupported oid");
      OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0);
      // The integer holds the uncompressed point. For P-256 its leading 0x04 makes 515 bits, thus
      // 65 bytes, which go to OpenSSL unchanged.
      OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, a.data(), a.size());
      out.Key = FromData("EC", bld.get());
      break;
    }
    // For this algorithm and the next, only the type name is filled in and Key stays null.
    case 22:
      out.GoTypeName = "*eddsa.PublicKey";
      break;
    case 18:
      out.GoTypeName = "*ecdh.PublicKey";
      break;
    default:
      return Fail("openpgp: unsupported feature: public key type: {}", algo);
  }
  // Freed before the check below, so success and failure both release them.
  for (BIGNUM* bn : keep) BN_free(bn);
  // A null Key is an error except for the two algorithms that set none.
  if (algo != 22 && algo != 18 && !out.Key) return Fail("openpgp: invalid data: malformed public key");
  return out;
}

}  // namespace morvelin::pki_utils
