// An Oracle listener and database for tests on 127.0.0.1 (plain or TLS,
// optionally asking for a client certificate) that holds one user and one
// service: the connect exchange (with a redirect or a resend on demand), the
// protocol and data-type negotiation, the two login phases with the SHA-1 or
// the PBKDF2 password verifier, checked here from the stored password with
// its own derivation, the ping, and statements from a table the test fills
// (queries with their columns and rows, fetched in as many calls as the
// client asks for; statements with a row count; errors), in the formats a
// server sends them.
#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/testing/loopback_listener.h"
#include "remote/sqldb/oracle/tns_wire.h"

namespace fake {

class TnsServer {
 public:
  struct Tls {
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    X509* clientCa = nullptr;  // set: a client certificate from this CA is required
  };

  // A column of a query, as the describe information gives it.
  struct Column {
    std::string name;
    uint8_t type = 1;  // VARCHAR2
    uint8_t csfrm = 1;  // 1: the database character set, 2: the national one, 0: not text
    int8_t precision = 0;
    int8_t scale = 0;
    uint32_t size = 4000;
  };
  // What a statement answers: a query's columns and rows (values in wire
  // form, see the encoders below; nullopt is NULL), a row count, or an error.
  struct Statement {
    std::vector<Column> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
    uint64_t rowCount = 0;
    uint32_t errorNumber = 0;
    std::string errorText;
    // Set: the rows before this one are sent, and the call that would
    // send it fails with fetchError (a number and text, as above).
    std::optional<size_t> failAtRow;
    std::pair<uint32_t, std::string> fetchError;
    // Set: the execution never ends on its own; a break from the client
    // ends it (the server's break, the client's reset, ORA-01013).
    bool holdUntilBreak = false;
  };
  // The statements the database knows, by their exact text; set before the
  // first connection.
  std::map<std::string, Statement> statements;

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
  enum class Stage { None, Connect, Negotiate, Challenge, Login, Execute, Fetch, LobRead };
  // Values equal to the row before's are left out of a row, with a bit
  // vector naming the columns sent, as servers do (within one fetch).
  bool leaveOutRepeats = true;
  // After a raw reply the connection is reset (not closed in order).
  bool resetAfterRaw = false;
  Stage rawStage = Stage::None;
  std::string rawReply;
  // Runs inside the last login phase, before the answer is sent.
  std::function<void()> onLogin;

  std::atomic<int> connections = 0, open = 0, logins = 0, pings = 0, logoffs = 0, executes = 0, rowsSent = 0;
  // Calls that defined a cursor's columns; LOB reads answered.
  std::atomic<int> defines = 0, lobReads = 0;
  // Breaks that ended a held statement.
  std::atomic<int> breaks = 0;
  // The longest data packet a client sent after the login, header included.
  std::atomic<size_t> longestPacket = 0;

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

  // A describe message of these columns, for tests that write raw replies.
  static std::string DescribeMessage(const std::vector<Column>& columns) {
    morvelin::sqldb::tns::Writer w;
    putDescribe(w, columns);
    return w.out;
  }

  // The types and content flags of the last define's columns.
  std::vector<std::pair<uint8_t, uint64_t>> LastDefine() const {
    std::lock_guard l(mu_);
    return lastDefine_;
  }

  std::string LastSql() const {
    std::lock_guard l(mu_);
    return lastSql_;
  }

