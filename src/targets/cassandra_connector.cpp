#include "targets/cassandra_connector.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/gotime.h"
#include "core/received_text.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/crypto_ex/bigint.h"
#include "remote/sqldb/db.h"
#include "remote/sqldb/statement_watch.h"

namespace morvelin::targets {
namespace {

int64_t bigEndian(std::string_view b) {
  if (b.empty()) return 0;
  int64_t v = static_cast<int8_t>(b[0]);  // sign-extended
  for (size_t i = 1; i < b.size(); ++i) v = (v << 8) | static_cast<uint8_t>(b[i]);
  return v;
}

std::string uuidText(std::string_view b) {
  if (b.size() != 16) return std::string(b);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string o;
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) o += '-';
    o += kHex[static_cast<uint8_t>(b[i]) >> 4];
    o += kHex[static_cast<uint8_t>(b[i]) & 0xf];
  }
  return o;
}

// RFC 3339 in UTC with the milliseconds when there are any.
std::string timestampText(int64_t ms) { return Time::UnixMilli(ms).FormatRFC3339Nano(); }

// A varint (big-endian two's complement of any length) as its decimal digits.
std::string varintText(std::string_view b) {
  if (b.empty()) return "0";
  const bool negative = (static_cast<uint8_t>(b[0]) & 0x80) != 0;
  crypto_ex::Bytes magnitude(b.begin(), b.end());
  if (negative) {  // the magnitude of a negative value: invert and add one
    unsigned carry = 1;
    for (auto it = magnitude.rbegin(); it != magnitude.rend(); ++it) {
      const unsigned v = static_cast<uint8_t>(~*it) + carry;
      *it = static_cast<uint8_t>(v);
      carry = v >> 8;
    }
  }
  return (negative ? "-" : "") + crypto_ex::BigInt::FromBytes(magnitude).ToDecimal();
}

// A decimal ([int] scale, then the unscaled varint) as its text: the
// unscaled digits with the point placed by the scale ("-3.14159", "0.000001";
// a negative scale appends zeros). Raw bytes when it is cut short.
nlohmann::json decimalText(std::string_view b) {
  if (b.size() < 5) return std::string(b);
  const auto scale = static_cast<int32_t>(bigEndian(b.substr(0, 4)));
  std::string digits = varintText(b.substr(4));
  const std::string sign = digits.starts_with('-') ? "-" : "";
  if (!sign.empty()) digits.erase(0, 1);
  if (scale < -100000 || scale > 100000) return std::string(b);
  if (scale <= 0) return sign + digits + (digits == "0" ? "" : std::string(static_cast<size_t>(-scale), '0'));
  const auto places = static_cast<size_t>(scale);
  if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
  digits.insert(digits.size() - places, ".");
  return sign + digits;
}

// The collection's elements, each a [bytes] after an [int] count.
std::vector<std::optional<std::string>> elements(std::string_view b, int per) {
  cql::Cursor c(b);
  std::vector<std::optional<std::string>> out;
  const int32_t n = c.Int();
  for (int32_t i = 0; c.ok() && i < n; ++i) {
    for (int k = 0; k < per && c.ok(); ++k) out.push_back(c.Bytes());
  }
  if (!c.ok()) out.clear();
  return out;
}

Result<int> timeoutFromEnvironment() {
  const char* v = std::getenv("DS_TARGET_TIMEOUT_IN_SECONDS");
  if (v == nullptr) return 0;
  auto n = strconv::ParseInt(v, 10, 32);
  if (!n || *n < 1 || *n > 1800) return Fail("invalid timeout: {}", CutReceived(v));
  return static_cast<int>(*n);
}

}  // namespace

