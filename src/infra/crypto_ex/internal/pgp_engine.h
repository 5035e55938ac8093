// The OpenPGP engine shared by the OpenPGP streams and keys: libgpgme opened
// on first use (its header only at build time), a private key home per call
// (a fresh 0700 folder, removed with its agent when the call ends) and the
// library handles of one operation. Only the OpenPGP sources include this.
#pragma once

#include <gpgme.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/crypto_ex/bytes.h"

namespace morvelin::crypto_ex::internal {

// The entry points of libgpgme, resolved on first use.
struct Gpgme {
  decltype(&::gpgme_check_version_internal) check_version;
  decltype(&::gpgme_get_dirinfo) get_dirinfo;
  decltype(&::gpgme_strerror_r) strerror_r;
  decltype(&::gpgme_new) ctx_new;
  decltype(&::gpgme_release) ctx_release;
  decltype(&::gpgme_set_protocol) set_protocol;
  decltype(&::gpgme_ctx_set_engine_info) set_engine_info;
  decltype(&::gpgme_set_armor) set_armor;
  decltype(&::gpgme_set_pinentry_mode) set_pinentry_mode;
  decltype(&::gpgme_set_passphrase_cb) set_passphrase_cb;
  decltype(&::gpgme_io_writen) io_writen;
  decltype(&::gpgme_data_new_from_mem) data_new_from_mem;
  decltype(&::gpgme_data_new_from_cbs) data_new_from_cbs;
  decltype(&::gpgme_data_release) data_release;
  decltype(&::gpgme_op_import) op_import;
  decltype(&::gpgme_op_import_result) op_import_result;
  decltype(&::gpgme_op_export) op_export;
  decltype(&::gpgme_op_createkey) op_createkey;
  decltype(&::gpgme_op_createsubkey) op_createsubkey;
  decltype(&::gpgme_op_genkey_result) op_genkey_result;
  decltype(&::gpgme_get_key) get_key;
  decltype(&::gpgme_key_unref) key_unref;
  decltype(&::gpgme_signers_add) signers_add;
  decltype(&::gpgme_op_encrypt) op_encrypt;
  decltype(&::gpgme_op_encrypt_result) op_encrypt_result;
  decltype(&::gpgme_op_encrypt_sign) op_encrypt_sign;
  decltype(&::gpgme_op_decrypt) op_decrypt;
  decltype(&::gpgme_op_decrypt_verify) op_decrypt_verify;
  decltype(&::gpgme_op_sign) op_sign;
  decltype(&::gpgme_op_verify) op_verify;
  decltype(&::gpgme_op_verify_result) op_verify_result;

  std::string Text(gpgme_error_t err) const;
};

// The library, loaded and initialised once per process.
Result<const Gpgme*> LoadGpgme();

// A private key home: a fresh 0700 folder, removed with the agents started
// for it when the home goes, whatever the outcome.
class KeyHome {
 public:
  explicit KeyHome(const Gpgme& g) : g_(g) {}
  KeyHome(const KeyHome&) = delete;
  KeyHome& operator=(const KeyHome&) = delete;
  ~KeyHome();
  Result<void> Create();
  const std::string& Path() const { return path_; }

 private:
  const Gpgme& g_;
  std::string path_;
};

// A library handle (context or data object), released when it goes.
template <class H>
class Owned {
 public:
  using Release = void (*)(H);
  explicit Owned(Release release) : release_(release) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (h_ != nullptr) release_(h_);
  }
  H* out() { return &h_; }
  H get() const { return h_; }

 private:
  Release release_;
  H h_ = nullptr;
};
using Context = Owned<gpgme_ctx_t>;
using Data = Owned<gpgme_data_t>;

// Keys taken from a context, released together; `terminated()` is the
// null-ended array the library's recipient lists want.
class KeyList {
 public:
  explicit KeyList(const Gpgme& g) : g_(g) {}
  KeyList(const KeyList&) = delete;
  KeyList& operator=(const KeyList&) = delete;
  ~KeyList();
  std::vector<gpgme_key_t> keys;
  gpgme_key_t* terminated();

 private:
  const Gpgme& g_;
};

// A library data object reading bytes the caller keeps alive.
Result<void> MemoryData(const Gpgme& g, Data& d, ByteView bytes);

// A library data object collecting what the library writes.
class TextSink {
 public:
  explicit TextSink(const Gpgme& g) : data(g.data_release) {}
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;
  Result<void> Open(const Gpgme& g);
  Data data;
  std::string text;

 private:
  static ssize_t Write(void* h, const void* buf, size_t size);
  gpgme_data_cbs cbs_{nullptr, &TextSink::Write, nullptr, nullptr};
};

// One operation: the library, its key home and a context bound to that home
// (binary output, never prompting), and the fingerprints of the keys taken in.
class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Loads the library and makes the home and the context.
  Result<void> Open();
  // Imports armored key text; the fingerprints of the keys taken are kept.
  // With `wantSecret` text without a private key is refused.
  Result<void> Import(ByteView text, bool wantSecret);
  // The imported keys (their private parts with `secret`).
  Result<void> Keys(KeyList& out, bool secret) const;
  // A pass phrase is handed to the library when asked for (the session keeps
  // a copy); with none a protected key cannot be unlocked.
  Result<void> UsePassphrase(const std::optional<std::string>& passphrase);
  // The reason of a failed encryption, with the first refused recipient's.
  std::string EncryptFailure(gpgme_error_t err) const;

  const Gpgme& g() const { return *g_; }
  gpgme_ctx_t ctx() const { return ctx_->get(); }
  const std::string& Home() const { return home_->Path(); }
  const std::vector<std::string>& Fingerprints() const { return fprs_; }

 private:
  static gpgme_error_t GivePassphrase(void* hook, const char* uidHint, const char* info, int prevWasBad, int fd);

  const Gpgme* g_ = nullptr;
  std::optional<KeyHome> home_;
  std::optional<Context> ctx_;
  std::vector<std::string> fprs_;
  std::optional<std::string> passphrase_;
};

}  // namespace morvelin::crypto_ex::internal
