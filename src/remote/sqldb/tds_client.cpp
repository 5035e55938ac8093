/*
 * Connects to SQL Server over TDS with an access token and runs statements on that connection.
 * Signing in goes pre-login, TLS, then the LOGIN7 message that carries the token, and starts over
 * once if the server routes elsewhere. After that each statement goes through batch(), which sends
 * it and reads the whole reply under one mutex. A failure to send or to read a reply marks the
 * connection broken for good, while an error the server reports in a complete reply does not.
 */
#include "remote/sqldb/tds_client.h"

#include <openssl/ssl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "remote/sqldb/tds_tls.h"
#include "remote/sqldb/tds_wire.h"
#include "remote/sqldb/wire_stream.h"

namespace morvelin::sqldb {
namespace {

// Needs at least one error in r, so callers test errors.empty() first. Text "Invalid object name
// 'x'." with number 208 gives "mssql: Invalid object name 'x'. (208)".
std::string firstError(const tds::Reply& r) {
  const auto& e = r.errors.front();
  return "mssql: " + e.text + " (" + std::to_string(e.number) + ")";
}

class TokenConn final : public Conn {
 public:
  // Runs without the mutex, which is fine only because the connection is not handed to anyone
  // until this has succeeded.
  Result<void> open(const MssqlTokenOptions& opts, const std::string& token) {
    MORVELIN_TRY(routed, signIn(opts.host, opts.port, opts, token));
    if (!routed) return {};
    // The server sent us elsewhere (a gateway to the database's node):
    // followed once, with the certificate checked for the new name.
    s_.Close();
    MORVELIN_TRY(again, signIn(routed->server, routed->port, opts, token));
    // A single hop is the limit, so two servers that name each other cannot keep the client going
    // round.
    if (again) return Fail("mssql: the server routed the connection a second time");
    return {};
  }

  bool Ping(std::string* err) override {
    Rows rows;
    return Query("SELECT 1", &rows, err);
  }
  bool Exec(const std::string& sql, int64_t* affected, std::string* err) override {
    // Any rows in the reply are read and dropped; only the count is kept.
    auto r = batch(sql);
    if (!r) return fail(err, r.error().Message());
    if (affected != nullptr) *affected = r->affected;
    return true;
  }
  bool Query(const std::string& sql, Rows* rows, std::string* err) override {
    auto r = batch(sql);
    if (!r) return fail(err, r.error().Message());
    rows->columns = std::move(r->columns);
    rows->values = std::move(r->rows);
    return true;
  }
  // The reply read whole under ctx: once ctx is done the statement gets an
  // attention and the session is given up.
  std::unique_ptr<RowReader> QueryRows(const StatementContext& ctx, const std::string& sql,
                                       std::string* err) override {
    auto r = batch(sql, ctx);
    if (!r) {
      fail(err, r.error().Message());
      return nullptr;
    }
    ValueRows out;
    out.columns = std::move(r->columns);
    out.values.reserve(r->rows.size());
    for (auto& texts : r->rows) {
      ValueRow row;
      row.reserve(texts.size());
      for (size_t i = 0; i < texts.size(); ++i) {
        // A missing text is SQL NULL and stays distinct from an empty string.
        if (!texts[i]) {
          row.push_back(Value::Null());
          continue;
        }
        // A column without a kind in the reply falls back to Text instead of reading past the end
        // of kinds.
        const ValueKind kind = i < r->kinds.size() ? r->kinds[i] : ValueKind::Text;
        // A bool arrives here as digits: "0" becomes false, any other text true.
        row.push_back(kind == ValueKind::Bool ? Value::OfBool(*texts[i] != "0")
                                              : Value::Of(kind, std::move(*texts[i])));
      }
      out.values.push_back(std::move(row));
    }
    // The reader owns the rows and needs nothing more from the connection, so another statement
    // may run while it is still being read.
    return std::make_unique<BufferedValueRows>(std::move(out));
  }
  // Takes the statement's mutex, so it waits for a statement under way and then sees how that one
  // left the connection.
  bool Usable() const override {
    std::lock_guard lock(mu_);
    return !broken_;
  }

