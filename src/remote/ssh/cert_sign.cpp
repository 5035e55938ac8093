// Signing and verifying SSH signatures (RFC 4253 rsa-sha2, RFC 5656 ecdsa,
// RFC 8709 ed25519) for OpenSSH certificates; libssh reads certificates but
// does not sign them.
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include "infra/pki_utils/ssh_cert.h"
#include "remote/ssh/keys.h"

namespace morvelin::remote::ssh {
namespace {

using pki_utils::SshBytes;

// A cursor over SSH wire data. String() returns a view into the input without copying, so the
// bytes behind it must outlive the result. A failed read leaves the cursor where it was.
struct Reader {
  std::span<const uint8_t> in;
  Result<std::span<const uint8_t>> String() {
    if (in.size() < 4) return Fail("ssh: short read");
    uint32_t n = (uint32_t(in[0]) << 24) | (uint32_t(in[1]) << 16) | (uint32_t(in[2]) << 8) | in[3];
    // Compared by subtraction so that a huge length cannot wrap: the check above ensures at least
    // 4 bytes, while n + 4 could overflow where size_t has 32 bits.
    if (in.size() - 4 < n) return Fail("ssh: short read");
    // For 00 00 00 02 61 62 63 this returns 61 62 and leaves 63 for the next call.
    auto s = in.subspan(4, n);
    in = in.subspan(4 + n);
    return s;
  }
};

// Writes a four-byte big-endian length and then the bytes, the form that Reader::String takes
// apart.
void PutString(SshBytes& out, std::span<const uint8_t> s) {
  uint32_t n = static_cast<uint32_t>(s.size());
  out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  out.insert(out.end(), s.begin(), s.end());
}

// An mpint from unsigned big-endian bytes.
void PutMpint(SshBytes& out, std::span<const uint8_t> v) {
  // Leading zeros are dropped, then one is put back if the top bit is set, since an mpint is
  // signed and would read as negative. So 00 80 is written as 00 00 00 02 00 80, and zero as a
  // bare length of 0.
  size_t i = 0;
  while (i < v.size() && v[i] == 0) i++;
  SshBytes m;
  if (i < v.size() && (v[i] & 0x80)) m.push_back(0);
  m.insert(m.end(), v.begin() + static_cast<long>(i), v.end());
  PutString(out, m);
}

// Accepts signature format names as well as ECDSA key types, which are their own format. Null
// stands for ed25519 but also for any unknown name, so callers have to tell the two apart
// themselves.
const EVP_MD* HashFor(std::string_view format) {
  if (format == "rsa-sha2-512" || format == pki_utils::kSshEcdsaP521) return EVP_sha512();
  if (format == "rsa-sha2-256" || format == pki_utils::kSshEcdsaP256) return EVP_sha256();
  if (format == pki_utils::kSshEcdsaP384) return EVP_sha384();
  if (format == pki_utils::kSshRsa) return EVP_sha1();
  return nullptr;  // ed25519 hashes internally
}

using PkeyPtr = std::shared_ptr<EVP_PKEY>;

// Rebuilds an OpenSSL key from the fields of an SSH public key, read in wire order. Ed25519
// returns early from its raw bytes; RSA and ECDSA go through a parameter list that is turned into
// a key at the end.
Result<PkeyPtr> PublicPkey(const pki_utils::SshPublicKey& key) {
  Reader r{key.Fields()};
  std::shared_ptr<OSSL_PARAM_BLD> bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  const char* kind = nullptr;
  // The builder only refers to the numbers pushed into it, so they must stay alive until
  // OSSL_PARAM_BLD_to_param has copied them.
  std::vector<std::shared_ptr<BIGNUM>> keep;
  if (key.Type == pki_utils::kSshEd25519) {
    MORVELIN_TRY(pub, r.String());
    EVP_PKEY* p = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub.data(), pub.size());
    if (p == nullptr) return Fail("ssh: invalid ed25519 key");
    return PkeyPtr(p, EVP_PKEY_free);
  }
  if (key.Type == pki_utils::kSshRsa) {
    // The wire order is exponent first, then modulus; swapping the two reads would build a wrong
    // key.
    MORVELIN_TRY(e, r.String());
    MORVELIN_TRY(n, r.String());
    keep.emplace_back(BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr), BN_free);
    keep.emplace_back(BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr), BN_free);
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, keep[0].get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, keep[1].get());
    kind = "RSA";
  } else if (key.Type == pki_utils::kSshEcdsaP256 || key.Type == pki_utils::kSshEcdsaP384 ||
             key.Type == pki_utils::kSshEcdsaP521) {
    MORVELIN_TRY(curve, r.String());
    MORVELIN_TRY(q, r.String());
    std::string_view c(reinterpret_cast<const char*>(curve.data()), curve.size());
    const char* group = c == "nistp256" ? "P-256" : c == "nistp384" ? "P-384" : "P-521";
    OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0);
    // The point is passed on in its encoded form, and importing it in EVP_PKEY_fromdata fails if
    // it does not fit the group.
    OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, q.data(), q.size());
    kind = "EC";
  } else {
    return Fail("ssh: unsupported key type {}", key.Type);
  }
  std::shared_ptr<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(bld.get()), OSSL_PARAM_free);
  std::shared_ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, kind, nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* p = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &p, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return Fail("ssh: invalid {} key", key.Type);
  }
  return PkeyPtr(p, EVP_PKEY_free);
}

}  // namespace

