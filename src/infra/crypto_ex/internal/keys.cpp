/*
 * Converts keys between PEM, DER or OpenSSH encodings and OpenSSL key objects. Reading starts by
 * decoding the first PEM block; its type then selects a DER parser or the OpenSSH reader, after
 * decryption where a passphrase applies. Key objects end up in a Pkey that frees them, whether
 * parsed or built from raw numbers. OpenSSL's error queue is state shared by all of this code, so
 * it is emptied on failed parses and before decryption, lest an old error be reported as the cause
 * of a new one. Several buffers that held private key bytes are wiped before they are released.
 */
#include "infra/crypto_ex/internal/keys.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/proverr.h>
#include <openssl/x509.h>

#include <cstring>

#include "infra/crypto_ex/internal/openssh_cipher.h"

namespace morvelin::crypto_ex::internal {
namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// The explicit length 15 keeps the closing NUL, which is part of the magic: 14 characters and one
// zero byte. Without it the view would stop at the NUL.
constexpr std::string_view kOpenSshMagic("openssh-key-v1\0", 15);

// Reads the whole DER input or nothing: trailing bytes are refused.
template <class F>
Pkey ParseWhole(ByteView der, F parse) {
  // The d2i functions move p past what they consumed, so p equals the end of the input only when
  // nothing trails the key.
  const unsigned char* p = der.data();
  EVP_PKEY* k = parse(&p, static_cast<long>(der.size()));
  if (k == nullptr) {
    ERR_clear_error();
    return nullptr;
  }
  if (p != der.data() + der.size()) {
    // The key itself parsed, so it has to be freed here before the input is refused.
    EVP_PKEY_free(k);
    return nullptr;
  }
  return AdoptPkey(k);
}

// One key of an OpenSSH private section, after its check words.
Result<Pkey> ParseOpenSshKey(SshWireReader& priv) {
  std::string type(AsString(priv.String()));
  if (type == "ssh-rsa") {
    // The fields must be read in file order: n, e, d, iqmp, p, q. A failed read leaves ok false
    // for good, so one check after the last field covers them all.
    BigInt n = priv.MpInt(), e = priv.MpInt(), d = priv.MpInt();
    priv.MpInt();  // iqmp, recomputed
    BigInt p = priv.MpInt(), q = priv.MpInt();
    if (!priv.ok) return Fail("ssh: malformed OpenSSH key");
    return RsaFromNumbers(n, e, &d, {p, q});
  }
  if (type.starts_with("ecdsa-sha2-")) {
    std::string curve(AsString(priv.String()));
    ByteView point = priv.String();
    BigInt d = priv.MpInt();
    if (!priv.ok) return Fail("ssh: malformed OpenSSH key");
    // Maps the SSH curve name to the name EcFromPrivateScalar accepts, which maps it once more to
    // OpenSSL's own.
    std::string name = curve == "nistp256"   ? "P-256"
                       : curve == "nistp384" ? "P-384"
                       : curve == "nistp521" ? "P-521"
                                             : "";
    if (name.empty()) return Fail("ssh: unsupported curve {}", curve);
    return EcFromPrivateScalar(name, d, point);
  }
  if (type == "ssh-ed25519") {
    priv.String();  // public
    // These 64 bytes are the 32-byte seed followed by the public key. OpenSSL takes just the seed
    // and computes the public half itself.
    ByteView sk = priv.String();
    if (!priv.ok || sk.size() != 64) return Fail("ssh: malformed OpenSSH key");
    EVP_PKEY* k = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, sk.data(), 32);
    if (k == nullptr) return Fail("ssh: malformed OpenSSH key");
    return AdoptPkey(k);
  }
  return Fail("ssh: unhandled key type");
}