 private:
  bool fail(std::string* err, std::string why) {
    if (err != nullptr) *err = std::move(why);
    return false;
  }

  // The lock covers both the send and the whole reply, since replies come back on one stream and
  // two statements would otherwise read each other's packets.
  Result<tds::Reply> batch(const std::string& sql, const StatementContext& ctx = StatementContext::Background()) {
    std::lock_guard lock(mu_);
    if (broken_) return Fail("mssql: the connection is broken");
    if (!s_.Write(tds::Frame(tds::kSqlBatch, tds::SqlBatchMessage(sql), packetSize_))) {
      broken_ = true;
      return Fail("mssql: the connection was lost while sending the statement");
    }
    auto reply = readReply(ctx);
    if (!reply) {
      // Part of the reply may still be on the wire, and a next statement would take it for its
      // own.
      broken_ = true;
      return Fail(reply.error());
    }
    // The reply was read to its end, so the connection stays usable; rows that came along with the
    // error are dropped.
    if (!reply->errors.empty()) return Fail(Error(firstError(*reply)));
    return reply;
  }

  // One message of reply packets, parsed.
  Result<tds::Reply> readReply(const StatementContext& ctx = StatementContext::Background()) {
    MORVELIN_TRY(data, readMessage(ctx));
    auto parsed = tds::ParseReply(data);
    if (!parsed) return Fail(Wrapf(parsed.error(), "mssql: {}"));
    return parsed;
  }

  // Joins the payloads of packets until one has the end-of-message bit. ctx is waited on before
  // each packet's header; the reads of the packet itself do not take it.
  Result<std::string> readMessage(const StatementContext& ctx = StatementContext::Background()) {
    std::string data;
    for (;;) {
      char h[tds::kHeaderSize];
      if (!s_.WaitReadable(ctx)) {
        // The attention ends the statement on the server; what it still
        // sends is never read, since the session goes with this reply.
        (void)s_.Write(tds::Frame(tds::kAttention, ""));
        return Fail(Error(ctx.Reason()));
      }
      if (!s_.Read(h, sizeof h)) return lost();
      const tds::PacketHeader ph = tds::ParseHeader(h);
      if (ph.type != tds::kReply) return Fail("mssql: malformed reply: a packet of type 0x{:02x}", ph.type);
      // The length counts the header too. One byte less than the header would wrap the unsigned n
      // below to the largest size_t.
      if (ph.length < tds::kHeaderSize) return Fail("mssql: malformed reply: a packet of {} bytes", ph.length);
      const size_t n = ph.length - tds::kHeaderSize;
      // Checked before the buffer grows, so a server that never ends its message cannot make it
      // exceed the limit.
      if (data.size() + n > tds::kMaxReply)
        return Fail("mssql: the reply is larger than {} bytes", tds::kMaxReply);
      const size_t at = data.size();
      data.resize(at + n);
      if (n > 0 && !s_.Read(data.data() + at, n)) return lost();
      if (ph.status & tds::kEndOfMessage) return data;
    }
  }

  // Looks at errno, so it must be called straight after the failed read, before anything else can
  // change it.
  Result<std::string> lost() const {
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      return Fail("mssql: the server did not answer within {} seconds", timeout_);
    return Fail("mssql: the connection was lost while reading the reply");
  }

