// An Oracle listener and database for tests on 127.0.0.1 (plain or TLS,
// optionally asking for a client certificate) that holds one user and one
// service: the connect exchange (with a redirect or a resend on demand), the
// protocol and data-type negotiation, the two login phases with the SHA-1 or
// the PBKDF2 password verifier, checked here from the stored password with
// its own derivation, and the ping.
#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/testing/loopback_listener.h"
#include "remote/sqldb/tns_wire.h"

namespace fake {

class TnsServer {
 public:
  struct Tls {
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    X509* clientCa = nullptr;  // set: a client certificate from this CA is required
  };

  TnsServer(std::string user, std::string password, std::string service, uint32_t verifier,
            std::optional<Tls> tls = std::nullopt)
      : user_(std::move(user)),
        password_(std::move(password)),
        service_(std::move(service)),
        verifier_(verifier) {
    if (tls) {
      ctx_ = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate(ctx_, tls->cert);
      SSL_CTX_use_PrivateKey(ctx_, tls->key);
      if (tls->clientCa != nullptr) {
        X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx_), tls->clientCa);
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
      }
    }
    listener_.emplace([this](int fd) { session(fd); });
  }
  ~TnsServer() {
    listener_.reset();
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }
  std::string Port() const { return std::to_string(listener_->Port()); }

  // The first connection is redirected to this same listener / asked to
  // resend its connect packet.
  bool redirectFirst = false;
  bool resendFirst = false;
  // Pings are refused with an error.
  bool failPings = false;
  // The login's last phase proves a key other than the session's.
  bool wrongProof = false;
  // The first reply of this stage is replaced by these raw bytes, after
  // which the connection ends; empty: no reply, and the connection is held
  // until the client leaves.
  enum class Stage { None, Connect, Negotiate, Challenge, Login };
  Stage rawStage = Stage::None;
  std::string rawReply;
  // Runs inside the last login phase, before the answer is sent.
  std::function<void()> onLogin;

  std::atomic<int> connections = 0, open = 0, logins = 0, pings = 0, logoffs = 0;

  std::string LastPassword() const {
    std::lock_guard l(mu_);
    return lastPassword_;
  }
  std::string LastUser() const {
    std::lock_guard l(mu_);
    return lastUser_;
  }
  std::string LastDescriptor() const {
    std::lock_guard l(mu_);
    return lastDescriptor_;
  }

 private:
  struct Io {
    int fd;
    SSL* ssl;
    bool large = false;
    bool read(char* out, size_t n) {
      size_t done = 0;
      while (done < n) {
        const ssize_t got =
            ssl ? SSL_read(ssl, out + done, int(n - done)) : recv(fd, out + done, n - done, 0);
        if (got <= 0) return false;
        done += size_t(got);
      }
      return true;
    }
    bool write(const std::string& d) {
      return ssl ? SSL_write(ssl, d.data(), int(d.size())) == int(d.size())
                 : send(fd, d.data(), d.size(), MSG_NOSIGNAL) == ssize_t(d.size());
    }
    std::optional<morvelin::sqldb::tns::Packet> packet() {
      auto p = morvelin::sqldb::tns::ReadPacket([this](char* o, size_t n) { return read(o, n); }, large);
      if (!p) return std::nullopt;
      return *p;
    }
    // The messages of the next data packet.
    std::optional<std::string> data() {
      auto p = packet();
      if (!p || p->type != morvelin::sqldb::tns::kData || p->payload.size() < 2) return std::nullopt;
      if (morvelin::sqldb::tns::GetU16(p->payload, 0) & morvelin::sqldb::tns::kDataEof) return std::nullopt;
      return p->payload.substr(2);
    }
    bool reply(const std::string& messages) {
      return write(morvelin::sqldb::tns::EncodeData(messages, large));
    }
  };

  static std::string hex(std::string_view b) {
    static constexpr char d[] = "0123456789ABCDEF";
    std::string o;
    for (unsigned char c : b) o += {d[c >> 4], d[c & 0xf]};
    return o;
  }
  static std::string unhex(std::string_view h) {
    std::string o;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
      o += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
    return o;
  }
  static std::string randomBytes(size_t n) {
    std::string b(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(b.data()), int(n));
    return b;
  }
  static std::string md(const EVP_MD* m, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, m, nullptr);
    return std::string(reinterpret_cast<char*>(out), n);
  }
  static std::string kdf(std::string_view secret, std::string_view salt, int rounds, size_t len) {
    std::string out(len, '\0');
    PKCS5_PBKDF2_HMAC(secret.data(), int(secret.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                      int(salt.size()), rounds, EVP_sha512(), int(len),
                      reinterpret_cast<unsigned char*>(out.data()));
    return out;
  }
  // AES-CBC, zero IV, no padding; whole blocks in and out (else empty).
  static std::string aes(const std::string& key, std::string_view in, bool enc) {
    if (in.empty() || in.size() % 16 != 0) return {};
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    const unsigned char iv[16] = {};
    EVP_CipherInit_ex(c, key.size() == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc(), nullptr,
                      reinterpret_cast<const unsigned char*>(key.data()), iv, enc ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(c, 0);
    std::string out(in.size(), '\0');
    int n = 0;
    EVP_CipherUpdate(c, reinterpret_cast<unsigned char*>(out.data()), &n,
                     reinterpret_cast<const unsigned char*>(in.data()), int(in.size()));
    EVP_CIPHER_CTX_free(c);
    return out;
  }
  // The salted and padded form of a value the client sealed: the value.
  static std::optional<std::string> unseal(const std::string& key, const std::string& hexText) {
    const std::string plain = aes(key, unhex(hexText), false);
    if (plain.size() < 32) return std::nullopt;
    const size_t pad = static_cast<unsigned char>(plain.back());
    if (pad == 0 || pad > 16) return std::nullopt;
    return plain.substr(16, plain.size() - 16 - pad);
  }

  bool raw(Io& io, Stage s) {
    if (rawStage != s) return false;
    if (!rawReply.empty()) {
      io.write(rawReply);
      return true;
    }
    char sink;
    while (io.read(&sink, 1)) {
    }
    return true;
  }

  void session(int fd) {
    const int index = ++connections;
    ++open;
    SSL* ssl = nullptr;
    if (ctx_ != nullptr) {
      ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        close(fd);
        --open;
        return;
      }
    }
    Io io{fd, ssl};
    serve(io, index);
    if (ssl != nullptr) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    close(fd);
    --open;
  }

  void serve(Io& io, int index) {
    namespace tns = morvelin::sqldb::tns;
    std::string descriptor;
    for (bool resent = false;;) {
      auto p = io.packet();
      if (!p || p->type != tns::kConnect) return;
      auto c = tns::ParseConnect(p->payload);
      if (!c) return;
      descriptor = c->descriptor;
      if (descriptor.empty() && c->dataLength > 0) {
        auto d = io.data();
        if (!d) return;
        descriptor = *d;
      }
      if (raw(io, Stage::Connect)) return;
      if (resendFirst && index == 1 && !resent) {
        resent = true;
        io.write(tns::EncodePacket(tns::kResend, "", false));
        continue;
      }
      break;
    }
    {
      std::lock_guard l(mu_);
      lastDescriptor_ = descriptor;
    }
    if (redirectFirst && index == 1) {
      io.write(tns::EncodePacket(
          tns::kRedirect,
          tns::RedirectPayload("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + Port() + "))"), false));
      return;
    }
    if (tns::DescriptorValue(descriptor, "SERVICE_NAME") != service_) {
      io.write(tns::EncodePacket(tns::kRefuse,
                                 tns::RefusePayload("(DESCRIPTION=(TMP=)(VSNNUM=0)(ERR=12514))"), false));
      return;
    }
    io.write(tns::EncodePacket(tns::kAccept, tns::AcceptPayload(317, 8192), false));
    io.large = true;

    // Protocol and data types.
    auto proto = io.data();
    if (!proto || proto->empty() || (*proto)[0] != tns::kMsgProtocol) return;
    if (raw(io, Stage::Negotiate)) return;
    tns::Writer pw;
    pw.U8(tns::kMsgProtocol);
    pw.U8(6);
    pw.U8(0);
    pw.CString("test listener");
    pw.out += std::string("\x69\x03\x01\x00\x00\x00\x00", 7);  // character set, flags, no elements, no FDO
    pw.U8(4);
    pw.out += std::string("\x06\x01\x00\x00", 4);
    pw.U8(0);
    if (!io.reply(pw.out)) return;
    auto types = io.data();
    if (!types || types->empty() || (*types)[0] != tns::kMsgDataTypes) return;
    tns::Writer tw;
    tw.U8(tns::kMsgDataTypes);
    for (uint16_t t : {1, 2, 12, 96}) {
      tns::PutU16(tw.out, t);
      tns::PutU16(tw.out, t);
    }
    tns::PutU16(tw.out, 0);
    if (!io.reply(tw.out)) return;

    // First login phase: the challenge.
    std::string user;
    auto one = call(io, tns::kFnAuthPhaseOne, &user);
    if (!one) return;
    if (raw(io, Stage::Challenge)) return;
    std::string key, passwordKey, serverPart, mixingSalt;
    const int mixingRounds = 3;
    tns::Writer cw;
    cw.U8(tns::kMsgParameter);
    if (verifier_ == tns::kVerifierSha1) {
      const std::string salt = randomBytes(10);
      key = md(EVP_sha1(), password_ + salt) + std::string(4, '\0');
      serverPart = randomBytes(48);
      cw.UInt(2);
      cw.KeyValue("AUTH_SESSKEY", hex(aes(key, serverPart, true)));
      cw.KeyValue("AUTH_VFR_DATA", hex(salt), verifier_);
    } else {
      const std::string salt = randomBytes(16);
      mixingSalt = randomBytes(16);
      passwordKey = kdf(password_, salt + "AUTH_PBKDF2_SPEEDY_KEY", 4096, 64);
      key = md(EVP_sha512(), passwordKey + salt).substr(0, 32);
      serverPart = randomBytes(32);
      cw.UInt(5);
      cw.KeyValue("AUTH_SESSKEY", hex(aes(key, serverPart, true)));
      cw.KeyValue("AUTH_VFR_DATA", hex(salt), verifier_);
      cw.KeyValue("AUTH_PBKDF2_CSK_SALT", hex(mixingSalt));
      cw.KeyValue("AUTH_PBKDF2_VGEN_COUNT", "4096");
      cw.KeyValue("AUTH_PBKDF2_SDER_COUNT", std::to_string(mixingRounds));
    }
    tns::PutError(cw, {});
    if (!io.reply(cw.out)) return;

    // Second phase: the client's key half, the password and the proof.
    auto two = call(io, tns::kFnAuthPhaseTwo, nullptr);
    if (!two) return;
    const std::string clientPart = aes(key, unhex((*two)["AUTH_SESSKEY"]), false);
    std::string combo;
    if (clientPart.size() != serverPart.size()) return;
    if (verifier_ == tns::kVerifierSha1) {
      std::string mix(24, '\0');
      for (size_t i = 0; i < 24; ++i) mix[i] = char(serverPart[16 + i] ^ clientPart[16 + i]);
      combo = (md(EVP_md5(), mix.substr(0, 16)) + md(EVP_md5(), mix.substr(16))).substr(0, 24);
    } else {
      combo = kdf(hex(clientPart + serverPart), mixingSalt, mixingRounds, 32);
    }
    const auto password = unseal(combo, (*two)["AUTH_PASSWORD"]);
    bool speedyOk = true;
    if (verifier_ == tns::kVerifierPbkdf2) {
      const std::string speedy = aes(combo, unhex((*two)["AUTH_PBKDF2_SPEEDY_KEY"]), false);
      speedyOk = speedy.size() == 80 && speedy.substr(16) == passwordKey;
    }
    {
      std::lock_guard l(mu_);
      lastUser_ = user;
      lastPassword_ = password.value_or("<undecryptable>");
    }
    if (onLogin) onLogin();
    if (raw(io, Stage::Login)) return;
    if (!password || *password != password_ || user != user_ || !speedyOk) {
      // A break, the client's reset, then the error.
      io.write(tns::EncodePacket(tns::kMarker, std::string("\x01\x00\x01", 3), true));
      auto reset = io.packet();
      if (!reset || reset->type != tns::kMarker) return;
      tns::Writer ew;
      tns::PutError(ew, {.number = 1017, .message = "ORA-01017: invalid username/password; logon denied"});
      io.reply(ew.out);
      char sink;
      while (io.read(&sink, 1)) {
      }
      return;
    }
    ++logins;
    tns::Writer lw;
    lw.U8(tns::kMsgParameter);
    lw.UInt(2);
    std::string proofPlain = randomBytes(16) + "SERVER_TO_CLIENT" + std::string(16, '\x10');
    lw.KeyValue("AUTH_SVR_RESPONSE",
                hex(aes(wrongProof ? std::string(combo.size(), 'k') : combo, proofPlain, true)));
    lw.KeyValue("AUTH_SESSION_ID", std::to_string(index));
    tns::PutError(lw, {});
    if (!io.reply(lw.out)) return;

    // Calls until the client leaves.
    for (;;) {
      auto m = io.data();
      if (!m || m->size() < 3 || (*m)[0] != tns::kMsgFunction) return;
      const auto fn = static_cast<uint8_t>((*m)[1]);
      tns::Writer rw;
      if (fn == tns::kFnPing && !failPings) {
        ++pings;
        rw.U8(tns::kMsgStatus);
        rw.UInt(0);
        rw.UInt(0);
      } else if (fn == tns::kFnPing) {
        tns::PutError(rw, {.number = 3113, .message = "ORA-03113: end-of-file on communication channel"});
      } else if (fn == tns::kFnLogoff) {
        ++logoffs;
        tns::PutError(rw, {});
      } else {
        tns::PutError(
            rw, {.number = 3115, .message = "ORA-03115: unsupported network datatype or representation"});
      }
      if (!io.reply(rw.out)) return;
    }
  }

  // A login phase's function call: its key-value pairs (and the user).
  std::optional<std::map<std::string, std::string>> call(Io& io, uint8_t fn, std::string* user) {
    namespace tns = morvelin::sqldb::tns;
    auto m = io.data();
    if (!m) return std::nullopt;
    tns::Reader r(*m);
    if (r.U8() != tns::kMsgFunction || r.U8() != fn) return std::nullopt;
    r.U8();  // sequence
    const bool hasUser = r.U8() != 0;
    const uint64_t userLen = r.UInt();
    r.UInt();  // mode
    r.U8();
    const uint64_t n = r.UInt();
    r.U8();
    r.U8();
    std::string u = hasUser && userLen > 0 ? r.Bytes() : std::string();
    if (user != nullptr) *user = u;
    std::map<std::string, std::string> pairs;
    for (uint64_t i = 0; i < n && r.ok(); ++i) {
      auto p = r.KeyValue();
      pairs[p.key] = p.value;
    }
    if (!r.ok()) return std::nullopt;
    return pairs;
  }

  std::string user_, password_, service_;
  uint32_t verifier_;
  SSL_CTX* ctx_ = nullptr;
  mutable std::mutex mu_;
  std::string lastPassword_, lastUser_, lastDescriptor_;
  std::optional<morvelin::local_server::LoopbackListener> listener_;
};

}  // namespace fake
