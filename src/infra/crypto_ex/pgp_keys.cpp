#include "infra/crypto_ex/pgp_keys.h"

#include <strings.h>

#include <array>
#include <cstdint>
#include <string>

#include "infra/crypto_ex/internal/pgp_engine.h"

namespace morvelin::crypto_ex {
namespace {

using internal::Data;
using internal::Gpgme;
using internal::KeyList;
using internal::MemoryData;
using internal::Session;
using internal::TextSink;

Error KeyUnreadable(const Error& cause) {
  return Error::WithPayload(fmt::format("failed to create key object from armored GPG key {}", cause.Message()),
                            PgpKeyUnreadable{}, cause);
}

// A session with the key text imported (its private part required with
// `secret`).
Result<void> OpenWithKey(Session& s, ByteView key, bool secret) {
  MORVELIN_TRY_VOID(s.Open());
  if (auto r = s.Import(key, secret); !r) return Fail(KeyUnreadable(r.error()));
  return {};
}

bool PassphraseRefused(gpgme_error_t err) {
  auto code = gpgme_err_code(err);
  return code == GPG_ERR_CANCELED || code == GPG_ERR_NO_PASSPHRASE || code == GPG_ERR_BAD_PASSPHRASE;
}

// One operation on one input with a key: the session with the key imported,
// what the key is used as, the input and the collected output.
class KeyOp {
 public:
  enum Use : unsigned { kPublic = 0, kPrivate = 1, kRecipient = 2, kSigner = 4 | kPrivate };

  KeyOp() = default;
  KeyOp(const KeyOp&) = delete;
  KeyOp& operator=(const KeyOp&) = delete;

  // `use` is a set of Use flags; with `armor` the output is armored.
  Result<void> Start(ByteView key, unsigned use, ByteView input, const std::optional<std::string>& passphrase,
                     bool armor) {
    MORVELIN_TRY_VOID(OpenWithKey(s_, key, (use & kPrivate) != 0));
    MORVELIN_TRY_VOID(s_.UsePassphrase(passphrase));
    passphrase_ = passphrase.has_value();
    const Gpgme& g = s_.g();
    if ((use & kRecipient) != 0) MORVELIN_TRY_VOID(s_.Keys(recipients_.emplace(g), false));
    if ((use & kSigner) == kSigner) {
      MORVELIN_TRY_VOID(s_.Keys(signers_.emplace(g), true));
      for (gpgme_key_t k : signers_->keys)
        if (gpgme_error_t err = g.signers_add(s_.ctx(), k); err != 0) return Fail(Error(g.Text(err)));
    }
    MORVELIN_TRY_VOID(MemoryData(g, in_.emplace(g.data_release), input));
    MORVELIN_TRY_VOID(out_.emplace(g).Open(g));
    g.set_armor(s_.ctx(), armor ? 1 : 0);
    return {};
  }

  const Session& session() const { return s_; }
  const Gpgme& g() const { return s_.g(); }
  gpgme_ctx_t ctx() const { return s_.ctx(); }
  gpgme_data_t in() const { return in_->get(); }
  gpgme_data_t out() const { return out_->data.get(); }
  gpgme_key_t* recipients() { return recipients_->terminated(); }
  std::string& text() { return out_->text; }

  // A failure that needed the private key: without a pass phrase a
  // protected key says so rather than "cancelled".
  Error KeyUseFailure(gpgme_error_t err) const {
    if (!passphrase_ && PassphraseRefused(err))
      return Error("the private key is protected by a pass phrase and none was given");
    return Error(g().Text(err));
  }