nlohmann::json CassandraValue(const cql::Type& t, const std::optional<std::string>& bytes) {
  if (!bytes) return nullptr;
  const std::string& b = *bytes;
  switch (t.id) {
    case cql::kBigint:
    case cql::kCounter:
    case cql::kInt:
    case cql::kSmallint:
    case cql::kTinyint:
    case cql::kTime:
      if (b.size() > 8) return b;
      return bigEndian(b);
    case cql::kVarint:
      // Past 64 bits, its digits.
      if (b.size() > 8) return varintText(b);
      return bigEndian(b);
    case cql::kDecimal:
      return decimalText(b);
    case cql::kDate:
      // Days with the epoch at 2^31: the midnight (UTC) that starts the day.
      if (b.size() == 4) {
        const int64_t days = static_cast<int64_t>(static_cast<uint32_t>(bigEndian(b))) - (int64_t{1} << 31);
        return timestampText(days * 86400000);
      }
      return b;
    case cql::kBoolean:
      return !b.empty() && b[0] != 0;
    case cql::kDouble:
      if (b.size() == 8) {
        uint64_t u = static_cast<uint64_t>(bigEndian(b));
        double d;
        std::memcpy(&d, &u, 8);
        return d;
      }
      return b;
    case cql::kFloat:
      if (b.size() == 4) {
        uint32_t u = static_cast<uint32_t>(bigEndian(b));
        float f;
        std::memcpy(&f, &u, 4);
        return f;
      }
      return b;
    case cql::kTimestamp:
      if (b.size() == 8) return timestampText(bigEndian(b));
      return b;
    case cql::kUuid:
    case cql::kTimeuuid:
      return uuidText(b);
    case cql::kInet: {
      char buf[INET6_ADDRSTRLEN] = {};
      if (b.size() == 4) return std::string(inet_ntop(AF_INET, b.data(), buf, sizeof buf));
      if (b.size() == 16) return std::string(inet_ntop(AF_INET6, b.data(), buf, sizeof buf));
      return b;
    }
    case cql::kList:
    case cql::kSet: {
      nlohmann::json a = nlohmann::json::array();
      for (const auto& e : elements(b, 1)) a.push_back(CassandraValue(t.params[0], e));
      return a;
    }
    case cql::kMap: {
      nlohmann::json o = nlohmann::json::object();
      const auto kv = elements(b, 2);
      for (size_t i = 0; i + 1 < kv.size(); i += 2) {
        nlohmann::json k = CassandraValue(t.params[0], kv[i]);
        o[k.is_string() ? k.get<std::string>() : k.dump()] = CassandraValue(t.params[1], kv[i + 1]);
      }
      return o;
    }
    default:
      // Text, blobs and the types kept as their raw bytes.
      return b;
  }
}

Result<std::unique_ptr<CassandraSession>> CassandraSession::Connect(const CassandraSettings& s) {
  std::unique_ptr<CassandraSession> session(new CassandraSession(s));
  MORVELIN_TRY_VOID(session->socket_.Dial(s.host, std::to_string(s.port), s.connectTimeoutSeconds));
  if (s.tls) MORVELIN_TRY_VOID(session->socket_.StartTLS(*s.tls));
  std::string startup;
  cql::PutStringMap(startup, {{"CQL_VERSION", s.cqlVersion}});
  MORVELIN_TRY(reply, session->roundTrip(cql::kStartup, startup));
  if (reply.opcode == cql::kAuthenticate) {
    std::string token;
    token += '\0';
    token += s.user;
    token += '\0';
    token += s.password;
    std::string body;
    cql::PutBytes(body, token);
    MORVELIN_TRY(auth, session->roundTrip(cql::kAuthResponse, body));
    if (auth.opcode != cql::kAuthSuccess) return Fail("cassandra: unexpected reply to the login");
  } else if (reply.opcode != cql::kReady) {
    return Fail("cassandra: unexpected reply to the start-up");
  }
  session->socket_.SetTimeout(s.queryTimeoutSeconds);
  return session;
}

Result<cql::Frame> CassandraSession::roundTrip(uint8_t opcode, std::string body) {
  if (closed_) return Fail("cassandra: session closed");
  cql::Frame f{.stream = stream_, .opcode = opcode, .body = std::move(body)};
  stream_ = static_cast<int16_t>((stream_ + 1) & 0x7fff);
  // A request or reply cut short leaves the connection out of step: it is
  // not used again.
  if (!socket_.Write(cql::EncodeFrame(f))) {
    Close();
    return Fail("cassandra: connection closed or timed out");
  }
  auto read = cql::ReadFrame([this](char* out, size_t n) { return socket_.Read(out, n); });
  if (!read) {
    Close();
    return Fail(read.error());
  }
  cql::Frame reply = std::move(*read);
  if (reply.version != cql::kResponseVersion) return Fail("cassandra: unexpected protocol version {}", reply.version);
  if (reply.stream != f.stream) return Fail("cassandra: reply to another request");
  if (reply.opcode == cql::kError) {
    cql::Cursor c(reply.body);
    const int32_t code = c.Int();
    std::string message = c.String();
    if (!c.ok()) return Fail("cassandra: malformed error reply");
    return Fail("{} (code {:#x})", message, code);
  }
  return reply;
}

