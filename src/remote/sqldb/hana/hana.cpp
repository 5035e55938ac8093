#include "remote/sqldb/hana/hana.h"

#include <netdb.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/urlx.h"
#include "infra/http_ex/retry.h"
#include "remote/sqldb/hana/hana_rows.h"
#include "remote/sqldb/hana/hana_wire.h"
#include "remote/sqldb/read_limits.h"
#include "remote/sqldb/wire_stream.h"

namespace morvelin::sqldb {
namespace {

using hana::Message;

constexpr std::string_view kMechanism = "SCRAMSHA256";
constexpr std::string_view kPingStatement = "SELECT 1 FROM DUMMY";
constexpr int kTimeoutSeconds = 30;

std::string Sha256(std::string_view data) {
  unsigned char out[32];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  unsigned char out[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out, &n);
  return std::string(reinterpret_cast<char*>(out), n);
}

// The SCRAM-SHA256 client proof: the signature of salt, server key and
// client key under the key's hash, XOR the key.
std::string HanaClientProof(std::string_view password, std::string_view salt, std::string_view serverKey,
                            std::string_view clientKey) {
  const std::string key = Sha256(HmacSha256(password, salt));
  const std::string signature =
      HmacSha256(Sha256(key), std::string(salt) + std::string(serverKey) + std::string(clientKey));
  std::string proof(key.size(), '\0');
  for (size_t i = 0; i < key.size(); ++i) proof[i] = static_cast<char>(signature[i] ^ key[i]);
  return proof;
}

// The connection's socket as the wire code reads and writes it.
class Stream final : public hana::ByteStream {
 public:
  WireStream socket;
  bool Write(std::string_view data) override { return socket.Write(data); }
  bool Read(char* out, size_t n) override { return socket.Read(out, n); }
  bool WaitReadable(const StatementContext& ctx) override { return socket.WaitReadable(ctx); }
  void Close() override { socket.Close(); }
};

// The data format the connector asks for: the day, second and 100 ns
// types of dates and times, and BOOLEAN as its own type.
constexpr int kDataFormatVersion = 7;
// Rows asked for by each fetch.
constexpr int32_t kFetchSize = 2000;
// LOB data asked for by each read (characters or bytes).
constexpr int32_t kLobChunk = 256 * 1024;

class HanaConn;

// The rows of a result set, fetched as they are taken.
class HanaRows final : public RowReader {
 public:
  HanaRows(HanaConn& conn, const StatementContext& ctx, Result<std::vector<hana::Column>> columns, std::string id,
           const hana::Part* first);
  ~HanaRows() override;
  bool Columns(std::vector<std::string>* names, std::string* err) override;
  bool Next(std::string* err) override;
  bool Scan(ValueRow* row, std::string* err) override;
  // The row Next moved to, each value in its form.
  Result<ValueRow> Values();

 private:
  void take(const hana::Part& part);
  Result<std::string> lobData(const hana::Column& column, std::string_view cell);

  HanaConn& conn_;
  const StatementContext& ctx_;
  std::vector<hana::Column> columns_;
  std::string columnsError_;
  std::string id_;
  std::string batch_;
  size_t at_ = 0;
  int64_t left_ = 0;
  // Bytes of the values read so far, which the LOB reads weigh against the
  // caller's byte limit.
  size_t bytes_ = 0;
  bool last_ = true, closed_ = true, failed_ = false, taken_ = false;
  std::vector<std::string_view> cells_;
};

class HanaConn final : public Conn {
 public:
  HanaConn(std::unique_ptr<hana::ByteStream> stream, int64_t session, ReadLimits limits)
      : limits_(limits), stream_(std::move(stream)), session_(session) {}
  ~HanaConn() override {
    if (broken_) return;
    Message bye;
    bye.messageType = hana::kDisconnect;
    send(bye);
  }

