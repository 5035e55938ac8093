#include "infra/crypto_ex/pgp_stream.h"

#include <cerrno>
#include <optional>
#include <string>

#include "infra/crypto_ex/internal/pgp_engine.h"

namespace morvelin::crypto_ex {
namespace {

using internal::Gpgme;
using internal::KeyList;
using internal::Session;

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

  internal::Data source, sink;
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

// Opens the session of one operation with the key imported.
Result<void> OpenSession(Session& s, ByteView keyText, bool secret) {
  // Nothing can be parsed without the library and a key home; both count as
  // making the key ring.
  if (auto r = s.Open(); !r) return Fail(Wrapf(r.error(), "gpg: unable to create new keyring {}"));
  if (auto r = s.Import(keyText, secret); !r)
    return Fail(secret ? Wrapf(r.error(), "gpg: unable to parse private key {}")
                       : Wrapf(r.error(), "gpg: unable to parse public key {}"));
  return {};
}

}  // namespace

Result<void> EncryptStreamWithPGP(const StreamKeyInfo& info, ByteReader& in, ByteWriter& out) {
  Session s;
  MORVELIN_TRY_VOID(OpenSession(s, info.DerivedKey, false));
  const Gpgme& g = s.g();

  KeyList recipients(g);
  if (auto r = s.Keys(recipients, false); !r)
    return Fail(Wrapf(r.error(), "gpg: unable to create new keyring {}"));

  Pipe pipe(g, in, out);
  if (auto r = pipe.Open(g); !r) return Fail(Wrapf(r.error(), "gpg: unable to create encryption stream {}"));

  auto flags = static_cast<gpgme_encrypt_flags_t>(GPGME_ENCRYPT_ALWAYS_TRUST | GPGME_ENCRYPT_NO_COMPRESS);
  gpgme_error_t err = g.op_encrypt(s.ctx(), recipients.terminated(), flags, pipe.source.get(), pipe.sink.get());
  if (pipe.inErr) return Fail(Wrapf(*pipe.inErr, "gpg: unable to write encrypted file {}"));
  if (pipe.outErr) return Fail(Wrapf(*pipe.outErr, "gpg: unable to write encrypted file {}"));
  if (err != 0) return Fail(Wrapf(Error(s.EncryptFailure(err)), "gpg: unable to create encryption stream {}"));
  return {};
}

Result<void> DecryptStreamWithGPG(const StreamKeyInfo& info, ByteReader& in, ByteWriter& out) {
  Session s;
  MORVELIN_TRY_VOID(OpenSession(s, info.DerivedKey, true));
  const Gpgme& g = s.g();

  Pipe pipe(g, in, out);
  if (auto r = pipe.Open(g); !r) return Fail(Wrapf(r.error(), "gpg: unable to create decryption stream {}"));

  gpgme_error_t err = g.op_decrypt(s.ctx(), pipe.source.get(), pipe.sink.get());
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