 private:
  Session s_;
  bool passphrase_ = false;
  std::optional<KeyList> recipients_, signers_;
  std::optional<Data> in_;
  std::optional<TextSink> out_;
};

// No error when the last verification found a valid signature of an imported
// key (the key home holds no other key, so a good signature is one of ours).
Result<void> RequireGoodSignature(const Session& s) {
  gpgme_verify_result_t res = s.g().op_verify_result(s.ctx());
  gpgme_signature_t sigs = res != nullptr ? res->signatures : nullptr;
  if (sigs == nullptr) return Fail("signature verification failed: the message is not signed");
  for (gpgme_signature_t sig = sigs; sig != nullptr; sig = sig->next)
    if (gpgme_err_code(sig->status) == GPG_ERR_NO_ERROR) return {};
  return Fail("signature verification failed: {}", s.g().Text(sigs->status));
}

struct GenSpec {
  std::string_view alg, primary, subkey;
};
constexpr std::array<GenSpec, 5> kGenSpecs{{
    {"RSA1024", "rsa1024", "rsa1024"},
    {"RSA2048", "rsa2048", "rsa2048"},
    {"RSA3072", "rsa3072", "rsa3072"},
    {"RSA4096", "rsa4096", "rsa4096"},
    {"Ed25519", "ed25519", "cv25519"},
}};

// The GPG RSA key types and the size of their primary key.
constexpr std::array<std::pair<std::string_view, unsigned>, 4> kRsaTypes{{
    {"GPGRSA1024", 1024},
    {"GPGRSA2048", 2048},
    {"GPGRSA3072", 3072},
    {"GPGRSA4096", 4096},
}};

// The user id of generated keys: a one-blank name and a one-blank address
// (the OpenPGP program trims it to "< >").
constexpr const char* kGeneratedUserId = "  < >";

uint32_t Crc24(ByteView data) {
  uint32_t crc = 0xB704CEu;
  for (uint8_t b : data) {
    crc ^= static_cast<uint32_t>(b) << 16;
    for (int i = 0; i < 8; ++i) {
      crc <<= 1;
      if ((crc & 0x1000000u) != 0) crc ^= 0x1864CFBu;
    }
  }
  return crc & 0xFFFFFFu;
}

}  // namespace

Result<std::string> generateGPGKeyByAlg(std::string_view alg) {
  const GenSpec* spec = nullptr;
  for (const GenSpec& g : kGenSpecs)
    if (g.alg == alg) spec = &g;
  if (spec == nullptr) return Fail("invalid GPG algorithm");

  Session s;
  MORVELIN_TRY_VOID(s.Open());
  const Gpgme& g = s.g();
  const unsigned common = GPGME_CREATE_NOPASSWD | GPGME_CREATE_NOEXPIRE | GPGME_CREATE_FORCE;
  std::string primary(spec->primary), subkey(spec->subkey);
  gpgme_error_t err =
      g.op_createkey(s.ctx(), kGeneratedUserId, primary.c_str(), 0, 0, nullptr,
                     GPGME_CREATE_SIGN | GPGME_CREATE_CERT | common);
  gpgme_genkey_result_t made = err == 0 ? g.op_genkey_result(s.ctx()) : nullptr;
  if (err == 0 && (made == nullptr || made->fpr == nullptr)) err = gpgme_error(GPG_ERR_GENERAL);
  if (err != 0) return Fail(Error(g.Text(err)));
  std::string fpr = made->fpr;

  KeyList key(g);
  key.keys.push_back(nullptr);
  err = g.get_key(s.ctx(), fpr.c_str(), &key.keys[0], 1);
  if (err == 0) err = g.op_createsubkey(s.ctx(), key.keys[0], subkey.c_str(), 0, 0, GPGME_CREATE_ENCR | common);
  if (err != 0) return Fail(Error(g.Text(err)));

  TextSink out(g);
  MORVELIN_TRY_VOID(out.Open(g));
  g.set_armor(s.ctx(), 1);
  err = g.op_export(s.ctx(), fpr.c_str(), GPGME_EXPORT_MODE_SECRET, out.data.get());
  if (err != 0) return Fail(Error(g.Text(err)));
  if (out.text.rfind("-----BEGIN PGP PRIVATE KEY BLOCK-----", 0) != 0) return Fail("the new key could not be exported");
  return std::move(out.text);
}

Result<std::string> extractPublicKeyGPG(ByteView armoredKey) {
  Session s;
  MORVELIN_TRY_VOID(OpenWithKey(s, armoredKey, false));
  const Gpgme& g = s.g();
  TextSink out(g);
  MORVELIN_TRY_VOID(out.Open(g));
  g.set_armor(s.ctx(), 1);
  // The home holds only the keys just imported.
  if (gpgme_error_t err = g.op_export(s.ctx(), nullptr, 0, out.data.get()); err != 0)
    return Fail(Error(g.Text(err)));
  if (out.text.empty()) return Fail("no public key to export");
  return std::move(out.text);
}

Result<void> validateGPGKey(ByteView material, std::string_view keyType) {
  Session s;
  MORVELIN_TRY_VOID(s.Open());
  MORVELIN_TRY_VOID(s.Import(material, true));
  if (keyType == "GPG") return {};
  KeyList keys(s.g());
  MORVELIN_TRY_VOID(s.Keys(keys, false));
  for (gpgme_key_t k : keys.keys) {
    gpgme_subkey_t primary = k->subkeys;
    if (primary == nullptr) return Fail("the key has no primary key");
    if (keyType == "GPGEd25519") {
      bool ed = primary->pubkey_algo == GPGME_PK_EDDSA && primary->curve != nullptr &&
                strcasecmp(primary->curve, "ed25519") == 0;
      if (!ed) return Fail("the primary key is not an Ed25519 key");
      continue;
    }
    unsigned bits = 0;
    for (const auto& [type, size] : kRsaTypes)
      if (type == keyType) bits = size;
    if (bits == 0) return Fail("{} is not a GPG classic key type", keyType);
    bool rsa = primary->pubkey_algo == GPGME_PK_RSA || primary->pubkey_algo == GPGME_PK_RSA_E ||
               primary->pubkey_algo == GPGME_PK_RSA_S;
    if (!rsa || primary->length != bits) return Fail("the primary key is not an RSA key of {} bits", bits);
  }
  return {};
}

Result<std::string> pgpEncrypt(ByteView key, ByteView plain) {
  KeyOp op;
  MORVELIN_TRY_VOID(op.Start(key, KeyOp::kRecipient, plain, std::nullopt, true));
  gpgme_error_t err = op.g().op_encrypt(op.ctx(), op.recipients(), GPGME_ENCRYPT_ALWAYS_TRUST, op.in(), op.out());
  if (err != 0) return Fail(Error(op.session().EncryptFailure(err)));
  return std::move(op.text());
}

Result<Bytes> pgpDecrypt(ByteView key, std::string_view armoredMessage, const std::optional<std::string>& passphrase) {
  KeyOp op;
  MORVELIN_TRY_VOID(op.Start(key, KeyOp::kPrivate, AsBytes(armoredMessage), passphrase, false));
  if (gpgme_error_t err = op.g().op_decrypt(op.ctx(), op.in(), op.out()); err != 0)
    return Fail(op.KeyUseFailure(err));
  return ToBytes(op.text());
}

std::string pgpArmorMessage(ByteView binary) {
  std::string body = Base64Encode(binary);
  std::string out = "-----BEGIN PGP MESSAGE-----\n\n";
  for (size_t i = 0; i < body.size(); i += 64) {
    out.append(body, i, 64);
    out += '\n';
  }
  uint32_t crc = Crc24(binary);
  const uint8_t crcBytes[3] = {static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 8),
                               static_cast<uint8_t>(crc)};
  out += "=" + Base64Encode(ByteView(crcBytes, 3)) + "\n-----END PGP MESSAGE-----";
  return out;
}