// Signs data and returns the signature in SSH form along with its format name. An RSA key is
// signed as rsa-sha2-512 whatever its key type says; other types use the type itself as the
// format.
Result<pki_utils::SshSignature> Sign(const Signer& signer, std::span<const uint8_t> data) {
  const std::string& type = signer.PublicKey.Type;
  std::string format = type == pki_utils::kSshRsa ? "rsa-sha2-512" : type;
  const EVP_MD* md = HashFor(format);
  // A null digest is right for ed25519 alone, so for another type it means the type is not
  // supported.
  if (md == nullptr && type != pki_utils::kSshEd25519) return Fail("ssh: unsupported key type {}", type);
  std::shared_ptr<EVP_MD_CTX> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  size_t len = 0;
  // The null buffer asks for the size only. The one-shot EVP_DigestSign is needed because ed25519
  // cannot be signed in pieces.
  if (EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, signer.Key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, data.data(), data.size()) != 1) {
    return Fail("ssh: signing failed");
  }
  SshBytes sig(len);
  if (EVP_DigestSign(ctx.get(), sig.data(), &len, data.data(), data.size()) != 1) return Fail("ssh: signing failed");
  // For ECDSA the first call gave an upper bound, and the DER result is often shorter.
  sig.resize(len);
  // OpenSSL returns ECDSA signatures as DER, while SSH wants r and s as two mpints. With P-256, an
  // r of 32 bytes with its top bit set and an s of 32 without give 4 + 33 + 4 + 32 = 73 bytes.
  if (type.starts_with("ecdsa-")) {
    const uint8_t* p = sig.data();
    std::shared_ptr<ECDSA_SIG> es(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size())), ECDSA_SIG_free);
    if (!es) return Fail("ssh: signing failed");
    SshBytes blob;
    for (const BIGNUM* bn : {ECDSA_SIG_get0_r(es.get()), ECDSA_SIG_get0_s(es.get())}) {
      SshBytes v(static_cast<size_t>(BN_num_bytes(bn)));
      BN_bn2bin(bn, v.data());
      PutMpint(blob, v);
    }
    sig = std::move(blob);
  }
  return pki_utils::SshSignature{format, sig};
}

Result<void> VerifySignature(const pki_utils::SshPublicKey& key, std::span<const uint8_t> data,
                             const pki_utils::SshSignature& sig) {
  MORVELIN_TRY(pkey, PublicPkey(key));
  const EVP_MD* md = HashFor(sig.Format);
  // The digest comes from the signature's own format name, so that name must fit the key. An RSA
  // key may come with one of three formats; for other types the format must equal the key type.
  bool formatFits = key.Type == pki_utils::kSshRsa
                        ? (sig.Format == "rsa-sha2-512" || sig.Format == "rsa-sha2-256" || sig.Format == "ssh-rsa")
                        : sig.Format == key.Type;
  if (!formatFits) return Fail("ssh: signature type {} for key type {}", sig.Format, key.Type);
  SshBytes raw = sig.Blob;
  if (key.Type.starts_with("ecdsa-")) {
    // The reverse of the step in Sign: r and s are read as two strings and encoded as DER for
    // OpenSSL. A leading zero in an mpint does not change the number.
    Reader r{sig.Blob};
    MORVELIN_TRY(rb, r.String());
    MORVELIN_TRY(sb, r.String());
    std::shared_ptr<ECDSA_SIG> es(ECDSA_SIG_new(), ECDSA_SIG_free);
    // The ECDSA_SIG takes ownership of both numbers and frees them with itself.
    ECDSA_SIG_set0(es.get(), BN_bin2bn(rb.data(), static_cast<int>(rb.size()), nullptr),
                   BN_bin2bn(sb.data(), static_cast<int>(sb.size()), nullptr));
    // Starting from null makes i2d_ECDSA_SIG allocate the buffer, hence the OPENSSL_free after the
    // copy.
    unsigned char* der = nullptr;
    int n = i2d_ECDSA_SIG(es.get(), &der);
    if (n <= 0) return Fail("ssh: signature did not verify");
    raw.assign(der, der + n);
    OPENSSL_free(der);
  }
  std::shared_ptr<EVP_MD_CTX> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // A mismatch gives 0 and an error may give a negative value, so only exactly 1 counts as
  // verified.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, pkey.get()) != 1 ||
      EVP_DigestVerify(ctx.get(), raw.data(), raw.size(), data.data(), data.size()) != 1) {
    return Fail("ssh: signature did not verify");
  }
  return {};
}

// Checks data against the key that the certificate is about, not against the authority's key in
// SignatureKey.
Result<void> Certificate::Verify(std::span<const uint8_t> data, const pki_utils::SshSignature& sig) const {
  return VerifySignature(Cert.Key, data, sig);
}

// Signs the certificate in place. If the random source fails, nothing has changed; a later failure
// leaves a new nonce and authority key but no signature.
Result<void> Certificate::SignCert(const Signer& authority) {
  SshBytes nonce(32);
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) return Fail("ssh: no random source");
  Cert.Nonce = nonce;
  // The nonce and the authority's key belong to the signed part of an OpenSSH certificate, so both
  // must be set before SignedBytes() is taken. Changing them afterwards would invalidate the
  // signature.
  Cert.SignatureKey = authority.PublicKey;
  Cert.Signature.reset();
  MORVELIN_TRY(bytes, Cert.SignedBytes());
  MORVELIN_TRY(sig, Sign(authority, bytes));
  Cert.Signature = sig;
  return {};
}

}  // namespace morvelin::remote::ssh