// The private section of an OpenSSH key file, decrypted with the passphrase
// when the file is encrypted; `encrypted` tells which.
Result<Bytes> OpenSshPrivateSection(ByteView data, const std::string_view* passphrase, bool* encrypted) {
  // The size test must come first, since taking the first 15 bytes of a shorter view is undefined.
  if (data.size() < kOpenSshMagic.size() || AsString(data.first(kOpenSshMagic.size())) != kOpenSshMagic)
    return Fail("ssh: invalid openssh private key format");
  SshWireReader r{data.subspan(kOpenSshMagic.size())};
  std::string cipher(AsString(r.String()));
  std::string kdf(AsString(r.String()));
  ByteView kdfOptions = r.String();
  uint32_t nkeys = r.U32();
  if (!r.ok) return Fail("ssh: invalid openssh private key format");
  *encrypted = cipher != "none" || kdf != "none";
  // The flag is already set here, and ParseOpenSsh later uses it to choose between its two
  // check-word errors.
  if (*encrypted && passphrase == nullptr) return Fail("ssh: this private key is passphrase protected");
  if (nkeys != 1) return Fail("ssh: multi-key files are not supported");
  r.String();  // public key
  ByteView section = r.String();
  if (!r.ok) return Fail("ssh: invalid openssh private key format");
  if (!*encrypted) return ToBytes(section);
  // Encrypted with no key derivation, or derived keys with no cipher.
  if (cipher == "none" || kdf == "none") return Fail("ssh: invalid openssh private key format");
  // r.in now holds whatever follows the private section in the file, and is handed on with it.
  return DecryptOpenSshPrivateSection(cipher, kdf, kdfOptions, section, r.in, *passphrase);
}

Result<Pkey> ParseOpenSsh(ByteView data, const std::string_view* passphrase) {
  bool encrypted = false;
  MORVELIN_TRY(section, OpenSshPrivateSection(data, passphrase, &encrypted));
  // The destructor wipes the section on every way out, including the early returns below. It is
  // declared after section, so it runs while those bytes still exist; priv only views them.
  struct Erase {
    Bytes& b;
    ~Erase() { OPENSSL_cleanse(b.data(), b.size()); }
  } erase{section};
  SshWireReader priv{section};
  uint32_t c1 = priv.U32(), c2 = priv.U32();
  // The two words are equal in a well-formed section. After decryption with a wrong passphrase
  // they are practically random and match about once in 2^32 tries, so a mismatch means a bad
  // passphrase if the file was encrypted and a damaged file if not.
  if (!priv.ok || c1 != c2) {
    if (encrypted) return Fail(kIncorrectPassphrase);
    return Fail("ssh: malformed OpenSSH key");
  }
  MORVELIN_TRY(key, ParseOpenSshKey(priv));
  priv.String();  // comment
  if (!priv.ok) return Fail("ssh: malformed OpenSSH key");
  // Padding to the cipher's block size: 1, 2, 3, ...
  for (size_t i = 0; i < priv.in.size(); i++) {
    // Three bytes left over must be 1, 2, 3; none left over is accepted too.
    if (priv.in[i] != static_cast<uint8_t>(i + 1)) return Fail("ssh: padding not as expected");
  }
  return key;
}

}  // namespace

// Takes over the caller's reference: the deleter frees the key, so the caller must not free p
// afterwards.
Pkey AdoptPkey(evp_pkey_st* p) {
  return Pkey(p, [](EVP_PKEY* k) { EVP_PKEY_free(k); });
}