  bool Ping(std::string* err) override { return PingWithin(StatementContext::Background(), err); }
  bool PingWithin(const StatementContext& ctx, std::string* err) override {
    auto rows = QueryRows(ctx, std::string(kPingStatement), err);
    if (rows == nullptr) return false;
    // Its first row answers the ping: nothing more is fetched.
    if (rows->Next(err)) return true;
    return err->empty();
  }
  bool Exec(const std::string& sql, int64_t* affected, std::string* err) override {
    if (affected != nullptr) *affected = 0;
    const StatementContext bg;
    auto reply = execute(bg, sql);
    if (!reply) {
      *err = reply.error().Message();
      return false;
    }
    if (const hana::Part* counts = reply->Find(hana::kPartRowsAffected); counts != nullptr && affected != nullptr) {
      for (size_t at = 0; at + 4 <= counts->data.size(); at += 4) {
        if (const auto n = hana::Load<int32_t>(counts->data, at); n > 0) *affected += n;
      }
    }
    if (reply->Find(hana::kPartResultSetMetadata) != nullptr) {
      HanaRows close(*this, bg, std::vector<hana::Column>{}, resultSetId(*reply), reply->Find(hana::kPartResultSet));
    }
    return true;
  }
  // Every value as its text.
  bool Query(const std::string& sql, Rows* out, std::string* err) override {
    const StatementContext bg;
    auto rows = QueryRows(bg, sql, err);
    if (rows == nullptr) return false;
    if (!rows->Columns(&out->columns, err)) return false;
    ValueRow row;
    size_t bytes = 0;
    while (rows->Next(err)) {
      if (!rows->Scan(&row, err)) return false;
      auto& values = out->values.emplace_back();
      for (auto& v : row) {
        bytes += v.text.size();
        values.push_back(v.IsNull() ? std::nullopt : std::optional<std::string>(std::move(v.text)));
      }
      // One row past a limit ends the read, for the caller to refuse.
      if ((limits_.maxRows > 0 && out->values.size() > limits_.maxRows) ||
          (limits_.maxBytes > 0 && bytes > limits_.maxBytes))
        return true;
    }
    return err->empty();
  }
  std::unique_ptr<RowReader> QueryRows(const StatementContext& ctx, const std::string& sql,
                                       std::string* err) override {
    auto reply = execute(ctx, sql);
    if (!reply) {
      *err = reply.error().Message();
      return nullptr;
    }
    const hana::Part* metadata = reply->Find(hana::kPartResultSetMetadata);
    if (metadata == nullptr) return std::make_unique<BufferedRows>(Rows{});
    return std::make_unique<HanaRows>(*this, ctx, hana::ParseResultSetMetadata(*metadata), resultSetId(*reply),
                                      reply->Find(hana::kPartResultSet));
  }
  bool Usable() const override { return !broken_; }
  const ReadLimits& limits() const { return limits_; }

  // A request of this session and its reply. The protocol has no message
  // that ends one statement of a session, so a context that ends while the
  // server has not answered ends the connection, and with it the
  // statement; a connection whose reply was lost is not used again either.
  Result<Message> call(Message& m, const StatementContext& ctx) {
    std::lock_guard lock(mu_);
    if (broken_) return Fail("hanadb: the connection was ended");
    m.sessionId = session_;
    if (!hana::WriteMessage(*stream_, m, ++packet_)) {
      broken_ = true;
      return Fail("hanadb: connection closed");
    }
    if (!stream_->WaitReadable(ctx)) {
      broken_ = true;
      stream_->Close();
      return Fail(Error(ctx.Reason()));
    }
    auto reply = hana::ReadMessage(*stream_);
    if (!reply) {
      broken_ = true;
      return Fail(reply.error());
    }
    return hana::CheckReply(std::move(*reply));
  }
  Result<hana::Part> fetch(const std::string& id, const StatementContext& ctx) {
    Message m;
    m.messageType = hana::kFetchNext;
    m.parts.push_back({hana::kPartResultSetId, 1, id});
    std::string size;
    hana::Store<int32_t>(size, kFetchSize);
    m.parts.push_back({hana::kPartFetchSize, 1, size});
    MORVELIN_TRY(reply, call(m, ctx));
    const hana::Part* rows = reply.Find(hana::kPartResultSet);
    if (rows == nullptr) return Fail("hanadb: fetch reply without rows");
    return *rows;
  }
  void closeResultSet(const std::string& id) {
    if (broken_) return;
    Message m;
    m.messageType = hana::kCloseResultSet;
    m.parts.push_back({hana::kPartResultSetId, 1, id});
    const StatementContext bg;
    (void)call(m, bg);
  }
  Result<hana::LobChunk> readLob(std::string_view locator, int64_t offset, int32_t length,
                                 const StatementContext& ctx) {
    Message m;
    m.messageType = hana::kReadLob;
    m.parts.push_back({hana::kPartReadLobRequest, 1, hana::ReadLobRequest(locator, offset, length)});
    MORVELIN_TRY(reply, call(m, ctx));
    const hana::Part* part = reply.Find(hana::kPartReadLobReply);
    if (part == nullptr) return Fail("hanadb: LOB reply without data");
    return hana::ParseReadLobReply(*part);
  }

