// A SQL Server for tests on 127.0.0.1. Two logins:
//  - a user and password in the clear (pre-login answers that encryption is
//    not supported), for the plain driver;
//  - with a test PKI: encryption on, TLS started inside pre-login packets,
//    then a LOGIN7 whose federated-authentication feature must carry the
//    expected access token (security-token workflow).
// SQL batches are answered from `replies` (statement -> reply tokens);
// "SELECT 1" answers one row, any other statement an empty result.
//
//   auto db = ::fake::TdsServer::WithToken(&pki, "the-token", "inventory");
//   db->replies["SELECT 2"] = ::fake::TdsServer::Error(208, 16, "Invalid object name 'x'.");
#pragma once

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/testing/loopback_listener.h"
#include "fake/fake_server.h"
#include "fake/wire_conn.h"
#include "remote/sqldb/mssql/tds_tls.h"

namespace fake {

class TdsServer {
 public:
  TdsServer(std::string user, std::string password, std::string database)
      : user_(std::move(user)), password_(std::move(password)), database_(std::move(database)) {
    start();
  }
  // The federated-authentication login: TLS with the PKI's server
  // certificate, and `token` expected in the login.
  static std::unique_ptr<TdsServer> WithToken(const morvelin::fake::TestPki* pki, std::string token,
                                              std::string database) {
    auto s = std::unique_ptr<TdsServer>(new TdsServer(pki, std::move(token), std::move(database)));
    s->start();
    return s;
  }
  ~TdsServer() {
    listener_.reset();
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }
  std::string Port() const { return std::to_string(listener_->Port()); }

  std::atomic<int> connections = 0, logins = 0, pings = 0, batches = 0;
  // Pings are answered with an error when set.
  std::atomic<bool> failPings = false;
  // After a successful login, send the client to this port of 127.0.0.1
  // (a routing change) instead of serving it.
  std::optional<uint16_t> routeTo;
  // Close the connection (with a reset) once the login record is read.
  std::atomic<bool> resetDuringLogin = false;

  // Reply tokens by statement (set before the clients connect).
  std::map<std::string, std::string> replies;
  // Statements that never end on their own: an attention from the client
  // ends them (a DONE with its attention bit); counted in `attentions`.
  std::set<std::string> holdUntilAttention;
  std::atomic<int> attentions = 0;
  // Statements whose reply starts with these tokens and then stalls until
  // the client's attention (a DONE with its attention bit ends it):
  // a batch that answers, then waits.
  std::map<std::string, std::string> holdAfter;
  // Statements answered with many rows, written packet by packet as the
  // client takes them: `head` (the column metadata), then `row(i)` for i
  // from 0 to rows - 1, then a DONE counting them. rowsSent counts the
  // rows written to the socket (all of one packet are counted as it goes),
  // bytesSent the bytes of their packets. A row too long to hold at once
  // comes in parts: `part(i, k)` for k from 0 on, until one is empty
  // (then `row` is not asked).
  struct Stream {
    std::string head;
    std::function<std::string(uint64_t)> row;
    uint64_t rows = 0;
    std::function<std::string(uint64_t row, uint64_t part)> part;
  };
  std::map<std::string, Stream> streams;
  std::atomic<uint64_t> rowsSent = 0, bytesSent = 0;
  // What a statement gets instead, in raw bytes as they go on the wire
  // (framing included), and whether the connection is reset after them:
  // for servers that lie. Empty bytes: the usual reply.
  struct Raw {
    std::string bytes;
    bool reset = false;
  };
  std::function<Raw(const std::string& sql)> raw;

  // The last login's fields as the server received them.
  std::string LastUser() const { std::lock_guard l(mu_); return lastUser_; }
  std::string LastPassword() const { std::lock_guard l(mu_); return lastPassword_; }
  std::string LastDatabase() const { std::lock_guard l(mu_); return lastDatabase_; }
  std::string LastToken() const { std::lock_guard l(mu_); return lastToken_; }
  std::vector<std::string> Statements() const { std::lock_guard l(mu_); return statements_; }