std::string LastOpenSslError(std::string_view fallback) {
  // ERR_get_error takes the oldest entry, usually the root cause; the rest are dropped so that
  // they cannot show up in a later message.
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return std::string(fallback);
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

std::optional<PemBlock> DecodeFirstPem(ByteView in) {
  // The BIO reads straight from the caller's bytes without a copy, so in must stay alive while bio
  // is used.
  BioPtr bio(BIO_new_mem_buf(in.data(), static_cast<int>(in.size())));
  char *name = nullptr, *header = nullptr;
  unsigned char* data = nullptr;
  long len = 0;
  if (!bio || PEM_read_bio(bio.get(), &name, &header, &data, &len) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  // Copies all three parts out before OpenSSL's buffers are freed. The data may be a private key
  // in the clear, hence the clearing free below.
  PemBlock b{name, header ? header : "", Bytes(data, data + len)};
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_clear_free(data, static_cast<size_t>(len));
  return b;
}

std::string EncodePem(std::string_view type, ByteView der) {
  std::string t(type);
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio(bio.get(), t.c_str(), "", der.data(), static_cast<long>(der.size()));
  char* p = nullptr;
  long n = BIO_get_mem_data(bio.get(), &p);
  // p points into memory the BIO owns, so the text is copied out before bio is destroyed.
  return std::string(p, static_cast<size_t>(n));
}

Pkey ParsePkcs8(ByteView der) {
  const unsigned char* p = der.data();
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
  // p is compared only if the structure parsed. Bytes after it are refused as in ParseWhole, and
  // freeing a null info does nothing.
  if (info == nullptr || p != der.data() + der.size()) {
    PKCS8_PRIV_KEY_INFO_free(info);
    ERR_clear_error();
    return nullptr;
  }
  EVP_PKEY* k = EVP_PKCS82PKEY(info);
  // The new key does not depend on info, so info is freed at once, whether or not the conversion
  // worked.
  PKCS8_PRIV_KEY_INFO_free(info);
  if (k == nullptr) {
    ERR_clear_error();
    return nullptr;
  }
  return AdoptPkey(k);
}

Pkey ParsePkcs1PrivateRsa(ByteView der) {
  return ParseWhole(
      der, [](const unsigned char** p, long n) { return d2i_PrivateKey(EVP_PKEY_RSA, nullptr, p, n); });
}
Pkey ParseSec1Ec(ByteView der) {
  return ParseWhole(
      der, [](const unsigned char** p, long n) { return d2i_PrivateKey(EVP_PKEY_EC, nullptr, p, n); });
}
Pkey ParseSpki(ByteView der) {
  return ParseWhole(der, [](const unsigned char** p, long n) { return d2i_PUBKEY(nullptr, p, n); });
}

Result<Pkey> ParseSshPrivateKey(ByteView pemText) {
  auto block = DecodeFirstPem(pemText);
  if (!block) return Fail("ssh: no key found");
  // Matches the legacy "Proc-Type: 4,ENCRYPTED" header. An OpenSSH file states its encryption
  // inside the block instead, so OpenSshPrivateSection makes that check, with a null passphrase
  // here.
  if (block->Headers.find("ENCRYPTED") != std::string::npos)
    return Fail("ssh: this private key is passphrase protected");
  Pkey k;
  if (block->Type == "RSA PRIVATE KEY") {
    k = ParsePkcs1PrivateRsa(block->Der);
  } else if (block->Type == "PRIVATE KEY") {
    k = ParsePkcs8(block->Der);
  } else if (block->Type == "EC PRIVATE KEY") {
    k = ParseSec1Ec(block->Der);
  } else if (block->Type == "OPENSSH PRIVATE KEY") {
    return ParseOpenSsh(block->Der, nullptr);
  } else {
    return Fail("ssh: unsupported key type \"{}\"", block->Type);
  }
  if (!k) return Fail("ssh: failed to parse {}", block->Type);
  return k;
}

namespace {

// The error of a failed OpenSSL read of a key: a wrong passphrase when a
// decryption failed its padding check, somewhere in the queue of errors.
Error KeyReadError() {
  // Peeking leaves the oldest error in the queue; the loop then drains everything while looking
  // for a bad decrypt, and this saved code supplies the message if there was none.
  unsigned long first = ERR_peek_error();
  bool badDecrypt = false;
  for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) {
    badDecrypt |= (ERR_GET_LIB(e) == ERR_LIB_PROV && ERR_GET_REASON(e) == PROV_R_BAD_DECRYPT) ||
                  (ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_BAD_DECRYPT);
  }
  if (badDecrypt) return Error(std::string(kIncorrectPassphrase));
  if (first == 0) return Error("ssh: cannot decode encrypted private keys");
  char buf[256];
  ERR_error_string_n(first, buf, sizeof buf);
  return Error(fmt::format("ssh: {}", buf));
}

// Whether the bytes are one whole DER SEQUENCE.
bool IsOneDerSequence(ByteView der) {
  const unsigned char* p = der.data();
  long length = 0;
  int tag = 0, cls = 0;
  int form = ASN1_get_object(&p, &length, &tag, &cls, static_cast<long>(der.size()));
  ERR_clear_error();
  // Comparing form for equality also rejects the error bit and the indefinite-length bit that
  // ASN1_get_object may add. p now stands at the contents: for 30 03 02 01 05 it is 2 bytes in and
  // length is 3, which ends exactly at byte 5.
  return form == V_ASN1_CONSTRUCTED && tag == V_ASN1_SEQUENCE && cls == V_ASN1_UNIVERSAL &&
         p + length == der.data() + der.size();
}

// The clear bytes of an encrypted PEM block: a PKCS #8 "ENCRYPTED PRIVATE
// KEY" or a block with the legacy "Proc-Type: 4,ENCRYPTED" header.
Result<Bytes> DecryptPemBlock(const PemBlock& block, std::string& pass) {
  // KeyReadError scans the whole queue, so a leftover decrypt error would be taken for a wrong
  // passphrase.
  ERR_clear_error();
  if (block.Type == "ENCRYPTED PRIVATE KEY") {
    const unsigned char* p = block.Der.data();
    std::unique_ptr<X509_SIG, void (*)(X509_SIG*)> sig(
        d2i_X509_SIG(nullptr, &p, static_cast<long>(block.Der.size())), X509_SIG_free);
    if (!sig) return Fail(KeyReadError());
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* data = nullptr;
    X509_SIG_get0(sig.get(), &algorithm, &data);
    unsigned char* out = nullptr;
    int n = 0;
    // The final 0 selects decryption. OpenSSL allocates out, which is copied and then freed with
    // its contents cleared.
    if (PKCS12_pbe_crypt(algorithm, pass.c_str(), static_cast<int>(pass.size()), data->data, data->length,
                         &out, &n, 0) == nullptr)
      return Fail(KeyReadError());
    Bytes clear(out, out + n);
    OPENSSL_clear_free(out, static_cast<size_t>(n));
    return clear;
  }
  // OpenSSL takes the headers as a mutable char pointer, so it works on a copy and the const block
  // stays as it was.
  std::string headers = block.Headers;
  EVP_CIPHER_INFO cipher;
  if (PEM_get_EVP_CIPHER_INFO(headers.data(), &cipher) != 1) return Fail(KeyReadError());
  Bytes clear = block.Der;
  long n = static_cast<long>(clear.size());
  // Decrypts in place and lowers n by the padding: 128 bytes with 7 of padding leave n at 121.
  // With no callback, the last argument is read as a NUL-terminated passphrase.
  if (PEM_do_header(&cipher, clear.data(), &n, nullptr, pass.data()) != 1) {
    OPENSSL_cleanse(clear.data(), clear.size());
    return Fail(KeyReadError());
  }
  // resize does not erase what it cuts off, so the tail is wiped while it is still within the
  // vector.
  OPENSSL_cleanse(clear.data() + n, clear.size() - static_cast<size_t>(n));
  clear.resize(static_cast<size_t>(n));
  return clear;
}

}  // namespace

Result<Pkey> ParseSshPrivateKeyWithPassphrase(ByteView pemText, std::string_view passphrase) {
  auto block = DecodeFirstPem(pemText);
  if (!block) return Fail("ssh: no key found");
  if (block->Type == "OPENSSH PRIVATE KEY") return ParseOpenSsh(block->Der, &passphrase);
  std::string pass(passphrase);
  if (block->Type != "ENCRYPTED PRIVATE KEY" && block->Headers.find("ENCRYPTED") == std::string::npos) {
    BioPtr bio(BIO_new_mem_buf(pemText.data(), static_cast<int>(pemText.size())));
    ERR_clear_error();
    // A block that is not encrypted needs no passphrase. Passing one anyway keeps OpenSSL's
    // default callback from prompting on the terminal.
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, pass.data());
    OPENSSL_cleanse(pass.data(), pass.size());
    if (key == nullptr) return Fail(KeyReadError());
    return AdoptPkey(key);
  }
  auto clear = DecryptPemBlock(*block, pass);
  // Wiped before the result is looked at, so the failure return is covered as well.
  OPENSSL_cleanse(pass.data(), pass.size());
  if (!clear) return Fail(clear.error());
  // The shape test and the parse both need the clear bytes, so they run before the wipe; the
  // errors are chosen afterwards from der and key.
  bool der = IsOneDerSequence(*clear);
  auto anyKey = [](const unsigned char** p, long n) { return d2i_AutoPrivateKey(nullptr, p, n); };
  Pkey key;
  // A PKCS #8 block decrypts to one known structure. A legacy block may hold an RSA, EC or other
  // key, so OpenSSL works out the type from the DER.
  if (der) key = block->Type == "ENCRYPTED PRIVATE KEY" ? ParsePkcs8(*clear) : ParseWhole(*clear, anyKey);
  OPENSSL_cleanse(clear->data(), clear->size());
  // The padding is all these forms check: a wrong passphrase passes it
  // about once in 256 tries, and what it decrypts to is then not even one
  // DER sequence, which any key in the clear is.
  if (!der) return Fail(kIncorrectPassphrase);
  if (!key) return Fail("ssh: failed to parse {}", block->Type);
  return key;
}

