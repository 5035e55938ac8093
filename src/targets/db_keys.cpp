/*
 * Turns a base64 client private key, optionally protected by a passphrase, into PEM text that
 * needs no passphrase. `decodeClientPrivateKey` decodes the text and passes it to
 * `DecryptPrivateKeyWithPassphrase`, which tries the two encryption formats in turn; both end in
 * `pkcs8Pem`, so a decrypted key has one output form. The parsing steps clear OpenSSL's per-thread
 * error queue, so a failed attempt leaves no stale errors for later OpenSSL calls on that thread.
 */
#include "targets/db_keys.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "core/urlx.h"

namespace morvelin::targets {

namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The BIO reads the caller's bytes in place without copying them, so `s` must outlive it.
BioPtr memBio(std::string_view s) { return BioPtr(BIO_new_mem_buf(s.data(), static_cast<int>(s.size())), BIO_free); }

// `type` is the label of the BEGIN line, `header` holds lines such as Proc-Type, and `data` is the
// base64-decoded body, still encrypted if the key is.
struct PemBlock {
  std::string type, header, data;
};

std::optional<PemBlock> firstBlock(std::string_view pem) {
  auto bio = memBio(pem);
  char *name = nullptr, *header = nullptr;
  unsigned char* data = nullptr;
  long len = 0;
  if (PEM_read_bio(bio.get(), &name, &header, &data, &len) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  // The three buffers are allocated by OpenSSL and belong to the caller, so they are copied and
  // then freed.
  PemBlock b{name, header, std::string(reinterpret_cast<char*>(data), static_cast<size_t>(len))};
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  return b;
}

int passCallback(char* buf, int size, int, void* u) {
  const auto* pass = static_cast<const std::string*>(u);
  // A passphrase longer than OpenSSL's buffer fails the read instead of being cut short, which
  // would look like a wrong passphrase.
  if (pass == nullptr || static_cast<int>(pass->size()) > size) return -1;
  std::copy(pass->begin(), pass->end(), buf);
  return static_cast<int>(pass->size());
}

// Refuses any passphrase prompt: only unencrypted keys read.
int noPassCallback(char*, int, int, void*) { return -1; }

Result<std::string> pkcs8Pem(EVP_PKEY* key) {
  BioPtr out(BIO_new(BIO_s_mem()), BIO_free);
  // The null cipher is what makes the output unencrypted.
  if (PEM_write_bio_PKCS8PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    ERR_clear_error();
    return Fail("failed to marshal client private key: unsupported key type");
  }
  char* p = nullptr;
  const long n = BIO_get_mem_data(out.get(), &p);
  if (n <= 0) return Fail("failed to encode client private key");
  // `p` points into memory owned by `out`, so the text is copied before the BIO is freed.
  return std::string(p, static_cast<size_t>(n));
}

// Legacy PEM encryption ("Proc-Type: 4,ENCRYPTED"); the key as PKCS#8 PEM.
Result<std::string> decryptLegacyPem(std::string_view pem, const std::string& passphrase) {
  auto block = firstBlock(pem);
  if (!block) return Fail("ssh: no key found");
  // Tested before the header, because OpenSSH keys keep their encryption details in the body and
  // would otherwise be reported as not encrypted.
  if (block->type == "OPENSSH PRIVATE KEY") return Fail("ssh: passphrase-protected OpenSSH keys are not supported");
  if (block->header.find("ENCRYPTED") == std::string::npos) return Fail("ssh: not an encrypted key");
  // Reads the whole text again, since the cipher and its IV are in the PEM header.
  auto bio = memBio(pem);
  KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, passCallback, const_cast<std::string*>(&passphrase)),
             EVP_PKEY_free);
  ERR_clear_error();
  if (!key) return Fail("x509: decryption password incorrect");
  return pkcs8Pem(key.get());
}

}  // namespace

Result<std::string> decryptPrivateKeyWithPkcs8(std::string_view pem, std::string_view passphrase) {
  auto block = firstBlock(pem);
  if (!block) return Fail("failed to decode encrypted private key");
  if (block->type != "ENCRYPTED PRIVATE KEY") return Fail("failed to parse pkcs8 private key: not an encrypted key");
  const std::string pass(passphrase);
  // The block body is already DER, which is what the d2i reader expects.
  auto bio = memBio(block->data);
  KeyPtr key(d2i_PKCS8PrivateKey_bio(bio.get(), nullptr, passCallback, const_cast<std::string*>(&pass)),
             EVP_PKEY_free);
  ERR_clear_error();
  if (!key) return Fail("failed to parse pkcs8 private key: pkcs8: incorrect password");
  return pkcs8Pem(key.get());
}

Result<std::string> DecryptPrivateKeyWithPassphrase(std::string_view pem, std::string_view passphrase) {
  auto legacy = decryptLegacyPem(pem, std::string(passphrase));
  if (legacy) return legacy;
  if (auto pkcs8 = decryptPrivateKeyWithPkcs8(pem, passphrase)) return pkcs8;
  return Fail(Wrapf(legacy.error(), "failed to decrypt client private key: {}"));
}

bool isUnencryptedPrivateKey(std::string_view pem) {
  auto bio = memBio(pem);
  KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassCallback, nullptr), EVP_PKEY_free);
  ERR_clear_error();
  return key != nullptr;
}

Result<std::string> decodeClientPrivateKey(std::string_view base64Key, std::string_view passphrase,
                                           std::string_view prefix, std::string_view decodeMessage) {
  auto decoded = urlx::Base64StdDecode(base64Key);
  if (!decoded) return Fail(Error(std::string(decodeMessage) + ": " + decoded.error().Message(), decoded.error()));
  if (passphrase.empty()) return decoded;
  auto key = DecryptPrivateKeyWithPassphrase(*decoded, passphrase);
  if (key) return key;
  // Asked only after decryption has failed, to replace a misleading error when the key was never
  // encrypted. Any other failure keeps the decryption error.
  if (isUnencryptedPrivateKey(*decoded)) {
    return Fail("{}: passphrase was provided but client private key is not encrypted", prefix);
  }
  return key;
}

}  // namespace morvelin::targets