  // ---- reply tokens ----
  static void le16(std::string& o, unsigned v) { o += char(v & 0xff); o += char((v >> 8) & 0xff); }
  static void le32(std::string& o, uint32_t v) { for (int i = 0; i < 4; ++i) o += char((v >> (8 * i)) & 0xff); }
  static void le64(std::string& o, uint64_t v) { le32(o, uint32_t(v)); le32(o, uint32_t(v >> 32)); }
  // The low `n` bytes of `v`, least significant first.
  static std::string le(uint64_t v, int n) {
    std::string o;
    for (int i = 0; i < n; ++i) o += char((v >> (8 * i)) & 0xff);
    return o;
  }
  // UTF-16LE of UTF-8 text.
  static std::string utf16(const std::string& s) {
    std::string o;
    for (size_t i = 0; i < s.size();) {
      const unsigned char c = s[i];
      uint32_t u = c;
      size_t n = 1;
      if (c >= 0xf0) { u = c & 0x07; n = 4; } else if (c >= 0xe0) { u = c & 0x0f; n = 3; } else if (c >= 0xc0) { u = c & 0x1f; n = 2; }
      for (size_t k = 1; k < n && i + k < s.size(); ++k) u = (u << 6) | (uint8_t(s[i + k]) & 0x3f);
      i += n;
      if (u >= 0x10000) {
        u -= 0x10000;
        le16(o, 0xd800 | (u >> 10));
        le16(o, 0xdc00 | (u & 0x3ff));
      } else {
        le16(o, u);
      }
    }
    return o;
  }
  // UTF-8 of UTF-16LE text; a surrogate pair is one character beyond the
  // BMP, a lone surrogate U+FFFD.
  static std::string fromUtf16(const std::string& s) {
    std::string o;
    const auto unit = [&](size_t i) { return unsigned(uint8_t(s[i]) | (uint8_t(s[i + 1]) << 8)); };
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
      uint32_t u = unit(i);
      if (u >= 0xd800 && u < 0xe000) {
        const bool paired = u < 0xdc00 && i + 3 < s.size() && unit(i + 2) >= 0xdc00 && unit(i + 2) < 0xe000;
        u = paired ? 0x10000 + ((u - 0xd800) << 10) + (unit(i + 2) - 0xdc00) : 0xfffd;
        if (paired) i += 2;
      }
      if (u < 0x80) {
        o += char(u);
      } else if (u < 0x800) {
        o += char(0xc0 | (u >> 6));
        o += char(0x80 | (u & 0x3f));
      } else if (u < 0x10000) {
        o += char(0xe0 | (u >> 12));
        o += char(0x80 | ((u >> 6) & 0x3f));
        o += char(0x80 | (u & 0x3f));
      } else {
        o += char(0xf0 | (u >> 18));
        o += char(0x80 | ((u >> 12) & 0x3f));
        o += char(0x80 | ((u >> 6) & 0x3f));
        o += char(0x80 | (u & 0x3f));
      }
    }
    return o;
  }
  static std::string bvarchar(const std::string& s) {
    const std::string u = utf16(s);
    return char(u.size() / 2) + u;
  }
  static std::string usvarchar(const std::string& s) {
    std::string o;
    const std::string u = utf16(s);
    le16(o, unsigned(u.size() / 2));
    return o + u;
  }
  // DONE: status 0x01 more, 0x02 error, 0x10 the count is valid.
  static std::string Done(unsigned status, unsigned curcmd, uint64_t rows) {
    std::string o(1, char(0xfd));
    le16(o, status);
    le16(o, curcmd);
    le64(o, rows);
    return o;
  }
  // An ERROR token and the DONE of a failed statement.
  static std::string Error(uint32_t number, uint8_t cls, const std::string& text) {
    return errorToken(number, cls, text) + Done(0x02, 0xc1, 0);
  }
  static std::string errorToken(uint32_t number, uint8_t cls, const std::string& text) {
    std::string body;
    le32(body, number);
    body += char(1);    // state
    body += char(cls);  // severity
    body += usvarchar(text);
    body += bvarchar("fake");
    body += bvarchar("");
    le32(body, 1);
    std::string o(1, char(0xaa));
    le16(o, unsigned(body.size()));
    return o + body;
  }
  // One message of reply packets.
  static std::string Framed(const std::string& payload) {
    std::string out;
    size_t at = 0;
    uint8_t id = 1;
    do {
      const size_t n = std::min<size_t>(4088, payload.size() - at);
      const size_t len = n + 8;
      out += char(0x04);
      out += char(at + n == payload.size() ? 0x01 : 0x00);
      out += char((len >> 8) & 0xff);
      out += char(len & 0xff);
      out += std::string("\0\0", 2);
      out += char(id++);
      out += char(0);
      out += payload.substr(at, n);
      at += n;
    } while (at < payload.size());
    return out;
  }