// Reads four bytes, highest first: 00 00 01 00 gives 256. With fewer left it returns 0, clears ok
// and consumes nothing; no read here sets ok back to true.
uint32_t SshWireReader::U32() {
  if (in.size() < 4) return ok = false, 0;
  uint32_t v = static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 |
               static_cast<uint32_t>(in[2]) << 8 | in[3];
  in = in.subspan(4);
  return v;
}

// Returns a view into the input, not a copy, so the underlying buffer must outlive it. A length
// beyond the remaining bytes clears ok and yields an empty view, as does any call after a failure.
ByteView SshWireReader::String() {
  uint32_t n = U32();
  if (!ok || in.size() < n) return ok = false, ByteView{};
  ByteView s = in.first(n);
  in = in.subspan(n);
  return s;
}

void PutSshU32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutSshString(Bytes& out, ByteView s) {
  // "ssh-ed25519" becomes 00 00 00 0b and its 11 bytes, the form SshWireReader::String reads back.
  PutSshU32(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

Result<std::string> EncodeOpenSshEd25519(evp_pkey_st* key, ByteView publicBlob) {
  uint8_t raw[64];  // the seed, then the public key
  size_t privLen = 32, pubLen = 32;
  if (EVP_PKEY_get_raw_private_key(key, raw, &privLen) != 1 ||
      EVP_PKEY_get_raw_public_key(key, raw + 32, &pubLen) != 1 || privLen != 32 || pubLen != 32) {
    OPENSSL_cleanse(raw, sizeof raw);
    return Fail(SslError("ssh: not an ed25519 private key"));
  }
  Bytes priv;
  PutSshU32(priv, 0x6d76656c);  // the two check words: any equal pair
  PutSshU32(priv, 0x6d76656c);
  PutSshString(priv, AsBytes("ssh-ed25519"));
  PutSshString(priv, ByteView(raw + 32, 32));
  // Seed and public key go out as one 64-byte string, the length ParseOpenSshKey insists on.
  PutSshString(priv, raw);
  OPENSSL_cleanse(raw, sizeof raw);
  PutSshString(priv, {});  // comment
  // Unencrypted files are padded too, to 8 bytes. The fields above take 8 + 15 + 36 + 68 + 4 = 131
  // bytes, so the bytes 1 to 5 follow and make 136.
  for (uint8_t pad = 1; priv.size() % 8 != 0; pad++) priv.push_back(pad);

  Bytes file = ToBytes(kOpenSshMagic);
  for (std::string_view field : {"none", "none", ""}) PutSshString(file, AsBytes(field));
  // The key count; OpenSshPrivateSection refuses anything but 1.
  PutSshU32(file, 1);
  PutSshString(file, publicBlob);
  PutSshString(file, priv);
  std::string pem = EncodePem("OPENSSH PRIVATE KEY", file);
  OPENSSL_cleanse(priv.data(), priv.size());
  OPENSSL_cleanse(file.data(), file.size());
  return pem;
}

namespace {
Result<Bytes> I2d(evp_pkey_st* key, int (*f)(const EVP_PKEY*, unsigned char**)) {
  unsigned char* out = nullptr;
  // Given a null out, the i2d function allocates the buffer itself. It may hold a private key, so
  // it is cleared when freed.
  int n = f(key, &out);
  if (n <= 0) return Fail(SslError("key encoding failed"));
  Bytes b(out, out + n);
  OPENSSL_clear_free(out, static_cast<size_t>(n));
  return b;
}
}  // namespace

Result<Bytes> EncodePkcs8(evp_pkey_st* key) {
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  if (info == nullptr) return Fail(SslError("key encoding failed"));
  unsigned char* out = nullptr;
  int n = i2d_PKCS8_PRIV_KEY_INFO(info, &out);
  PKCS8_PRIV_KEY_INFO_free(info);
  if (n <= 0) return Fail(SslError("key encoding failed"));
  Bytes b(out, out + n);
  OPENSSL_clear_free(out, static_cast<size_t>(n));
  return b;
}
Result<Bytes> EncodeTypeSpecificPrivate(evp_pkey_st* key) { return I2d(key, i2d_PrivateKey); }
Result<Bytes> EncodeSpki(evp_pkey_st* key) { return I2d(key, i2d_PUBKEY); }
Result<Bytes> EncodePkcs1Public(evp_pkey_st* key) { return I2d(key, i2d_PublicKey); }

// A null key answers false here and in IsEc, so callers need no check of their own.
bool IsRsa(evp_pkey_st* key) { return key != nullptr && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA; }
bool IsEc(evp_pkey_st* key) { return key != nullptr && EVP_PKEY_get_base_id(key) == EVP_PKEY_EC; }

// Without d the result is a public key. With d but other than two primes, the key carries just n,
// e and d; two primes add the values for the faster CRT computation.
Result<Pkey> RsaFromNumbers(const BigInt& n, const BigInt& e, const BigInt* d,
                            const std::vector<BigInt>& primes) {
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  // The builder stores pointers to the numbers and reads them in OSSL_PARAM_BLD_to_param, so the
  // computed ones must live until then.
  std::vector<BigInt> keep;
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n.raw());
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e.raw());
  if (d != nullptr) {
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_D, d->raw());
    if (primes.size() == 2) {
      const BigInt &p = primes[0], &q = primes[1];
      BigInt one(1);
      // The CRT values: d mod (p-1), d mod (q-1) and the inverse of q mod p. For p = 11, q = 5, d
      // = 27 they are 7, 3 and 9, as 5 * 9 = 45 = 1 mod 11.
      keep.push_back(*d % (p - one));
      keep.push_back(*d % (q - one));
      BN_CTX* ctx = BN_CTX_new();
      BIGNUM* inv = BN_mod_inverse(nullptr, q.raw(), p.raw(), ctx);
      BN_CTX_free(ctx);
      // There is no inverse when p and q share a factor, for example when they are equal. The
      // builder is freed by hand because this return skips the normal cleanup.
      if (inv == nullptr) {
        OSSL_PARAM_BLD_free(bld);
        return Fail("invalid RSA primes");
      }
      keep.push_back(BigInt::Adopt(inv));
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR1, p.raw());
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR2, q.raw());
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT1, keep[0].raw());
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT2, keep[1].raw());
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, keep[2].raw());
    }
  }
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  OSSL_PARAM_BLD_free(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* k = nullptr;
  // The tests stop at the first failure, so a missing context or parameter list is never used;
  // both are then freed on either outcome.
  bool ok = ctx != nullptr && params != nullptr && EVP_PKEY_fromdata_init(ctx) == 1 &&
            EVP_PKEY_fromdata(ctx, &k, d != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) == 1;
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  if (!ok) return Fail(SslError("invalid RSA key"));
  return AdoptPkey(k);
}

