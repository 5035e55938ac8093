#include "remote/sqldb/mssql/tds_client.h"

#include <openssl/ssl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "remote/sqldb/mssql/tds_tls.h"
#include "remote/sqldb/mssql/tds_wire.h"
#include "remote/sqldb/wire_stream.h"

namespace morvelin::sqldb {
namespace {

std::string firstError(const tds::Reply& r) {
  const auto& e = r.errors.front();
  return "mssql: " + e.text + " (" + std::to_string(e.number) + ")";
}

class TokenConn final : public Conn {
 public:
  Result<void> open(const MssqlTokenOptions& opts, const std::string& token) {
    limits_ = opts.limits;
    MORVELIN_TRY(routed, signIn(opts.host, opts.port, opts, token));
    if (!routed) return {};
    // The server sent us elsewhere (a gateway to the database's node):
    // followed once, with the certificate checked for the new name.
    s_.Close();
    MORVELIN_TRY(again, signIn(routed->server, routed->port, opts, token));
    if (again) return Fail("mssql: the server routed the connection a second time");
    return {};
  }

  bool Ping(std::string* err) override {
    Rows rows;
    return Query("SELECT 1", &rows, err);
  }
  bool Exec(const std::string& sql, int64_t* affected, std::string* err) override {
    auto r = batch(sql);
    if (!r) return fail(err, r.error().Message());
    if (affected != nullptr) *affected = r->affected;
    return true;
  }
  // The whole reply, read at once; under limits the rows as they come,
  // one row past a limit ending the read (the session goes with the rest
  // of the reply), for the caller to refuse.
  bool Query(const std::string& sql, Rows* rows, std::string* err) override {
    if (limits_.maxRows == 0 && limits_.maxBytes == 0) {
      auto r = batch(sql);
      if (!r) return fail(err, r.error().Message());
      rows->columns = std::move(r->columns);
      rows->values = std::move(r->rows);
      return true;
    }
    const StatementContext background;
    TokenRows reader(*this, background);
    std::string why;
    if (!reader.start(sql, &why)) {
      reader.Settle();
      return fail(err, std::move(why));
    }
    reader.Columns(&rows->columns, &why);
    size_t bytes = 0;
    while (reader.Next(&why)) {
      auto& values = rows->values.emplace_back(reader.TakeTexts());
      for (const auto& v : values) bytes += v ? v->size() : 0;
      if ((limits_.maxRows > 0 && rows->values.size() > limits_.maxRows) ||
          (limits_.maxBytes > 0 && bytes > limits_.maxBytes))
        return true;
    }
    reader.Settle();
    return why.empty() || fail(err, std::move(why));
  }
  // The rows of the first result set as the reply's packets come; once
  // ctx is done the statement gets an attention and the session is given
  // up, and so it is when the rows are dropped before their end.
  std::unique_ptr<RowReader> QueryRows(const StatementContext& ctx, const std::string& sql,
                                       std::string* err) override {
    auto rows = std::make_unique<TokenRows>(*this, ctx);
    if (!rows->start(sql, err)) return nullptr;
    return rows;
  }
  bool Usable() const override {
    std::lock_guard lock(mu_);
    return !broken_;
  }

 private:
  bool fail(std::string* err, std::string why) {
    if (err != nullptr) *err = std::move(why);
    return false;
  }

  class TokenRows final : public RowReader {
   public:
    TokenRows(TokenConn& conn, const StatementContext& ctx)
        : c_(conn),
          lock_(conn.mu_),
          ctx_(ctx),
          reply_(
              [this](std::string* buf) -> Result<bool> {
                auto last = c_.readPacket(ctx_, buf);
                if (!last) why_ = last.error().Message();
                return last;
              },
              conn.limits_) {}
    ~TokenRows() override {
      if (ended_) return;
      // The attention ends the statement; what the server still sends is
      // never read, since the session goes with these rows.
      (void)c_.s_.Write(tds::Frame(tds::kAttention, ""));
      c_.broken_ = true;
    }
    bool start(const std::string& sql, std::string* err) {
      if (c_.broken_) {
        ended_ = true;
        return c_.fail(err, "mssql: the connection is broken");
      }
      if (!c_.s_.Write(tds::Frame(tds::kSqlBatch, tds::SqlBatchMessage(sql), c_.packetSize_))) {
        ended_ = true;
        c_.broken_ = true;
        return c_.fail(err, "mssql: the connection was lost while sending the statement");
      }
      if (auto started = reply_.Start(); !started) return failed(started.error(), err);
      if (!reply_.Head().errors.empty()) return serverError(err);
      if (!reply_.Head().hasResult) ended_ = true;
      return true;
    }
    bool Columns(std::vector<std::string>* names, std::string*) override {
      *names = reply_.Head().columns;
      return true;
    }
    bool Next(std::string* err) override {
      if (ended_) return false;
      auto row = reply_.NextRow();
      if (!row) return failed(row.error(), err);
      if (!reply_.Head().errors.empty()) return serverError(err);
      if (!*row) {
        ended_ = true;
        return false;
      }
      texts_ = std::move(**row);
      return true;
    }
    // After the server's error: the rest of the reply read past, which
    // keeps the session in step.
    void Settle() {
      while (!ended_) {
        auto row = reply_.NextRow();
        if (!row) {
          std::string ignored;
          failed(row.error(), &ignored);
        } else if (!*row) {
          ended_ = true;
        }
      }
    }
    // The row Next moved to, each value as its text.
    std::vector<std::optional<std::string>> TakeTexts() { return std::move(texts_); }
    bool Scan(ValueRow* out, std::string*) override {
      const auto& kinds = reply_.Head().kinds;
      out->clear();
      out->reserve(texts_.size());
      for (size_t i = 0; i < texts_.size(); ++i) {
        if (!texts_[i]) {
          out->push_back(Value::Null());
          continue;
        }
        const ValueKind kind = i < kinds.size() ? kinds[i] : ValueKind::Text;
        out->push_back(kind == ValueKind::Bool ? Value::OfBool(*texts_[i] != "0")
                                               : Value::Of(kind, std::move(*texts_[i])));
      }
      return true;
    }