Result<std::string> pgpEncryptAndSign(ByteView key, ByteView plain, const std::optional<std::string>& passphrase) {
  KeyOp op;
  MORVELIN_TRY_VOID(op.Start(key, KeyOp::kRecipient | KeyOp::kSigner, plain, passphrase, true));
  gpgme_error_t err =
      op.g().op_encrypt_sign(op.ctx(), op.recipients(), GPGME_ENCRYPT_ALWAYS_TRUST, op.in(), op.out());
  if (err != 0) return Fail(op.KeyUseFailure(err));
  return std::move(op.text());
}

Result<Bytes> pgpDecryptAndVerify(ByteView key, std::string_view armoredMessage,
                                  const std::optional<std::string>& passphrase) {
  KeyOp op;
  MORVELIN_TRY_VOID(op.Start(key, KeyOp::kPrivate, AsBytes(armoredMessage), passphrase, false));
  if (gpgme_error_t err = op.g().op_decrypt_verify(op.ctx(), op.in(), op.out()); err != 0)
    return Fail(op.KeyUseFailure(err));
  MORVELIN_TRY_VOID(RequireGoodSignature(op.session()));
  return ToBytes(op.text());
}

Result<std::string> pgpSignClearText(ByteView key, ByteView text, const std::optional<std::string>& passphrase) {
  KeyOp op;
  MORVELIN_TRY_VOID(op.Start(key, KeyOp::kSigner, text, passphrase, true));
  if (gpgme_error_t err = op.g().op_sign(op.ctx(), op.in(), op.out(), GPGME_SIG_MODE_CLEAR); err != 0)
    return Fail(op.KeyUseFailure(err));
  return std::move(op.text());
}

Result<void> pgpVerifyClearText(ByteView key, std::string_view clearSigned) {
  if (clearSigned.find("-----BEGIN PGP SIGNED MESSAGE-----") == std::string_view::npos)
    return Fail("signature verification failed: no clear-text signed message found");
  KeyOp op;
  MORVELIN_TRY_VOID(op.Start(key, KeyOp::kPublic, AsBytes(clearSigned), std::nullopt, false));
  if (gpgme_error_t err = op.g().op_verify(op.ctx(), op.in(), nullptr, op.out()); err != 0)
    return Fail("signature verification failed: {}", op.g().Text(err));
  return RequireGoodSignature(op.session());
}

Result<bool> pgpIsLocked(ByteView key) {
  // A trial signature without a pass phrase: a protected key refuses it.
  KeyOp op;
  MORVELIN_TRY_VOID(op.Start(key, KeyOp::kSigner, AsBytes(""), std::nullopt, false));
  gpgme_error_t err = op.g().op_sign(op.ctx(), op.in(), op.out(), GPGME_SIG_MODE_DETACH);
  if (err == 0) return false;
  if (PassphraseRefused(err)) return true;
  return Fail(Error(op.g().Text(err)));
}

}  // namespace morvelin::crypto_ex