 private:
  TdsServer(const morvelin::fake::TestPki* pki, std::string token, std::string database)
      : token_(std::move(token)), database_(std::move(database)) {
    BIO* cb = BIO_new_mem_buf(pki->serverCertPem.data(), int(pki->serverCertPem.size()));
    X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    BIO_free(cb);
    BIO* kb = BIO_new_mem_buf(pki->serverKeyPem.data(), int(pki->serverKeyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    BIO_free(kb);
    ctx_ = NewServerTlsContext(cert, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    // The protocol's own TLS (inside pre-login packets) is TLS 1.2.
    SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx_, SSL_OP_NO_TICKET);
  }
  void start() {
    listener_.emplace([this](int fd) {
      ++connections;
      WireConn c{fd, nullptr};
      serve(c);
      if (c.ssl != nullptr) {
        SSL_shutdown(c.ssl);
        SSL_free(c.ssl);
      }
      close(fd);
    });
  }

  static unsigned rd16(const std::string& s, size_t at) {
    return at + 2 <= s.size() ? uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8) : 0;
  }
  static uint32_t rd32(const std::string& s, size_t at) {
    return at + 4 <= s.size() ? rd16(s, at) | (uint32_t(rd16(s, at + 2)) << 16) : 0;
  }

  // One message (all its packets): its type and payload.
  static bool readMessage(WireConn& c, uint8_t* type, std::string* payload) {
    payload->clear();
    for (;;) {
      char h[8];
      if (!c.read(h, 8)) return false;
      const size_t len = (uint8_t(h[2]) << 8) | uint8_t(h[3]);
      if (len < 8) return false;
      std::string body(len - 8, '\0');
      if (!c.read(body.data(), body.size())) return false;
      *type = uint8_t(h[0]);
      *payload += body;
      if (h[1] & 0x01) return true;
    }
  }
  static bool writeMessage(WireConn& c, const std::string& payload) { return c.write(Framed(payload)); }
  // Packets of a message; with `last` the final one ends it.
  static bool writePacket(WireConn& c, const std::string& payload, bool last) {
    std::string framed = Framed(payload);
    if (!last) {
      for (size_t at = 0; at < framed.size(); at += (uint8_t(framed[at + 2]) << 8) | uint8_t(framed[at + 3]))
        framed[at + 1] = char(0);
    }
    return c.write(framed);
  }
  bool writeStream(WireConn& c, const Stream& st) {
    std::string pending = st.head;
    size_t at = 0;  // of pending, written already
    uint64_t inPending = 0;
    const auto flush = [&](bool all) {
      while (pending.size() - at >= 4088 + (all ? 1 : 0)) {
        if (!writePacket(c, pending.substr(at, 4088), false)) return false;
        at += 4088;
        bytesSent += 4096;
        rowsSent += inPending;
        inPending = 0;
      }
      pending.erase(0, at);
      at = 0;
      return true;
    };
    for (uint64_t i = 0; i < st.rows; ++i) {
      if (st.part) {
        for (uint64_t k = 0;; ++k) {
          std::string p = st.part(i, k);
          if (p.empty()) break;
          pending += p;
          if (!flush(false)) return false;
        }
      } else {
        pending += st.row(i);
      }
      ++inPending;
      if (!flush(false)) return false;
    }
    pending += Done(0x10, 0xc1, st.rows);
    rowsSent += inPending;
    if (!flush(true)) return false;
    bytesSent += pending.size() + 8;
    return writePacket(c, pending, true);
  }
  static void reset(int fd) {
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    shutdown(fd, SHUT_RDWR);
  }

  // The pre-login options the client sent: option token -> its bytes.
  static std::map<uint8_t, std::string> preloginOptions(const std::string& m) {
    std::map<uint8_t, std::string> out;
    for (size_t at = 0; at + 5 <= m.size() && uint8_t(m[at]) != 0xff; at += 5) {
      const size_t off = (uint8_t(m[at + 1]) << 8) | uint8_t(m[at + 2]);
      const size_t len = (uint8_t(m[at + 3]) << 8) | uint8_t(m[at + 4]);
      if (off + len <= m.size()) out[uint8_t(m[at])] = m.substr(off, len);
    }
    return out;
  }
  static std::string preloginReply(uint8_t encryption, bool fedAuth) {
    std::string head, data;
    auto opt = [&](uint8_t token, const std::string& v) {
      head += char(token);
      head += std::string(4, '\0');
      data += v;
    };
    opt(0x00, std::string("\x10\x00\x07\xd0\x00\x00", 6));
    opt(0x01, std::string(1, char(encryption)));
    if (fedAuth) opt(0x06, std::string(1, '\x01'));
    const size_t base = head.size() + 1;
    size_t off = base;
    for (size_t i = 0, k = 0; i < head.size(); i += 5, ++k) {
      const size_t len = k == 0 ? 6 : 1;
      head[i + 1] = char(off >> 8);
      head[i + 2] = char(off & 0xff);
      head[i + 3] = char(len >> 8);
      head[i + 4] = char(len & 0xff);
      off += len;
    }
    return head + char(0xff) + data;
  }

  static std::string envChange(uint8_t type, const std::string& values) {
    std::string o(1, char(0xe3));
    le16(o, unsigned(values.size() + 1));
    return o + char(type) + values;
  }
  static std::string info(uint32_t number, const std::string& text) {
    std::string t = errorToken(number, 0, text);
    t[0] = char(0xab);
    return t;
  }
  std::string loginAck() const {
    std::string ack;
    ack += char(0x01);  // SQL interface
    ack += std::string("\x74\x00\x00\x04", 4);
    ack += bvarchar("fake tds");
    ack += std::string("\x10\x00\x00\x00", 4);
    std::string reply(1, char(0xad));
    le16(reply, unsigned(ack.size()));
    return reply + ack;
  }
  std::string loginReply(bool fedAuth) const {
    std::string reply;
    reply += envChange(0x01, bvarchar(database_) + bvarchar("master"));
    reply += info(5701, "Changed database context to '" + database_ + "'.");
    // Latin1_General_CI_AS
    reply += envChange(0x07, std::string("\x05\x09\x04\xd0\x00\x34", 6) + std::string(1, '\0'));
    reply += envChange(0x02, bvarchar("us_english") + bvarchar(""));
    reply += loginAck();
    if (fedAuth) {
      reply += char(0xae);
      reply += char(0x02);
      le32(reply, 0);
      reply += char(0xff);
    }
    reply += envChange(0x04, bvarchar("4096") + bvarchar("4096"));
    reply += Done(0, 0, 0);
    return reply;
  }

  // The client's TLS handshake inside pre-login packets, then TLS on the socket.
  bool startTls(WireConn& c) {
    SSL* ssl = SSL_new(ctx_);
    BIO* bio = morvelin::sqldb::tds::NewPreloginTlsBio(c.fd);
    SSL_set_bio(ssl, bio, bio);
    if (SSL_accept(ssl) != 1 || !morvelin::sqldb::tds::EndPreloginWrapping(bio)) {
      SSL_free(ssl);
      return false;
    }
    c.ssl = ssl;
    return true;
  }

  // The token of a LOGIN7's federated-authentication feature, or nullopt.
  static std::optional<std::string> fedAuthToken(const std::string& m, bool echoExpected) {
    if (m.size() < 94 || !(uint8_t(m[27]) & 0x10) || rd16(m, 58) != 4) return std::nullopt;
    size_t at = rd32(m, rd16(m, 56));
    while (at < m.size() && uint8_t(m[at]) != 0xff) {
      const uint8_t id = uint8_t(m[at]);
      const uint32_t len = rd32(m, at + 1);
      if (at + 5 + len > m.size()) return std::nullopt;
      const std::string data = m.substr(at + 5, len);
      at += 5 + len;
      if (id != 0x02) continue;
      // The security-token library, and the echo of the pre-login's flag.
      if (data.size() < 5 || (uint8_t(data[0]) >> 1) != 0x01 || bool(data[0] & 1) != echoExpected)
        return std::nullopt;
      const uint32_t n = rd32(data, 1);
      if (5 + size_t{n} > data.size() || n % 2 != 0) return std::nullopt;
      return fromUtf16(data.substr(5, n));
    }
    return std::nullopt;
  }

  void serve(WireConn& c) {
    uint8_t type = 0;
    std::string m;
    if (!readMessage(c, &type, &m) || type != 0x12) return;
    const auto opts = preloginOptions(m);
    const bool tokenLogin = ctx_ != nullptr;
    const bool wantsTls = opts.contains(0x01) && opts.at(0x01).size() == 1 &&
                          (opts.at(0x01)[0] == 0x01 || opts.at(0x01)[0] == 0x03);
    const bool fedAuthAsked = opts.contains(0x06);
    if (tokenLogin) {
      // This server takes encrypted connections only.
      if (!writeMessage(c, preloginReply(wantsTls ? 0x01 : 0x03, fedAuthAsked)) || !wantsTls) return;
      if (!startTls(c)) return;
    } else if (!writeMessage(c, preloginReply(0x02, false))) {
      return;
    }
    if (!readMessage(c, &type, &m) || type != 0x10 || m.size() < 94) return;
    if (resetDuringLogin) {
      reset(c.fd);
      return;
    }
    auto field = [&](size_t at, bool password) {
      const size_t off = rd16(m, at), chars = rd16(m, at + 2);
      if (off + 2 * chars > m.size()) return std::string();
      std::string raw = m.substr(off, 2 * chars);
      if (password) {
        for (char& ch : raw) {
          const uint8_t b = uint8_t(ch) ^ 0xa5;
          ch = char(((b & 0x0f) << 4) | (b >> 4));
        }
      }
      return fromUtf16(raw);
    };
    const std::string user = field(40, false), password = field(44, true), database = field(68, false);
    const std::optional<std::string> token = tokenLogin ? fedAuthToken(m, fedAuthAsked) : std::nullopt;
    {
      std::lock_guard l(mu_);
      lastUser_ = user;
      lastPassword_ = password;
      lastDatabase_ = database;
      lastToken_ = token.value_or("");
    }
    const bool ok = tokenLogin ? token == token_ && user.empty()
                               : user == user_ && password == password_;
    if (!ok || (!database.empty() && database != database_)) {
      const std::string who = tokenLogin ? "<token-identified principal>" : user;
      writeMessage(c, errorToken(18456, 14, "Login failed for user '" + who + "'.") + Done(0x02, 0, 0));
      return;
    }
    ++logins;
    if (routeTo) {
      std::string route;
      route += char(0x00);  // TCP
      le16(route, *routeTo);
      route += usvarchar("127.0.0.1");
      std::string values;
      le16(values, unsigned(route.size()));
      values += route;
      le16(values, 0);
      writeMessage(c, loginAck() + envChange(20, values) + Done(0, 0, 0));
      // The client leaves and connects to the routed server.
      char ignored;
      c.read(&ignored, 1);
      return;
    }
    if (!writeMessage(c, loginReply(tokenLogin))) return;
    while (readMessage(c, &type, &m)) {
      if (type != 0x01) return;
      ++batches;
      const size_t headers = rd32(m, 0);
      const std::string sql = fromUtf16(headers <= m.size() ? m.substr(headers) : "");
      {
        std::lock_guard l(mu_);
        statements_.push_back(sql);
      }
      if (raw) {
        Raw r = raw(sql);
        if (!r.bytes.empty() || r.reset) {
          if (!c.write(r.bytes)) return;
          if (r.reset) {
            reset(c.fd);
            return;
          }
          continue;
        }
      }
      if (auto it = streams.find(sql); it != streams.end()) {
        if (!writeStream(c, it->second)) return;
        continue;
      }
      if (auto it = holdAfter.find(sql); it != holdAfter.end()) {
        if (!writePacket(c, it->second, false)) return;
        if (!readMessage(c, &type, &m) || type != 0x06) return;
        ++attentions;
        if (!writeMessage(c, Done(0x20, 0, 0))) return;
        continue;
      }
      if (holdUntilAttention.contains(sql)) {
        if (!readMessage(c, &type, &m) || type != 0x06) return;
        ++attentions;
        if (!writeMessage(c, Done(0x20, 0, 0))) return;
        continue;
      }
      std::string out;
      if (auto it = replies.find(sql); it != replies.end()) {
        out = it->second;
      } else if (sql == "SELECT 1") {
        if (failPings) {
          out = Error(50000, 16, "the fake refuses pings");
        } else {
          ++pings;
          out += char(0x81);
          le16(out, 1);
          le32(out, 0);       // user type
          le16(out, 0);       // flags
          out += char(0x38);  // INT4
          out += char(0);     // no name
          out += char(0xd1);
          le32(out, 1);
          out += Done(0x10, 0xc1, 1);
        }
      } else {
        out = Done(0, 0, 0);
      }
      if (!writeMessage(c, out)) return;
    }
  }

  std::string user_, password_, token_, database_;
  SSL_CTX* ctx_ = nullptr;
  mutable std::mutex mu_;
  std::string lastUser_, lastPassword_, lastDatabase_, lastToken_;
  std::vector<std::string> statements_;
  std::optional<morvelin::local_server::LoopbackListener> listener_;
};

}  // namespace fake