 private:
  // The protocol version accepted, the two-task field version and the
  // server version the login reports (19.3).
  static constexpr uint16_t kVersion = 315;
  static constexpr uint8_t kFieldVersion = 8;
  static constexpr size_t kCompileCaps = 53, kCapFieldVersion = 7;
  static constexpr uint32_t kServerVersionNumber = (19u << 24) | (3u << 20);
  static constexpr uint8_t kMsgRowHeader = 6, kMsgRowData = 7, kMsgDescribeInfo = 16, kMsgPiggyback = 17,
                           kMsgBitVector = 21;
  static constexpr uint8_t kFnLobOp = 96, kMsgLobData = 14;
  // Execute options: execute, fetch.
  static constexpr uint32_t kExecExecute = 0x20, kExecFetch = 0x40;
  static constexpr uint8_t kTypeClob = 112, kTypeBlob = 113;
  static constexpr uint8_t kFnFetch = 5, kFnReexecute = 4, kFnCommit = 14, kFnRollback = 15, kFnExecute = 94,
                           kFnReexecuteAndFetch = 78, kFnCloseCursors = 105;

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
    uint32_t sdu = 8192;
    // The messages of the next data packet (a message longer than a packet
    // goes on in the next ones: the caller asks for them when its parse
    // runs out).
    std::optional<std::string> data() {
      auto p = packet();
      if (!p || p->type != morvelin::sqldb::tns::kData || p->payload.size() < 2) return std::nullopt;
      if (morvelin::sqldb::tns::GetU16(p->payload, 0) & morvelin::sqldb::tns::kDataEof) return std::nullopt;
      return p->payload.substr(2);
    }
    // The messages in as many data packets as the SDU needs.
    bool reply(const std::string& messages) {
      const size_t room = sdu - 10;
      std::string out;
      for (size_t at = 0; at < messages.size() || at == 0; at += room) {
        out += morvelin::sqldb::tns::EncodeData(std::string_view(messages).substr(at, room), large);
        if (messages.empty()) break;
      }
      return write(out);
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
    const bool reset = resetAfterRaw && rawStage != Stage::None;
    if (reset) {
      const linger hard{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    if (ssl != nullptr) {
      if (!reset) SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    close(fd);
    --open;
  }

  void serve(Io& io, int index) {
    namespace tns = morvelin::sqldb::tns;
    std::string descriptor;
    uint32_t sdu = 0;
    for (bool resent = false;;) {
      auto p = io.packet();
      if (!p || p->type != tns::kConnect) return;
      auto c = tns::ParseConnect(p->payload);
      if (!c) return;
      descriptor = c->descriptor;
      sdu = c->sdu;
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
    io.sdu = std::min<uint32_t>(sdu < 512 ? 8192 : sdu, 8192);
    io.write(tns::EncodePacket(tns::kAccept, tns::AcceptPayload(kVersion, io.sdu), false));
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
    pw.out += std::string("\x69\x03", 2);  // AL32UTF8, low byte first
    pw.U8(1);                               // flags
    pw.out += std::string("\x00\x00", 2);  // no elements
    // The FDO: its national character set (AL16UTF16) at 6 + [5] + [6] + 3.
    const std::string fdo("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x07\xd0", 11);
    tns::PutU16(pw.out, static_cast<uint16_t>(fdo.size()));
    pw.out += fdo;
    std::string compile(kCompileCaps, '\0');
    compile[kCapFieldVersion] = static_cast<char>(kFieldVersion);
    pw.Bytes(compile);
    pw.Bytes(std::string(7, '\0'));  // runtime capabilities
    if (!io.reply(pw.out)) return;
    auto types = io.data();
    if (!types || types->empty() || (*types)[0] != tns::kMsgDataTypes) return;
    tns::Writer tw;
    tw.U8(tns::kMsgDataTypes);
    tns::PutU16(tw.out, 0);  // every type as the client asked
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
      io.write(tns::EncodePacket(tns::kMarker, std::string("\x01\x00\x02", 3), true));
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
    lw.UInt(4);
    std::string proofPlain = randomBytes(16) + "SERVER_TO_CLIENT" + std::string(16, '\x10');
    lw.KeyValue("AUTH_SVR_RESPONSE",
                hex(aes(wrongProof ? std::string(combo.size(), 'k') : combo, proofPlain, true)));
    lw.KeyValue("AUTH_SESSION_ID", std::to_string(index));
    lw.KeyValue("AUTH_SERIAL_NUM", "1");
    lw.KeyValue("AUTH_VERSION_NO", std::to_string(kServerVersionNumber));
    tns::PutError(lw, {});
    if (!io.reply(lw.out)) return;

    // Calls until the client leaves.
    std::map<uint32_t, Cursor> cursors;
    Lobs lobs;
    uint32_t nextCursor = 1;
    std::string pending;
    for (;;) {
      auto more = io.data();
      if (!more) return;
      longestPacket = std::max<size_t>(longestPacket, more->size() + 10);
      pending += *more;
      tns::Reader r(pending);
      uint8_t type = r.U8();
      // Piggybacked calls first: closing cursors.
      while (r.ok() && type == kMsgPiggyback) {
        const uint8_t fn = r.U8();
        r.U8();  // sequence
        if (fn != kFnCloseCursors) return;
        r.U8();
        const uint64_t n = r.UInt();
        for (uint64_t i = 0; i < n && r.ok(); ++i) cursors.erase(static_cast<uint32_t>(r.UInt()));
        type = r.U8();
      }
      if (!r.ok() || type != tns::kMsgFunction) return;
      const uint8_t fn = r.U8();
      r.U8();  // sequence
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
      } else if (fn == kFnExecute) {
        auto e = parseExecute(r);
        if (!e && r.truncated()) continue;  // the rest is in the next packet
        if (!e) return;
        if (raw(io, Stage::Execute)) return;
        ++executes;
        {
          std::lock_guard l(mu_);
          lastSql_ = e->sql;
        }
        uint32_t id = e->cursorId;
        if (id == 0) {
          auto it = statements.find(e->sql);
          if (it == statements.end()) {
            tns::PutError(rw, {.number = 900, .message = "ORA-00900: invalid SQL statement\n"});
            pending.clear();
            if (!io.reply(rw.out)) return;
            continue;
          }
          id = nextCursor++;
          cursors[id] = Cursor{.statement = &it->second};
        }
        auto cur = cursors.find(id);
        if (cur == cursors.end()) return;
        if (cur->second.statement->holdUntilBreak) {
          auto brk = io.packet();
          if (!brk || brk->type != tns::kMarker || brk->payload.size() < 3 || brk->payload[2] != 1) return;
          ++breaks;
          io.write(tns::EncodePacket(tns::kMarker, std::string("\x01\x00\x01", 3), true));
          auto reset = io.packet();
          if (!reset || reset->type != tns::kMarker) return;
          io.write(tns::EncodePacket(tns::kMarker, std::string("\x01\x00\x02", 3), true));
          tns::PutError(rw, {.number = 1013, .message = "ORA-01013: user requested cancel of current operation\n"});
          pending.clear();
          if (!io.reply(rw.out)) return;
          continue;
        }
        if (!(e->options & kExecExecute)) {
          // Defines alone (the types the client wants the columns in):
          // the rows come with the next fetch.
          ++defines;
          {
            std::lock_guard l(mu_);
            lastDefine_ = e->defines;
          }
          tns::PutError(rw, {.cursorId = id, .rowCount = cur->second.next});
        } else {
          if (id == e->cursorId) cur->second.next = 0;  // executed again
          answer(rw, id, cur->second, (e->options & kExecFetch) ? e->rows : 0, id != e->cursorId, lobs);
        }
      } else if (fn == kFnReexecute || fn == kFnReexecuteAndFetch) {
        const auto id = static_cast<uint32_t>(r.UInt());
        const uint64_t rows = r.UInt();
        auto cur = cursors.find(id);
        if (!r.ok() || cur == cursors.end()) return;
        cur->second.next = 0;
        answer(rw, id, cur->second, fn == kFnReexecuteAndFetch ? rows : 0, false, lobs);
      } else if (fn == kFnFetch) {
        const auto id = static_cast<uint32_t>(r.UInt());
        const uint64_t rows = r.UInt();
        auto cur = cursors.find(id);
        if (!r.ok() || cur == cursors.end()) return;
        if (raw(io, Stage::Fetch)) return;
        answerRows(rw, id, cur->second, rows, lobs);
      } else if (fn == kFnLobOp) {
        if (raw(io, Stage::LobRead)) return;
        if (!answerLob(r, rw, lobs)) return;
      } else if (fn == kFnCommit || fn == kFnRollback) {
        tns::PutError(rw, {});
      } else {
        tns::PutError(
            rw, {.number = 3115, .message = "ORA-03115: unsupported network datatype or representation\n"});
      }
      pending.clear();
      if (!io.reply(rw.out)) return;
    }
  }

  // The LOBs a session's rows gave locators for, by locator: their bytes
  // as the reads return them (a CLOB's in UTF-16, whose units its
  // amounts and offsets count; a BLOB's as they are).
  struct Lob {
    std::string data;
    bool clob = false;
  };
  using Lobs = std::map<std::string, Lob>;
  static bool isLob(uint8_t type) { return type == kTypeClob || type == kTypeBlob; }
  static constexpr uint32_t kLobChunkSize = 8132;
  static constexpr size_t kLocatorLength = 40;
  // A locator: its length past the first two bytes, flags (a CLOB's say
  // that it is stored in a varying-width character set, so that reads
  // return UTF-16), and the LOB's number in this session.
  static std::string locator(uint32_t number, bool clob) {
    std::string l(kLocatorLength, '\0');
    l[1] = static_cast<char>(kLocatorLength - 2);
    l[3] = 1;
    l[5] = 0x08;
    if (clob) l[6] = static_cast<char>(0x80);
    for (int i = 0; i < 4; ++i) l[10 + i] = static_cast<char>((number >> (24 - 8 * i)) & 0xff);
    return l;
  }
  // A LOB value of row data: the locator's length, the LOB's length (in
  // characters for a CLOB) and chunk size, then the locator.
  static void putLob(morvelin::sqldb::tns::Writer& w, const Column& c, const std::string& data, Lobs& lobs) {
    const bool clob = c.type == kTypeClob;
    const std::string loc = locator(static_cast<uint32_t>(lobs.size() + 1), clob);
    lobs[loc] = Lob{data, clob};
    w.UInt(loc.size());
    w.UInt(clob ? data.size() / 2 : data.size());
    w.UInt(kLobChunkSize);
    w.Bytes(loc);
  }
  // LOB operations.
  static constexpr uint32_t kLobGetLength = 0x0001, kLobRead = 0x0002, kLobGetChunkSize = 0x4000,
                            kLobOpen = 0x8000, kLobClose = 0x10000, kLobIsOpen = 0x11000, kLobFreeTemp = 0x0111;
  // A LOB operation on a locator of this session: a read's data, then the
  // locator and the amount, then the call's end.
  bool answerLob(morvelin::sqldb::tns::Reader& r, morvelin::sqldb::tns::Writer& w, Lobs& lobs) {
    namespace tns = morvelin::sqldb::tns;
    r.U8();  // pointer: the source locator
    const uint64_t sourceLength = r.UInt();
    r.U8();  // pointer: the destination locator
    const uint64_t destLength = r.UInt();
    r.UInt();  // short offsets
    r.UInt();
    r.U8();  // pointer: character set
    r.U8();  // pointer: short amount
    r.U8();  // pointer: NULL LOB
    const uint64_t op = r.UInt();
    r.U8();  // pointer: SCN
    r.U8();
    const uint64_t offset = r.UInt();
    r.UInt();  // destination offset
    const bool sendAmount = r.U8() != 0;
    r.Raw(6);  // array LOB fields
    const std::string source = r.Raw(sourceLength);
    r.Raw(destLength);
    const uint64_t amount = sendAmount ? r.UInt() : 0;
    if (!r.ok()) return false;
    auto it = lobs.find(source);
    if (it == lobs.end()) {
      tns::PutError(w, {.number = 22275, .message = "ORA-22275: invalid LOB locator specified\n"});
      return true;
    }
    const Lob& lob = it->second;
    const uint64_t unit = lob.clob ? 2 : 1;
    const uint64_t units = lob.data.size() / unit;
    uint64_t returned = 0;
    if (op == kLobRead) {
      ++lobReads;
      // A read from the end on (an empty LOB's first) returns no data.
      if (offset >= 1 && offset <= units) {
        returned = std::min<uint64_t>(amount, units - (offset - 1));
        w.U8(kMsgLobData);
        w.Bytes(lob.data.substr((offset - 1) * unit, returned * unit));
      }
    } else if (op == kLobGetLength) {
      returned = units;
    } else if (op == kLobGetChunkSize) {
      returned = kLobChunkSize;
    } else if (op != kLobOpen && op != kLobClose && op != kLobIsOpen && op != kLobFreeTemp) {
      tns::PutError(w, {.number = 3115, .message = "ORA-03115: unsupported network datatype or representation\n"});
      return true;
    }
    w.U8(tns::kMsgParameter);
    w.out += source;
    if (sendAmount) w.UInt(returned);
    if (op == kLobIsOpen) w.out += std::string(1, '\0');
    tns::PutError(w, {});
    return true;
  }

  struct Cursor {
    const Statement* statement = nullptr;
    size_t next = 0;  // the next row to send
  };

  // An execute call's cursor (0: a new statement), its text and the rows
  // it fetches at once.
  struct Execute {
    uint32_t options = 0;
    std::vector<std::pair<uint8_t, uint64_t>> defines;  // type, content flags
    uint32_t cursorId = 0;
    std::string sql;
    uint64_t rows = 0;
  };
  static std::optional<Execute> parseExecute(morvelin::sqldb::tns::Reader& r) {
    Execute e;
    e.options = static_cast<uint32_t>(r.UInt());
    e.cursorId = static_cast<uint32_t>(r.UInt());
    r.U8();                       // pointer: the statement
    const uint64_t sqlLength = r.UInt();
    r.U8();                       // pointer: the options vector
    r.UInt();                     // its length
    r.U8();
    r.U8();
    r.UInt();                     // prefetch buffer size
    e.rows = r.UInt();            // rows to fetch with the execution
    r.UInt();                     // longest LONG value
    r.U8();                       // pointer: binds
    r.UInt();                     // bind count
    for (int i = 0; i < 5; ++i) r.U8();
    r.U8();                       // pointer: defines
    const uint64_t defines = r.UInt();
    r.UInt();                     // registration
    r.U8();
    r.U8();
    r.U8();
    r.UInt();
    r.U8();
    r.UInt();
    r.UInt();
    r.U8();                       // array row counts
    r.UInt();
    r.U8();
    if (kFieldVersion >= 8) {
      r.U8();
      r.UInt();
      r.U8();
      r.UInt();
      r.U8();
    }
    if (sqlLength > 0) e.sql = r.Bytes();
    for (int i = 0; i < 13; ++i) r.UInt();  // the options vector
    // The defines: each column's type and flags as the client wants them.
    for (uint64_t i = 0; i < defines && r.ok(); ++i) {
      const uint8_t type = r.U8();
      r.U8();  // flags
      r.U8();  // precision
      r.U8();  // scale
      r.UInt();  // buffer size
      r.UInt();  // array elements
      const uint64_t contentFlags = r.UInt();
      if (r.UInt() > 0) r.Bytes();  // type identifier
      r.UInt();                     // type version
      r.UInt();                     // character set
      r.U8();                       // its form
      r.UInt();                     // LOB data sent with the row
      if (kFieldVersion >= 8) r.UInt();
      e.defines.emplace_back(type, contentFlags);
    }
    if (!r.ok() || e.sql.size() != sqlLength) return std::nullopt;
    return e;
  }

  // The answer of an execution: a query's description and first rows, or
  // the statement's row count or error.
  void answer(morvelin::sqldb::tns::Writer& w, uint32_t id, Cursor& c, uint64_t rows, bool describe, Lobs& lobs) {
    namespace tns = morvelin::sqldb::tns;
    const Statement& s = *c.statement;
    if (s.errorNumber != 0) {
      tns::PutError(w, {.cursorId = id, .number = s.errorNumber, .message = s.errorText});
      return;
    }
    if (s.columns.empty()) {
      tns::PutError(w, {.cursorId = id, .rowCount = s.rowCount});
      return;
    }
    if (describe) putDescribe(w, s.columns);
    answerRows(w, id, c, rows, lobs);
  }

  static void putDescribe(morvelin::sqldb::tns::Writer& w, const std::vector<Column>& columns) {
    w.U8(kMsgDescribeInfo);
    w.U8(0);  // no raw description
    w.UInt(0);  // longest row
    w.UInt(columns.size());
    if (!columns.empty()) w.U8(0);
    for (size_t i = 0; i < columns.size(); ++i) {
      const Column& c = columns[i];
      w.U8(c.type);
      w.U8(0);  // flags
      w.U8(static_cast<uint8_t>(c.precision));
      w.U8(static_cast<uint8_t>(c.scale));
      w.UInt(c.size);  // buffer size
      w.UInt(0);       // array elements
      w.UInt(0);       // content flags
      w.UInt(0);       // no type identifier
      w.UInt(0);       // type version
      w.UInt(c.csfrm == 2 ? 2000 : c.csfrm == 1 ? 873 : 0);
      w.U8(c.csfrm);
      w.UInt(c.size);  // largest value
      if (kFieldVersion >= 8) w.UInt(0);  // column id
      w.U8(1);         // nulls allowed
      w.U8(0);
      w.UInt(c.name.size());
      if (!c.name.empty()) w.Bytes(c.name);
      w.UInt(0);  // schema
      w.UInt(0);  // type name
      w.UInt(i + 1);
      w.UInt(0);  // flags
    }
    w.UInt(0);  // current date
    for (int i = 0; i < 4; ++i) w.UInt(0);
    w.UInt(0);
  }

  // Up to `rows` rows from the cursor's place, then the call's end: no more
  // rows once the last one is sent.
  void answerRows(morvelin::sqldb::tns::Writer& w, uint32_t id, Cursor& c, uint64_t rows, Lobs& lobs) {
    namespace tns = morvelin::sqldb::tns;
    const Statement& s = *c.statement;
    if (s.failAtRow && c.next == *s.failAtRow && rows > 0) {
      tns::PutError(w, {.cursorId = id, .number = s.fetchError.first, .rowCount = c.next,
                        .message = s.fetchError.second});
      return;
    }
    const size_t end = std::min<size_t>({s.rows.size(), c.next + rows, s.failAtRow.value_or(s.rows.size())});
    if (c.next < end) {
      w.U8(kMsgRowHeader);
      w.U8(0);    // flags
      w.UInt(0);  // requests
      w.UInt(0);  // iteration
      w.UInt(end - c.next);
      w.UInt(0);  // buffer length
      w.UInt(0);  // no bit vector
      w.UInt(0);  // no row address
    }
    rowsSent += static_cast<int>(end - std::min(end, c.next));
    const size_t first = c.next;
    for (; c.next < end; ++c.next) {
      const auto& row = s.rows[c.next];
      std::vector<bool> sent(row.size(), true);
      if (leaveOutRepeats && c.next > first) {
        const auto& before = s.rows[c.next - 1];
        std::string bits((row.size() + 7) / 8, '\0');
        bool any = false;
        for (size_t i = 0; i < row.size(); ++i) {
          // A LOB's locator is its own in every row.
          sent[i] = isLob(s.columns[i].type) || !(row[i] == before[i]);
          any = any || !sent[i];
          if (sent[i]) bits[i / 8] = static_cast<char>(bits[i / 8] | (1 << (i % 8)));
        }
        if (any) {
          w.U8(kMsgBitVector);
          w.UInt(static_cast<uint64_t>(std::count(sent.begin(), sent.end(), true)));
          w.out += bits;
        } else {
          sent.assign(row.size(), true);
        }
      }
      w.U8(kMsgRowData);
      for (size_t i = 0; i < row.size(); ++i) {
        if (!sent[i]) continue;
        const auto& v = row[i];
        if (v && isLob(s.columns[i].type)) {
          putLob(w, s.columns[i], *v, lobs);
        } else if (!v || v->empty()) {
          w.U8(0);
        } else {
          w.Bytes(*v);
        }
      }
    }
    if (c.next >= s.rows.size()) {
      tns::PutError(w, {.cursorId = id, .number = tns::kErrNoDataFound, .rowCount = c.next,
                        .message = "ORA-01403: no data found\n"});
    } else {
      tns::PutError(w, {.cursorId = id, .rowCount = c.next});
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
  std::string lastPassword_, lastUser_, lastDescriptor_, lastSql_;
  std::vector<std::pair<uint8_t, uint64_t>> lastDefine_;
  std::optional<morvelin::local_server::LoopbackListener> listener_;
};

// Values in the forms a server sends them in row data.
namespace ora {

// A NUMBER from its decimal text ("-12.5", "0", "1e3" is not accepted):
// an exponent byte and base-100 digits, negatives complemented and ended
// by 102 when shorter than twenty digits.
inline std::string Number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') negative = true, text.remove_prefix(1);
  std::string whole(text.substr(0, text.find('.')));
  std::string frac = text.find('.') == std::string_view::npos ? "" : std::string(text.substr(text.find('.') + 1));
  if (whole.size() % 2) whole.insert(0, "0");
  if (frac.size() % 2) frac += "0";
  std::vector<int> digits;
  for (size_t i = 0; i < whole.size(); i += 2) digits.push_back((whole[i] - '0') * 10 + whole[i + 1] - '0');
  int exponent = static_cast<int>(whole.size() / 2) - 1;
  for (size_t i = 0; i < frac.size(); i += 2) digits.push_back((frac[i] - '0') * 10 + frac[i + 1] - '0');
  while (!digits.empty() && digits.front() == 0) digits.erase(digits.begin()), --exponent;
  while (!digits.empty() && digits.back() == 0) digits.pop_back();
  if (digits.empty()) return std::string(1, '\x80');
  std::string out;
  if (!negative) {
    out += static_cast<char>(193 + exponent);
    for (int d : digits) out += static_cast<char>(d + 1);
  } else {
    out += static_cast<char>(62 - exponent);
    for (int d : digits) out += static_cast<char>(101 - d);
    if (digits.size() < 20) out += static_cast<char>(102);
  }
  return out;
}

// DATE: century and year (each plus 100), month, day, and hour, minute and
// second (each plus one); TIMESTAMP adds the nanoseconds (four bytes),
// TIMESTAMP WITH TIME ZONE the zone's hours plus 20 and minutes plus 60,
// with the time itself in UTC.
inline std::string Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return {static_cast<char>(y / 100 + 100), static_cast<char>(y % 100 + 100), static_cast<char>(mo),
          static_cast<char>(d), static_cast<char>(h + 1), static_cast<char>(mi + 1), static_cast<char>(s + 1)};
}
inline std::string Timestamp(int y, int mo, int d, int h, int mi, int s, uint32_t nanos) {
  std::string out = Date(y, mo, d, h, mi, s);
  morvelin::sqldb::tns::PutU32(out, nanos);
  return out;
}
inline std::string TimestampTz(int y, int mo, int d, int h, int mi, int s, uint32_t nanos, int tzHours,
                               int tzMinutes) {
  std::string out = Timestamp(y, mo, d, h, mi, s, nanos);
  out += static_cast<char>(tzHours + 20);
  out += static_cast<char>(tzMinutes + 60);
  return out;
}

// BINARY_FLOAT and BINARY_DOUBLE: the IEEE bytes, high byte first, with
// the sign bit set on positives and every bit inverted on negatives, so
// that they sort as bytes.
template <class T, class U>
inline std::string Ieee(T v) {
  U bits;
  std::memcpy(&bits, &v, sizeof bits);
  if (bits >> (8 * sizeof(U) - 1)) {
    bits = ~bits;
  } else {
    bits |= U(1) << (8 * sizeof(U) - 1);
  }
  std::string out;
  for (int i = int(sizeof(U)) - 1; i >= 0; --i) out += static_cast<char>((bits >> (8 * i)) & 0xff);
  return out;
}
inline std::string BinaryFloat(float v) { return Ieee<float, uint32_t>(v); }
inline std::string BinaryDouble(double v) { return Ieee<double, uint64_t>(v); }

// National character set text: UTF-16, high byte first (ASCII and the
// basic plane are enough for the tests).
inline std::string Utf16(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += {static_cast<char>(c >> 8), static_cast<char>(c & 0xff)};
  return out;
}

}  // namespace ora

}  // namespace fake