Result<Pkey> EcFromPrivateScalar(std::string_view curve, const BigInt& d, ByteView publicPoint) {
  std::string sn = curve == "P-256"   ? "prime256v1"
                   : curve == "P-384" ? "secp384r1"
                   : curve == "P-521" ? "secp521r1"
                                      : "";
  if (sn.empty()) return Fail("unsupported curve {}", curve);
  Bytes point = ToBytes(publicPoint);
  // With no public point given, it is computed as d times the curve's generator. A given point is
  // passed to OpenSSL as it stands.
  if (point.empty()) {
    EC_GROUP* g = EC_GROUP_new_by_curve_name(OBJ_sn2nid(sn.c_str()));
    EC_POINT* pt = g ? EC_POINT_new(g) : nullptr;
    BN_CTX* ctx = BN_CTX_new();
    bool ok = pt != nullptr && EC_POINT_mul(g, pt, d.raw(), nullptr, nullptr, ctx) == 1;
    if (ok) {
      // The first call, with no buffer, only reports the size, 65 bytes for P-256: a 04 byte and
      // two 32-byte coordinates. The second call writes them.
      size_t n = EC_POINT_point2oct(g, pt, POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, ctx);
      point.resize(n);
      ok = n > 0 && EC_POINT_point2oct(g, pt, POINT_CONVERSION_UNCOMPRESSED, point.data(), n, ctx) == n;
    }
    // These frees accept null, so they also clean up when the group or the point could not be
    // created.
    BN_CTX_free(ctx);
    EC_POINT_free(pt);
    EC_GROUP_free(g);
    if (!ok) return Fail(SslError("invalid EC key"));
  }
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, sn.c_str(), 0);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d.raw());
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  OSSL_PARAM_BLD_free(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* k = nullptr;
  bool ok = ctx != nullptr && params != nullptr && EVP_PKEY_fromdata_init(ctx) == 1 &&
            EVP_PKEY_fromdata(ctx, &k, EVP_PKEY_KEYPAIR, params) == 1;
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  if (!ok) return Fail(SslError("invalid EC key"));
  return AdoptPkey(k);
}

}  // namespace morvelin::crypto_ex::internal
