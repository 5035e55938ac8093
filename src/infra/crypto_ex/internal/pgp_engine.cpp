#include "infra/crypto_ex/internal/pgp_engine.h"
#include "core/child_environment.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_streams.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace morvelin::crypto_ex::internal {
namespace {

template <class F>
bool Bind(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

// Runs gpgconf with the given arguments for one key home, output discarded.
void RunGpgconf(const Gpgme& g, const std::string& home, const char* a1, const char* a2) {
  const char* tool = g.get_dirinfo("gpgconf-name");
  if (tool == nullptr) return;
  posix_spawn_file_actions_t fa;
  if (posix_spawn_file_actions_init(&fa) != 0) return;
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  std::vector<std::string> args = {tool, "--homedir", home, a1};
  if (a2 != nullptr) args.emplace_back(a2);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  child_env::Environment env;
  if (posix_spawn(&pid, tool, &fa, nullptr, argv.data(), env.Envp()) == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&fa);
}

// The settings of every key home: armor without headers, and the preferences
// written into generated keys (AES-256, SHA-256 and ZLIB first).
// A key dated ahead of this machine's clock is used as it is. Otherwise one
// made on a machine whose clock runs ahead is refused at import (gpg finds
// "no user ID"), and one that this clock falls behind between the import and
// the use (a clock set back) has no usable subkey ("All subkeys are expired
// or revoked"). The dates are the key maker's to write and the home holds
// only the key the caller gave, so they carry no trust here; signatures are
// still checked against the key.
constexpr std::string_view kGpgConf =
    "no-emit-version\n"
    "no-comments\n"
    "ignore-time-conflict\n"
    "ignore-valid-from\n"
    "default-preference-list AES256 AES192 AES SHA256 SHA384 SHA512 SHA224 ZLIB BZIP2 ZIP Uncompressed\n";

}  // namespace

std::string Gpgme::Text(gpgme_error_t err) const {
  char buf[256] = {};
  strerror_r(err, buf, sizeof buf);
  return buf;
}

Result<const Gpgme*> LoadGpgme() {
  static const Result<Gpgme> api = []() -> Result<Gpgme> {
    std::string why;
    void* lib = fsutil::LoadSystemLibrary("libgpgme.so.11", RTLD_NOW | RTLD_LOCAL, &why);
    if (lib == nullptr) return Fail("the OpenPGP library cannot be loaded: {}", why);
    Gpgme g{};
    bool ok = Bind(lib, "gpgme_check_version_internal", g.check_version) &&
              Bind(lib, "gpgme_get_dirinfo", g.get_dirinfo) && Bind(lib, "gpgme_strerror_r", g.strerror_r) &&
              Bind(lib, "gpgme_new", g.ctx_new) && Bind(lib, "gpgme_release", g.ctx_release) &&
              Bind(lib, "gpgme_set_protocol", g.set_protocol) &&
              Bind(lib, "gpgme_ctx_set_engine_info", g.set_engine_info) &&
              Bind(lib, "gpgme_set_armor", g.set_armor) &&
              Bind(lib, "gpgme_set_pinentry_mode", g.set_pinentry_mode) &&
              Bind(lib, "gpgme_set_passphrase_cb", g.set_passphrase_cb) &&
              Bind(lib, "gpgme_io_writen", g.io_writen) &&
              Bind(lib, "gpgme_data_new_from_mem", g.data_new_from_mem) &&
              Bind(lib, "gpgme_data_new_from_cbs", g.data_new_from_cbs) &&
              Bind(lib, "gpgme_data_release", g.data_release) && Bind(lib, "gpgme_op_import", g.op_import) &&
              Bind(lib, "gpgme_op_import_result", g.op_import_result) &&
              Bind(lib, "gpgme_op_export", g.op_export) && Bind(lib, "gpgme_op_createkey", g.op_createkey) &&
              Bind(lib, "gpgme_op_createsubkey", g.op_createsubkey) &&
              Bind(lib, "gpgme_op_genkey_result", g.op_genkey_result) && Bind(lib, "gpgme_get_key", g.get_key) &&
              Bind(lib, "gpgme_key_unref", g.key_unref) && Bind(lib, "gpgme_signers_add", g.signers_add) &&
              Bind(lib, "gpgme_op_encrypt", g.op_encrypt) &&
              Bind(lib, "gpgme_op_encrypt_result", g.op_encrypt_result) &&
              Bind(lib, "gpgme_op_encrypt_sign", g.op_encrypt_sign) &&
              Bind(lib, "gpgme_op_decrypt", g.op_decrypt) &&
              Bind(lib, "gpgme_op_decrypt_verify", g.op_decrypt_verify) && Bind(lib, "gpgme_op_sign", g.op_sign) &&
              Bind(lib, "gpgme_op_verify", g.op_verify) &&
              Bind(lib, "gpgme_op_verify_result", g.op_verify_result);
    if (!ok) return Fail("the OpenPGP library lacks a needed function");
    // Initialises the library; required before any other call.
    if (g.check_version(nullptr, offsetof(struct _gpgme_signature, validity)) == nullptr)
      return Fail("the OpenPGP library cannot be initialised");
    return g;
  }();
  if (!api) return Fail(api.error());
  return &*api;
}

KeyHome::~KeyHome() {
  if (path_.empty()) return;
  RunGpgconf(g_, path_, "--kill", "all");
  RunGpgconf(g_, path_, "--remove-socketdir", nullptr);
  // An agent that is shutting down may still remove its own sockets.
  for (int i = 0; i < 50; ++i) {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    if (!ec || !std::filesystem::exists(path_, ec)) break;
    usleep(10000);
  }
}

Result<void> KeyHome::Create() {
  // Agent sockets live in the home, and socket paths are short: a long
  // TMPDIR is passed over for /tmp.
  std::string base = "/tmp";
  if (const char* t = getenv("TMPDIR"); t != nullptr && *t != '\0' && std::string_view(t).size() <= 64) base = t;
  std::string tmpl = base + "/morvelin-pgp-XXXXXX";
  if (!fsutil::CreateTempFolder(tmpl)) return Fail("cannot create a key folder: {}", std::strerror(errno));
  path_ = tmpl;
  if (!fsutil::WriteRegularFile(path_ + "/gpg.conf", kGpgConf, 0600))
    return Fail("cannot write the key folder's settings");
  return {};
}

KeyList::~KeyList() {
  for (gpgme_key_t k : keys)
    if (k != nullptr) g_.key_unref(k);
}

gpgme_key_t* KeyList::terminated() {
  if (keys.empty() || keys.back() != nullptr) keys.push_back(nullptr);
  return keys.data();
}

Result<void> MemoryData(const Gpgme& g, Data& d, ByteView bytes) {
  gpgme_error_t err = g.data_new_from_mem(d.out(), reinterpret_cast<const char*>(bytes.data()), bytes.size(), 0);
  if (err != 0) return Fail(Error(g.Text(err)));
  return {};
}

Result<void> TextSink::Open(const Gpgme& g) {
  gpgme_error_t err = g.data_new_from_cbs(data.out(), &cbs_, this);
  if (err != 0) return Fail(Error(g.Text(err)));
  return {};
}

ssize_t TextSink::Write(void* h, const void* buf, size_t size) {
  static_cast<TextSink*>(h)->text.append(static_cast<const char*>(buf), size);
  return static_cast<ssize_t>(size);
}

Result<void> Session::Open() {
  MORVELIN_TRY(g, LoadGpgme());
  g_ = g;
  home_.emplace(*g_);
  ctx_.emplace(g_->ctx_release);
  MORVELIN_TRY_VOID(home_->Create());
  gpgme_error_t err = g_->ctx_new(ctx_->out());
  if (err == 0) err = g_->set_protocol(ctx_->get(), GPGME_PROTOCOL_OpenPGP);
  if (err == 0) err = g_->set_engine_info(ctx_->get(), GPGME_PROTOCOL_OpenPGP, nullptr, home_->Path().c_str());
  if (err == 0) err = g_->set_pinentry_mode(ctx_->get(), GPGME_PINENTRY_MODE_CANCEL);
  if (err != 0) return Fail(Error(g_->Text(err)));
  g_->set_armor(ctx_->get(), 0);
  return {};
}

Result<void> Session::Import(ByteView text, bool wantSecret) {
  if (AsString(text).find("-----BEGIN PGP ") == std::string_view::npos)
    return Fail("no armored OpenPGP data found");
  Data data(g_->data_release);
  MORVELIN_TRY_VOID(MemoryData(*g_, data, text));
  gpgme_error_t err = g_->op_import(ctx(), data.get());
  if (err != 0) return Fail(Error(g_->Text(err)));
  gpgme_import_result_t res = g_->op_import_result(ctx());
  std::set<std::string> seen(fprs_.begin(), fprs_.end());
  size_t before = fprs_.size();
  for (gpgme_import_status_t s = res != nullptr ? res->imports : nullptr; s != nullptr; s = s->next) {
    if (s->result == 0 && s->fpr != nullptr && seen.insert(s->fpr).second) fprs_.emplace_back(s->fpr);
  }
  if (fprs_.size() == before) return Fail("no usable OpenPGP key found");
  if (wantSecret && res->secret_imported + res->secret_unchanged == 0) return Fail("no private key found");
  return {};
}

Result<void> Session::Keys(KeyList& out, bool secret) const {
  for (const std::string& fpr : fprs_) {
    gpgme_key_t key = nullptr;
    gpgme_error_t err = g_->get_key(ctx(), fpr.c_str(), &key, secret ? 1 : 0);
    if (err != 0) return Fail(Error(g_->Text(err)));
    out.keys.push_back(key);
  }
  return {};
}

Result<void> Session::UsePassphrase(const std::optional<std::string>& passphrase) {
  if (!passphrase) return {};
  passphrase_ = passphrase;
  gpgme_error_t err = g_->set_pinentry_mode(ctx(), GPGME_PINENTRY_MODE_LOOPBACK);
  if (err != 0) return Fail(Error(g_->Text(err)));
  g_->set_passphrase_cb(ctx(), &Session::GivePassphrase, this);
  return {};
}

std::string Session::EncryptFailure(gpgme_error_t err) const {
  std::string why = g_->Text(err);
  gpgme_encrypt_result_t res = g_->op_encrypt_result(ctx());
  if (res != nullptr && res->invalid_recipients != nullptr && res->invalid_recipients->reason != 0)
    why += ": " + g_->Text(res->invalid_recipients->reason);
  return why;
}

gpgme_error_t Session::GivePassphrase(void* hook, const char*, const char*, int prevWasBad, int fd) {
  auto* s = static_cast<Session*>(hook);
  // Asked again: the pass phrase given was wrong, and there is no other.
  if (prevWasBad != 0) return gpgme_error(GPG_ERR_BAD_PASSPHRASE);
  std::string line = *s->passphrase_ + "\n";
  if (s->g_->io_writen(fd, line.data(), line.size()) != 0) return gpgme_error(GPG_ERR_EIO);
  return 0;
}

}  // namespace morvelin::crypto_ex::internal