  // Pre-login, TLS, LOGIN7. The routing the server asks for, if any.
  Result<std::optional<tds::Reply::Route>> signIn(const std::string& host, unsigned port,
                                                  const MssqlTokenOptions& opts, const std::string& token) {
    timeout_ = static_cast<int>(opts.timeoutSeconds);
    if (auto d = s_.Dial(host, std::to_string(port), timeout_); !d) return Fail(Wrapf(d.error(), "mssql: {}"));
    if (!s_.Write(tds::Frame(tds::kPrelogin, tds::PreloginRequest())))
      return Fail("mssql: the connection was lost while sending the pre-login");
    MORVELIN_TRY(pre, readMessage());
    auto offer = tds::ParsePrelogin(pre);
    if (!offer) return Fail(Wrapf(offer.error(), "mssql: {}"));
    // Decided before the token is put into any message; every other answer to the encryption offer
    // ends the sign-in here.
    if (offer->encryption != tds::kEncryptOn && offer->encryption != tds::kEncryptRequired)
      return Fail("mssql: the server does not encrypt the connection, and the access token goes over TLS only");
    WireTLS tls;
    // On a routed sign-in this is the new server's name, so the certificate is checked against the
    // host actually dialled.
    tls.serverName = host;
    tls.rootsPem = opts.caPem;
    tls.systemRoots = opts.caPem.empty();
    // The pre-login's own TLS is TLS 1.2: a later version's messages after
    // the handshake would not be wrapped the way the server expects.
    tls.maxVersion = TLS1_2_VERSION;
    // During the handshake TLS records travel inside pre-login packets, which this BIO wraps and
    // unwraps.
    tls.transport = tds::NewPreloginTlsBio(s_.Fd());
    BIO* bio = tls.transport;
    if (bio == nullptr) return Fail("mssql: tls: {}", OpenSslError());
    if (auto started = s_.StartTLS(tls); !started) return Fail(Wrapf(started.error(), "mssql: {}"));
    // Must come after the handshake and before the login: from here on TDS packets go inside TLS,
    // not the other way round.
    if (!tds::EndPreloginWrapping(bio)) return Fail("mssql: the server sent more than its TLS handshake");
    char hostName[256] = {};
    // The size leaves out the last zero byte, so the name stays terminated even when it is cut.
    gethostname(hostName, sizeof hostName - 1);
    tds::Login7 login;
    login.hostName = hostName;
    login.serverName = host;
    login.database = opts.database;
    login.token = token;
    login.fedAuthEcho = offer->fedAuthRequired;
    login.nonce = offer->nonce;
    if (!s_.Write(tds::Frame(tds::kLogin7, tds::Login7Message(login))))
      return Fail("mssql: the connection was lost while sending the login");
    MORVELIN_TRY(reply, readReply());
    // Errors are looked at before the missing acknowledgement, so a refused login gives the
    // server's own reason.
    if (!reply.errors.empty()) return Fail(Error(firstError(reply)));
    if (!reply.loginAck) return Fail("mssql: the server did not acknowledge the login");
    // Zero means the reply set no size, and the current one stays.
    if (reply.packetSize != 0) packetSize_ = reply.packetSize;
    return reply.routing;
  }

  WireStream s_;
  // Guards broken_ and the stream once the connection is open; mutable because Usable() is const.
  mutable std::mutex mu_;
  int timeout_ = 10;
  size_t packetSize_ = tds::kPacketSize;
  bool broken_ = false;
};

}  // namespace

Result<std::unique_ptr<Conn>> ConnectMssqlWithToken(const MssqlTokenOptions& opts, const std::string& token) {
  auto conn = std::make_unique<TokenConn>();
  MORVELIN_TRY_VOID(conn->open(opts, token));
  return std::unique_ptr<Conn>(std::move(conn));
}

std::shared_ptr<SqlDB> OpenMssqlWithToken(MssqlTokenOptions opts, TokenSource token) {
  return std::make_shared<SqlDB>(
      [opts = std::move(opts), token = std::move(token)]() -> Result<std::unique_ptr<Conn>> {
        // The source is asked on each run of this function, so a later connection signs in with
        // the token it gives then, not the first one.
        MORVELIN_TRY(t, token());
        return ConnectMssqlWithToken(opts, t);
      });
}

}  // namespace morvelin::sqldb