Result<cql::Result_> CassandraSession::QueryPage(const http_ex::CancelContext& ctx, const std::string& statement,
                                                 const std::optional<std::string>& pagingState) {
  if (auto e = ctx.Err()) return Fail(*e);
  // The caller's deadline, when nearer, bounds the wait for the reply.
  int wait = settings_.queryTimeoutSeconds;
  if (auto deadline = ctx.Deadline()) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(*deadline - http_ex::CancelContext::Clock::now());
    wait = std::clamp(static_cast<int>(left.count()) + 1, 1, wait);
  }
  socket_.SetTimeout(wait);
  std::string body;
  cql::PutLongString(body, statement);
  cql::PutShort(body, settings_.consistency);
  body += static_cast<char>(cql::kQueryPageSize | (pagingState ? cql::kQueryPagingState : 0));
  cql::PutInt(body, settings_.pageSize);
  if (pagingState) cql::PutBytes(body, *pagingState);
  // The socket's time-out cannot see a cancel: while the reply is awaited, a
  // watch shuts the socket once the caller gives up, and the session, cut
  // in the middle of an exchange, is closed.
  auto cancel = sqldb::StatementContextOf(ctx);
  cancel.deadline.reset();
  if (!ctx.CanEnd()) cancel = sqldb::StatementContext::Background();
  bool cut = false;
  auto exchanged = [&] {
    sqldb::StatementWatch watch(cancel, [fd = socket_.Fd()] { ::shutdown(fd, SHUT_RDWR); });
    // Nothing would end the exchange with the caller: it does not run.
    if (!watch.Refused().empty()) return Result<cql::Frame>(Fail(Error(watch.Refused())));
    auto r = roundTrip(cql::kQuery, std::move(body));
    cut = watch.Finish();
    return r;
  }();
  if (cut) {
    Close();
    return Fail(ctx.Err().value_or(http_ex::ErrCanceled()));
  }
  // The reply is read where it is, not moved into a second Result: GCC 12
  // reports the error's shared state in that move ("'_mv_res_' may be used
  // uninitialized", in shared_ptr's move) although only a failed Result,
  // which holds an error, moves its error.
  if (!exchanged) return std::unexpected(std::move(exchanged).error());
  const cql::Frame& reply = *exchanged;
  if (reply.opcode != cql::kResult) return Fail("cassandra: unexpected reply to a query");
  return cql::ParseResult(reply.body);
}

void CassandraSession::Close() {
  if (closed_) return;
  closed_ = true;
  socket_.Close();
}

Result<std::unique_ptr<CassandraSession>> CassandraDbConnectionFromTarget(const types::DbTargetDetails& d) {
  CassandraSettings s;
  s.host = d.DbHostName;
  MORVELIN_TRY(timeout, timeoutFromEnvironment());
  if (timeout > 0) s.connectTimeoutSeconds = s.queryTimeoutSeconds = timeout;
  if (d.SSLConnectionMode) {
    MORVELIN_TRY(pem, urlx::Base64StdDecode(d.SSLConnectionCertificate));
    if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
      return Fail("failed to parse certificate from pem format");
    }
    s.tls = sqldb::WireTLS{.rootsPem = pem, .serverName = d.DbHostName};
  }
  auto port = strconv::ParseInt(d.DbPort, 10, 0);
  if (!port || *port < 1 || *port > 65535) return Fail("invalid port, {}", d.DbPort);
  s.port = static_cast<int>(*port);
  s.user = d.DbUserName;
  s.password = d.DbPwd;
  auto session = CassandraSession::Connect(s);
  if (!session) {
    return Fail(Wrapf(session.error(), "failed to connect to cassandra cluster, hosts: {}, port {}, {}", d.DbHostName,
                      d.DbPort));
  }
  return std::move(*session);
}

Result<std::vector<CassandraRow>> CassandraExecuteQuery(const http_ex::CancelContext& ctx,
                                                        const types::DbTargetDetails& d, const std::string& statement,
                                                        int maxRows, int64_t maxBytes) {
  auto session = CassandraDbConnectionFromTarget(d);
  if (!session) return Fail(Wrapf(session.error(), "failed to connect to Cassandra: {}"));
  // The session closes when it goes out of scope, on every way out.
  auto page = (*session)->QueryPage(ctx, statement, std::nullopt);
  if (!page) return Fail(Wrapf(page.error(), "Cassandra query failed: {}"));
  if (!page->hasColumns) return std::vector<CassandraRow>{};
  std::vector<CassandraRow> rows;
  int64_t total = 0;
  for (;;) {
    for (const auto& values : page->rows) {
      if (static_cast<int64_t>(rows.size()) >= maxRows) return Fail("result set exceeded maximum of {} rows", maxRows);
      CassandraRow row;
      for (size_t i = 0; i < page->columns.size() && i < values.size(); ++i) {
        row[page->columns[i].name] = CassandraValue(page->columns[i].type, values[i]);
      }
      total += static_cast<int64_t>(
          nlohmann::json(row).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size());
      if (total > maxBytes) return Fail("result set exceeded maximum size of {} bytes", maxBytes);
      rows.push_back(std::move(row));
    }
    if (!page->pagingState) break;
    auto next = (*session)->QueryPage(ctx, statement, page->pagingState);
    if (!next) return Fail(Wrapf(next.error(), "Cassandra query error: {}"));
    page = std::move(next);
  }
  return rows;
}

}  // namespace morvelin::targets