 private:
  static std::string resultSetId(const Message& reply) {
    const hana::Part* id = reply.Find(hana::kPartResultSetId);
    return id != nullptr ? id->data : std::string();
  }
  Result<Message> execute(const StatementContext& ctx, const std::string& sql) {
    MORVELIN_TRY(command, hana::Utf8ToCesu8(sql));
    Message req;
    req.messageType = hana::kExecuteDirect;
    req.parts.push_back({hana::kPartCommand, 1, std::move(command)});
    return call(req, ctx);
  }
  void send(Message& m) {
    std::lock_guard lock(mu_);
    m.sessionId = session_;
    hana::WriteMessage(*stream_, m, ++packet_);
  }
  const ReadLimits limits_;
  std::mutex mu_;
  std::unique_ptr<hana::ByteStream> stream_;
  int64_t session_;
  int32_t packet_ = 0;
  bool broken_ = false;
};

HanaRows::HanaRows(HanaConn& conn, const StatementContext& ctx, Result<std::vector<hana::Column>> columns,
                   std::string id, const hana::Part* first)
    : conn_(conn), ctx_(ctx), id_(std::move(id)) {
  if (columns) {
    columns_ = std::move(*columns);
  } else {
    columnsError_ = columns.error().Message();
  }
  closed_ = false;
  last_ = false;
  if (first != nullptr) take(*first);
}

HanaRows::~HanaRows() {
  if (!closed_ && !id_.empty()) conn_.closeResultSet(id_);
}

void HanaRows::take(const hana::Part& part) {
  batch_ = part.data;
  at_ = 0;
  left_ = part.arguments;
  last_ = (part.attributes & hana::kAttrLastPacket) != 0;
  if (part.attributes & hana::kAttrResultSetClosed) closed_ = true;
}

bool HanaRows::Columns(std::vector<std::string>* names, std::string* err) {
  if (!columnsError_.empty()) {
    *err = columnsError_;
    return false;
  }
  names->clear();
  for (const auto& c : columns_) names->push_back(c.name);
  return true;
}

bool HanaRows::Next(std::string* err) {
  taken_ = false;
  if (!columnsError_.empty()) {
    *err = columnsError_;
    return false;
  }
  while (left_ <= 0) {
    if (last_ || failed_) return false;
    auto more = conn_.fetch(id_, ctx_);
    if (!more) {
      *err = more.error().Message();
      failed_ = true;
      return false;
    }
    take(*more);
    // Each fetch brings rows until the last: one with none would fetch
    // for ever.
    if (left_ <= 0 && !last_) {
      *err = "hanadb: fetch reply without rows before the end of the result";
      failed_ = true;
      return false;
    }
  }
  cells_.clear();
  for (const auto& c : columns_) {
    auto size = hana::CellSize(c, batch_, at_);
    if (!size) {
      *err = size.error().Message();
      failed_ = true;
      return false;
    }
    cells_.push_back(std::string_view(batch_).substr(at_, *size));
    at_ += *size;
  }
  --left_;
  taken_ = true;
  return true;
}

// A LOB's length counts characters of a character LOB (a surrogate pair
// twice) and bytes of a BLOB; it is read in pieces until that length or
// "last", or, with the caller's byte limit, until the values read so far
// pass it (the caller then refuses the result); without one, a LOB longer
// than the client reads fails, naming its column.
Result<std::string> HanaRows::lobData(const hana::Column& column, std::string_view cell) {
  MORVELIN_TRY(lob, hana::ParseLob(cell));
  std::string data = std::move(lob.data);
  const bool chars = column.type != hana::kBlob;
  const auto count = [chars](std::string_view d) {
    return chars ? static_cast<int64_t>(hana::Cesu8Chars(d)) : static_cast<int64_t>(d.size());
  };
  int64_t have = count(data);
  const int64_t want = chars ? lob.charLength : lob.byteLength;
  const size_t maxBytes = conn_.limits().maxBytes;
  const uint64_t cap = MaxLobBytes();
  // The bytes the value takes at least once read: as many as the data, but
  // a surrogate pair's six bytes of CESU-8 are four of UTF-8. Each call
  // looks at the bytes added since the last.
  size_t pairs = 0, seen = 0;
  const auto valueBytes = [&] {
    for (size_t i = seen > 0 ? seen - 1 : 0; chars && i + 1 < data.size(); ++i) {
      const auto b = static_cast<unsigned char>(data[i + 1]);
      if (static_cast<unsigned char>(data[i]) == 0xED && b >= 0xA0 && b <= 0xAF) ++pairs;
    }
    seen = data.size();
    return data.size() - 2 * pairs;
  };
  const auto within = [&] { return maxBytes > 0 ? bytes_ + valueBytes() <= maxBytes : data.size() < cap; };
  bool last = lob.last;
  while (!last && have < want && within()) {
    const auto length = static_cast<int32_t>(std::min<int64_t>(want - have, kLobChunk));
    MORVELIN_TRY(chunk, conn_.readLob(lob.locator, have + 1, length, ctx_));
    const int64_t got = count(chunk.data);
    if (got > length) return Fail("hanadb: the server sent more of a LOB than was asked for");
    if (chunk.data.empty() && !chunk.last) return Fail("hanadb: LOB read returned no data");
    have += got;
    data += chunk.data;
    last = chunk.last;
  }
  if (!last && have < want && maxBytes == 0) {
    return Fail(LobTooLong("hanadb", column.name, static_cast<uint64_t>(have), static_cast<uint64_t>(want),
                           chars ? "characters" : "bytes"));
  }
  if (!chars) return data;
  return hana::Cesu8ToUtf8(data);
}

Result<ValueRow> HanaRows::Values() {
  if (!taken_) return Fail("hanadb: no row to scan");
  ValueRow out;
  out.reserve(columns_.size());
  for (size_t i = 0; i < columns_.size(); ++i) {
    const auto& c = columns_[i];
    if (hana::IsLob(c.type)) {
      if (cells_[i].size() >= 2 && (cells_[i][1] & hana::kLobNull)) {
        out.emplace_back();
        continue;
      }
      MORVELIN_TRY(data, lobData(c, cells_[i]));
      Value v;
      v.kind = c.type == hana::kBlob ? ValueKind::Bytes : ValueKind::Text;
      v.text = std::move(data);
      bytes_ += v.text.size();
      out.push_back(std::move(v));
      continue;
    }
    MORVELIN_TRY(v, hana::DecodeValue(c, cells_[i]));
    bytes_ += v.text.size();
    out.push_back(std::move(v));
  }
  return out;
}

bool HanaRows::Scan(ValueRow* row, std::string* err) {
  auto values = Values();
  if (!values) {
    *err = values.error().Message();
    return false;
  }
  *row = std::move(*values);
  return true;
}

Result<std::string> Unescape(std::string_view s) { return urlx::QueryUnescape(s); }

}  // namespace

std::string HanaConnectionString(std::string_view user, std::string_view password, std::string_view host,
                                 std::string_view port) {
  return "hdb://" + urlx::QueryEscape(user) + ":" + urlx::QueryEscape(password) + "@" + std::string(host) + ":" +
         std::string(port);
}

Result<HanaConnector> HanaConnector::New(std::string_view dsn) {
  // The text holds the password: errors never repeat it.
  constexpr std::string_view kScheme = "hdb://";
  if (!dsn.starts_with(kScheme)) return Fail("hanadb: invalid connection string: scheme must be hdb");
  std::string_view rest = dsn.substr(kScheme.size());
  if (auto slash = rest.find_first_of("/?"); slash != std::string_view::npos) rest = rest.substr(0, slash);
  HanaConnector c;
  if (auto at = rest.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = rest.substr(0, at);
    rest = rest.substr(at + 1);
    auto colon = userinfo.find(':');
    auto user = Unescape(userinfo.substr(0, colon));
    auto pass = Unescape(colon == std::string_view::npos ? "" : userinfo.substr(colon + 1));
    if (!user || !pass) return Fail("hanadb: invalid connection string: bad escape in user information");
    c.user_ = *user;
    c.password_ = *pass;
  }
  auto colon = rest.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == rest.size()) {
    return Fail("hanadb: invalid connection string: missing port");
  }
  c.host_ = std::string(rest.substr(0, colon));
  c.port_ = std::string(rest.substr(colon + 1));
  if (c.host_.size() > 2 && c.host_.front() == '[' && c.host_.back() == ']') c.host_ = c.host_.substr(1, c.host_.size() - 2);
  if (c.host_.empty()) return Fail("hanadb: invalid connection string: missing host");
  return c;
}