   private:
    // The reply could not be read on, or was malformed: the session is
    // out of step.
    bool failed(const Error& e, std::string* err) {
      ended_ = true;
      c_.broken_ = true;
      return c_.fail(err, e.Message() == tds::ReplyReader::kPullFailed ? why_ : "mssql: " + e.Message());
    }
    // The server's first error; the session stays in step once the reply
    // has been read to its end.
    bool serverError(std::string* err) { return c_.fail(err, firstError(reply_.Head())); }

    TokenConn& c_;
    std::lock_guard<std::mutex> lock_;
    const StatementContext& ctx_;
    std::string why_;  // why the last packet could not be read
    tds::ReplyReader reply_;
    std::vector<std::optional<std::string>> texts_;
    bool ended_ = false;
  };

  Result<tds::Reply> batch(const std::string& sql, const StatementContext& ctx = StatementContext::Background()) {
    std::lock_guard lock(mu_);
    if (broken_) return Fail("mssql: the connection is broken");
    if (!s_.Write(tds::Frame(tds::kSqlBatch, tds::SqlBatchMessage(sql), packetSize_))) {
      broken_ = true;
      return Fail("mssql: the connection was lost while sending the statement");
    }
    auto reply = readReply(ctx);
    if (!reply) {
      broken_ = true;
      return Fail(reply.error());
    }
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

  Result<std::string> readMessage(const StatementContext& ctx = StatementContext::Background()) {
    std::string data;
    for (;;) {
      MORVELIN_TRY(last, readPacket(ctx, &data));
      if (data.size() > tds::kMaxReply) return Fail("mssql: the reply is larger than {} bytes", tds::kMaxReply);
      if (last) return data;
    }
  }

  // Appends the payload of the reply's next packet to *data; whether it
  // was the message's last.
  Result<bool> readPacket(const StatementContext& ctx, std::string* data) {
    char h[tds::kHeaderSize];
    if (!s_.WaitReadable(ctx)) {
      // The attention ends the statement on the server; what it still
      // sends is never read, since the session goes with this reply.
      (void)s_.Write(tds::Frame(tds::kAttention, ""));
      return Fail(Error(ctx.Reason()));
    }
    if (!s_.Read(h, sizeof h)) return lostPacket();
    const tds::PacketHeader ph = tds::ParseHeader(h);
    if (ph.type != tds::kReply) return Fail("mssql: malformed reply: a packet of type 0x{:02x}", ph.type);
    if (ph.length < tds::kHeaderSize) return Fail("mssql: malformed reply: a packet of {} bytes", ph.length);
    const size_t n = ph.length - tds::kHeaderSize;
    const size_t at = data->size();
    data->resize(at + n);
    if (n > 0 && !s_.Read(data->data() + at, n)) return lostPacket();
    return (ph.status & tds::kEndOfMessage) != 0;
  }
  Result<bool> lostPacket() const {
    auto why = lost();
    return Fail(why.error());
  }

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
    if (offer->encryption != tds::kEncryptOn && offer->encryption != tds::kEncryptRequired)
      return Fail("mssql: the server does not encrypt the connection, and the access token goes over TLS only");
    WireTLS tls;
    tls.serverName = host;
    tls.rootsPem = opts.caPem;
    tls.systemRoots = opts.caPem.empty();
    // The pre-login's own TLS is TLS 1.2: a later version's messages after
    // the handshake would not be wrapped the way the server expects.
    tls.maxVersion = TLS1_2_VERSION;
    tls.transport = tds::NewPreloginTlsBio(s_.Fd());
    BIO* bio = tls.transport;
    if (bio == nullptr) return Fail("mssql: tls: {}", OpenSslError());
    if (auto started = s_.StartTLS(tls); !started) return Fail(Wrapf(started.error(), "mssql: {}"));
    if (!tds::EndPreloginWrapping(bio)) return Fail("mssql: the server sent more than its TLS handshake");
    char hostName[256] = {};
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
    if (!reply.errors.empty()) return Fail(Error(firstError(reply)));
    if (!reply.loginAck) return Fail("mssql: the server did not acknowledge the login");
    if (reply.packetSize != 0) packetSize_ = reply.packetSize;
    return reply.routing;
  }

  WireStream s_;
  mutable std::mutex mu_;
  int timeout_ = 10;
  ReadLimits limits_;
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
      ContextConnector([opts = std::move(opts), token = std::move(token)](
                           const StatementContext& ctx) -> Result<std::unique_ptr<Conn>> {
        MORVELIN_TRY(t, token());
        MssqlTokenOptions bounded = opts;
        bounded.timeoutSeconds = static_cast<unsigned>(ctx.SecondsWithin(opts.timeoutSeconds));
        return ConnectMssqlWithToken(bounded, t);
      }));
}

}  // namespace morvelin::sqldb
