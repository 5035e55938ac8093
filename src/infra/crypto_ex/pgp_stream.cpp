#include "infra/crypto_ex/pgp_stream.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gpgme.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace morvelin::crypto_ex {
namespace {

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
  decltype(&::gpgme_data_new_from_mem) data_new_from_mem;
  decltype(&::gpgme_data_new_from_cbs) data_new_from_cbs;
  decltype(&::gpgme_data_release) data_release;
  decltype(&::gpgme_op_import) op_import;
  decltype(&::gpgme_op_import_result) op_import_result;
  decltype(&::gpgme_get_key) get_key;
  decltype(&::gpgme_key_unref) key_unref;
  decltype(&::gpgme_op_encrypt) op_encrypt;
  decltype(&::gpgme_op_encrypt_result) op_encrypt_result;
  decltype(&::gpgme_op_decrypt) op_decrypt;

  std::string Text(gpgme_error_t err) const {
    char buf[256] = {};
    strerror_r(err, buf, sizeof buf);
    return buf;
  }
};

template <class F>
bool Bind(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

Result<const Gpgme*> LoadGpgme() {
  static const Result<Gpgme> api = []() -> Result<Gpgme> {
    void* lib = dlopen("libgpgme.so.11", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      const char* why = dlerror();
      return Fail("the OpenPGP library cannot be loaded: {}", why != nullptr ? why : "libgpgme.so.11");
    }
    Gpgme g{};
    bool ok = Bind(lib, "gpgme_check_version_internal", g.check_version) &&
              Bind(lib, "gpgme_get_dirinfo", g.get_dirinfo) && Bind(lib, "gpgme_strerror_r", g.strerror_r) &&
              Bind(lib, "gpgme_new", g.ctx_new) && Bind(lib, "gpgme_release", g.ctx_release) &&
              Bind(lib, "gpgme_set_protocol", g.set_protocol) &&
              Bind(lib, "gpgme_ctx_set_engine_info", g.set_engine_info) &&
              Bind(lib, "gpgme_set_armor", g.set_armor) &&
              Bind(lib, "gpgme_set_pinentry_mode", g.set_pinentry_mode) &&
              Bind(lib, "gpgme_data_new_from_mem", g.data_new_from_mem) &&
              Bind(lib, "gpgme_data_new_from_cbs", g.data_new_from_cbs) &&
              Bind(lib, "gpgme_data_release", g.data_release) && Bind(lib, "gpgme_op_import", g.op_import) &&
              Bind(lib, "gpgme_op_import_result", g.op_import_result) && Bind(lib, "gpgme_get_key", g.get_key) &&
              Bind(lib, "gpgme_key_unref", g.key_unref) && Bind(lib, "gpgme_op_encrypt", g.op_encrypt) &&
              Bind(lib, "gpgme_op_encrypt_result", g.op_encrypt_result) &&
              Bind(lib, "gpgme_op_decrypt", g.op_decrypt);
    if (!ok) return Fail("the OpenPGP library lacks a needed function");
    // Initialises the library; required before any other call.
    if (g.check_version(nullptr, offsetof(struct _gpgme_signature, validity)) == nullptr)
      return Fail("the OpenPGP library cannot be initialised");
    return g;
  }();
  if (!api) return Fail(api.error());
  return &*api;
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
  if (posix_spawn(&pid, tool, &fa, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&fa);
}

// A private key home: a fresh 0700 folder, removed with the agents started
// for it when the call ends, whatever the outcome.
class KeyHome {
 public:
  explicit KeyHome(const Gpgme& g) : g_(g) {}
  KeyHome(const KeyHome&) = delete;
  KeyHome& operator=(const KeyHome&) = delete;
  ~KeyHome() {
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

  Result<void> Create() {
    // Agent sockets live in the home, and socket paths are short: a long
    // TMPDIR is passed over for /tmp.
    std::string base = "/tmp";
    if (const char* t = getenv("TMPDIR"); t != nullptr && *t != '\0' && std::string_view(t).size() <= 64) base = t;
    std::string tmpl = base + "/morvelin-pgp-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) return Fail("cannot create a key folder: {}", std::strerror(errno));
    path_ = tmpl;
    return {};
  }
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

// A context bound to a key home, binary output, never prompting.
Result<void> OpenContext(const Gpgme& g, Context& ctx, const std::string& home) {
  gpgme_error_t err = g.ctx_new(ctx.out());
  if (err == 0) err = g.set_protocol(ctx.get(), GPGME_PROTOCOL_OpenPGP);
  if (err == 0) err = g.set_engine_info(ctx.get(), GPGME_PROTOCOL_OpenPGP, nullptr, home.c_str());
  if (err == 0) err = g.set_pinentry_mode(ctx.get(), GPGME_PINENTRY_MODE_CANCEL);
  if (err != 0) return Fail(Error(g.Text(err)));
  g.set_armor(ctx.get(), 0);
  return {};
}

// The caller's input and output as library data objects: `source` reads the
// input, `sink` writes the output. The first failure of either is kept, so it
// is reported as the caller's own error.
class Pipe {
 public:
  Pipe(const Gpgme& g, ByteReader& in, ByteWriter& out)
      : source(g.data_release), sink(g.data_release), in_(in), out_(out) {}
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  Result<void> Open(const Gpgme& g) {
    gpgme_error_t err = g.data_new_from_cbs(source.out(), &inCbs_, this);
    if (err == 0) err = g.data_new_from_cbs(sink.out(), &outCbs_, this);
    if (err != 0) return Fail(Error(g.Text(err)));
    return {};
  }

  Data source, sink;
  std::optional<Error> inErr, outErr;
  uint64_t written = 0;

 private:
  static ssize_t Read(void* h, void* buf, size_t size) {
    auto* p = static_cast<Pipe*>(h);
    auto r = p->in_.Read(std::span<uint8_t>(static_cast<uint8_t*>(buf), size));
    if (!r) {
      p->inErr = r.error();
      errno = EIO;
      return -1;
    }
    return static_cast<ssize_t>(*r);
  }
  static ssize_t Write(void* h, const void* buf, size_t size) {
    auto* p = static_cast<Pipe*>(h);
    auto r = p->out_.Write(ByteView(static_cast<const uint8_t*>(buf), size));
    if (!r) {
      p->outErr = r.error();
      errno = EIO;
      return -1;
    }
    p->written += size;
    return static_cast<ssize_t>(size);
  }

  ByteReader& in_;
  ByteWriter& out_;
  gpgme_data_cbs inCbs_{&Pipe::Read, nullptr, nullptr, nullptr};
  gpgme_data_cbs outCbs_{nullptr, &Pipe::Write, nullptr, nullptr};
};

// Imports the armored key text; returns the fingerprints of the keys taken.
Result<std::vector<std::string>> ImportKey(const Gpgme& g, const Context& ctx, ByteView text, bool wantSecret) {
  if (AsString(text).find("-----BEGIN PGP ") == std::string_view::npos)
    return Fail("no armored OpenPGP data found");
  Data data(g.data_release);
  gpgme_error_t err = g.data_new_from_mem(data.out(), reinterpret_cast<const char*>(text.data()), text.size(), 0);
  if (err == 0) err = g.op_import(ctx.get(), data.get());
  if (err != 0) return Fail(Error(g.Text(err)));
  gpgme_import_result_t res = g.op_import_result(ctx.get());
  std::vector<std::string> fprs;
  std::set<std::string> seen;
  for (gpgme_import_status_t s = res != nullptr ? res->imports : nullptr; s != nullptr; s = s->next) {
    if (s->result == 0 && s->fpr != nullptr && seen.insert(s->fpr).second) fprs.emplace_back(s->fpr);
  }
  if (fprs.empty()) return Fail("no usable OpenPGP key found");
  if (wantSecret && res->secret_imported + res->secret_unchanged == 0) return Fail("no private key found");
  return fprs;
}

// The home and context of one operation with the key imported.
struct Session {
  const Gpgme* g;
  std::optional<KeyHome> home;
  std::optional<Context> ctx;
  std::vector<std::string> fprs;
};

Result<void> OpenSession(Session& s, ByteView keyText, bool secret) {
  // Nothing can be parsed without the library and a key home; both count as
  // making the key ring.
  auto g = LoadGpgme();
  if (!g) return Fail(Wrapf(g.error(), "gpg: unable to create new keyring {}"));
  s.g = *g;
  s.home.emplace(*s.g);
  s.ctx.emplace(s.g->ctx_release);
  auto made = s.home->Create();
  if (made) made = OpenContext(*s.g, *s.ctx, s.home->Path());
  if (!made) return Fail(Wrapf(made.error(), "gpg: unable to create new keyring {}"));
  auto fprs = ImportKey(*s.g, *s.ctx, keyText, secret);
  if (!fprs)
    return Fail(secret ? Wrapf(fprs.error(), "gpg: unable to parse private key {}")
                       : Wrapf(fprs.error(), "gpg: unable to parse public key {}"));
  s.fprs = std::move(*fprs);
  return {};
}

// Releases the keys of a recipient list.
struct KeyList {
  const Gpgme& g;
  std::vector<gpgme_key_t> keys;
  ~KeyList() {
    for (gpgme_key_t k : keys)
      if (k != nullptr) g.key_unref(k);
  }
};

}  // namespace

Result<void> EncryptStreamWithPGP(const StreamKeyInfo& info, ByteReader& in, ByteWriter& out) {
  Session s;
  MORVELIN_TRY_VOID(OpenSession(s, info.DerivedKey, false));
  const Gpgme& g = *s.g;

  KeyList recipients{g, {}};
  for (const std::string& fpr : s.fprs) {
    gpgme_key_t key = nullptr;
    gpgme_error_t err = g.get_key(s.ctx->get(), fpr.c_str(), &key, 0);
    if (err != 0) return Fail(Wrapf(Error(g.Text(err)), "gpg: unable to create new keyring {}"));
    recipients.keys.push_back(key);
  }
  recipients.keys.push_back(nullptr);

  Pipe pipe(g, in, out);
  if (auto r = pipe.Open(g); !r) return Fail(Wrapf(r.error(), "gpg: unable to create encryption stream {}"));

  auto flags = static_cast<gpgme_encrypt_flags_t>(GPGME_ENCRYPT_ALWAYS_TRUST | GPGME_ENCRYPT_NO_COMPRESS);
  gpgme_error_t err = g.op_encrypt(s.ctx->get(), recipients.keys.data(), flags, pipe.source.get(), pipe.sink.get());
  if (pipe.inErr) return Fail(Wrapf(*pipe.inErr, "gpg: unable to write encrypted file {}"));
  if (pipe.outErr) return Fail(Wrapf(*pipe.outErr, "gpg: unable to write encrypted file {}"));
  if (err != 0) {
    std::string why = g.Text(err);
    gpgme_encrypt_result_t res = g.op_encrypt_result(s.ctx->get());
    if (res != nullptr && res->invalid_recipients != nullptr && res->invalid_recipients->reason != 0)
      why += ": " + g.Text(res->invalid_recipients->reason);
    return Fail(Wrapf(Error(why), "gpg: unable to create encryption stream {}"));
  }
  return {};
}

Result<void> DecryptStreamWithGPG(const StreamKeyInfo& info, ByteReader& in, ByteWriter& out) {
  Session s;
  MORVELIN_TRY_VOID(OpenSession(s, info.DerivedKey, true));
  const Gpgme& g = *s.g;

  Pipe pipe(g, in, out);
  if (auto r = pipe.Open(g); !r) return Fail(Wrapf(r.error(), "gpg: unable to create decryption stream {}"));

  gpgme_error_t err = g.op_decrypt(s.ctx->get(), pipe.source.get(), pipe.sink.get());
  if (pipe.outErr) return Fail(Wrapf(*pipe.outErr, "gpg: unable to write decrypted file {}"));
  // Before any plaintext came out the message itself was refused; after, its
  // body failed part way (a cut or altered message).
  auto failed = [&](Error e) {
    return Fail(pipe.written == 0 ? Wrapf(std::move(e), "gpg: unable to create decryption stream {}")
                                  : Wrapf(std::move(e), "gpg: unable to write decrypted file {}"));
  };
  if (pipe.inErr) return failed(*pipe.inErr);
  if (err != 0) return failed(Error(g.Text(err)));
  return {};
}

}  // namespace morvelin::crypto_ex