Result<std::unique_ptr<Conn>> HanaConnector::Connect(const StatementContext& ctx) const {
  auto stream = std::make_unique<Stream>();
  MORVELIN_TRY_VOID(stream->socket.Dial(host_, port_, static_cast<int>(ctx.SecondsWithin(kTimeoutSeconds))));
  if (tls_) MORVELIN_TRY_VOID(stream->socket.StartTLS(*tls_));
  return Open(std::move(stream));
}

Result<std::unique_ptr<Conn>> HanaConnector::Open(std::unique_ptr<hana::ByteStream> stream) const {
  MORVELIN_TRY_VOID(hana::Handshake(*stream));

  std::string clientKey(64, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(clientKey.data()), static_cast<int>(clientKey.size()));
  Message auth;
  auth.messageType = hana::kAuthenticate;
  auth.parts.push_back({hana::kPartAuthentication, 1, hana::EncodeFields({user_, std::string(kMechanism), clientKey})});
  MORVELIN_TRY(challenge, hana::RoundTrip(*stream, auth, 0));
  const hana::Part* part = challenge.Find(hana::kPartAuthentication);
  if (part == nullptr) return Fail("hanadb: authentication reply without authentication data");
  MORVELIN_TRY(fields, hana::DecodeFields(part->data));
  if (fields.size() != 2 || fields[0] != kMechanism) return Fail("hanadb: unexpected authentication reply");
  MORVELIN_TRY(serverData, hana::DecodeFields(fields[1]));
  if (serverData.size() != 2) return Fail("hanadb: unexpected authentication challenge");

  const std::string proof = HanaClientProof(password_, serverData[0], serverData[1], clientKey);
  Message connect;
  connect.messageType = hana::kConnect;
  connect.parts.push_back(
      {hana::kPartAuthentication, 1, hana::EncodeFields({user_, std::string(kMechanism), hana::EncodeProof(proof)})});
  connect.parts.push_back({hana::kPartConnectOptions, 1,
                           hana::EncodeConnectOptions({{.id = hana::kOptionDataFormatVersion2, .number = kDataFormatVersion}})});
  MORVELIN_TRY(session, hana::RoundTrip(*stream, connect, 1));
  return std::unique_ptr<Conn>(std::make_unique<HanaConn>(std::move(stream), session.sessionId, limits_));
}

Result<std::shared_ptr<DB>> GetHanaDBHandleWithServerCertificate(const DbConfig& config, const ReadLimits& limits,
                                                                const http_ex::CancelContext& ctx) {
  MORVELIN_TRY(connector, HanaConnector::New(HanaConnectionString(config.GetDbUserName(), config.GetDbPassword(),
                                                                  config.GetDbHost(), config.GetDbPort())));
  if (const std::string cert = config.GetSSLConnectionCertificate(); !cert.empty()) {
    auto pem = urlx::Base64StdDecode(cert);
    if (!pem) return Fail("hanadb: failed to decode ssl connection certificate. error: {}", pem.error().Message());
    if (http_ex::PemCertificates(*pem).empty()) {
      return Fail("hanadb: failed to parse server certificate from pem format");
    }
    connector.SetTLS({*pem, config.GetDbHost()});
  }
  connector.SetLimits(limits);
  auto pool = std::make_shared<SqlDB>(
      ContextConnector([connector](const StatementContext& ctx) { return connector.Connect(ctx); }));
  return getDBHandle(config, pool, ctx);
}

}  // namespace morvelin::sqldb
