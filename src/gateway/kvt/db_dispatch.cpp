#include "gateway/kvt/db_dispatch.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <utility>

#include "core/json.h"
#include "gateway/kvt/errors.h"
#include "gateway/kvt/kvt_wiring_slot.h"
#include "gateway/kvt/prompt.h"
#include "gateway/requests/target_lookup.h"
#include "targets/cassandra_connector.h"
#include "targets/db_connections.h"
#include "targets/mongodb_connector.h"
#include "targets/mysql_connector.h"
#include "targets/oracle_connector.h"
#include "targets/postgres_connector.h"
#include "targets/redis_connector.h"
#include "targets/snowflake_connector.h"
#include "infra/utils/utils.h"
#include "remote/sqldb/time_text.h"

namespace morvelin::kvt {

namespace cu = gateway::requests::common_util;

namespace {

bool isSQLType(std::string_view t) {
  return t == "mysql" || t == "mssql" || t == "postgres" || t == "redshift" || t == "oracle" || t == "hanadb" ||
         t == "snowflake";
}

// A JSON value of a connector's row as a row value; integers stay integers.
Any anyFromJSON(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return Any();
    case nlohmann::json::value_t::boolean:
      return Any::Of(v.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return Any::Of(v.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return Any::Of(v.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
      return Any::Of(v.get<double>());
    case nlohmann::json::value_t::string:
      return Any::Of(v.get<std::string>());
    case nlohmann::json::value_t::binary: {
      const auto& b = v.get_binary();
      return Any::Of(std::string(b.begin(), b.end()));
    }
    case nlohmann::json::value_t::array: {
      AnyList out;
      for (const auto& e : v) out.push_back(anyFromJSON(e));
      return Any::Of(std::move(out));
    }
    case nlohmann::json::value_t::object: {
      AnyMap out;
      for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = anyFromJSON(it.value());
      return Any::Of(std::move(out));
    }
  }
  return Any();
}

std::vector<ResultRow> rowsFromJSON(const std::vector<std::map<std::string, nlohmann::json>>& rows) {
  std::vector<ResultRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    ResultRow row;
    for (const auto& [k, v] : r) row[k] = anyFromJSON(v);
    out.push_back(std::move(row));
  }
  return out;
}

// A bytea value's text as its bytes, in either of PostgreSQL's output
// forms: hex ("\x6869", the default) or escape (bytea_output = 'escape': a
// backslash doubled, a byte outside printable ASCII as a backslash and
// three octal digits, "hi\000\377"). Text in neither form stays as it is.
std::string byteaBytes(const std::string& text) {
  std::string out;
  if (text.size() >= 2 && text[0] == '\\' && text[1] == 'x') {
    if (text.size() % 2 != 0) return text;
    out.reserve((text.size() - 2) / 2);
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    for (size_t i = 2; i < text.size(); i += 2) {
      int hi = nibble(text[i]), lo = nibble(text[i + 1]);
      if (hi < 0 || lo < 0) return text;
      out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
  }
  if (text.find('\\') == std::string::npos) return text;
  out.reserve(text.size());
  auto octal = [&](size_t at, char top) { return at < text.size() && text[at] >= '0' && text[at] <= top; };
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out.push_back(text[i++]);
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      out.push_back('\\');
      i += 2;
    } else if (octal(i + 1, '3') && octal(i + 2, '7') && octal(i + 3, '7')) {
      out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
      i += 4;
    } else {
      return text;
    }
  }
  return out;
}

SqlValueKind postgresKind(unsigned oid) {
  switch (oid) {
    case 16:
      return SqlValueKind::Bool;
    case 17:
      return SqlValueKind::Bytes;
    case 20:
    case 21:
    case 23:
    case 26:
      return SqlValueKind::Integer;
    case 700:
    case 701:
      return SqlValueKind::Float;
    case 1700:
      return SqlValueKind::Decimal;
    case 1082:
    case 1114:
    case 1184:
      return SqlValueKind::Time;
    default:
      return SqlValueKind::Text;
  }
}

// PostgreSQL's ISO text of a date, timestamp or timestamptz
// ("2024-02-29", "2024-02-29 13:45:30.12", "2024-02-29 13:45:30+05:30")
// in RFC 3339; a time without a zone is read as UTC. Other forms
// ("infinity", a date BC, an offset with seconds) stay as they are.
void postgresTime(std::string& t) {
  auto digitsAt = [&](size_t at, size_t n) {
    if (at + n > t.size()) return false;
    for (size_t i = at; i < at + n; ++i)
      if (t[i] < '0' || t[i] > '9') return false;
    return true;
  };
  auto number = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  if (!digitsAt(0, 4) || t.size() < 10 || t[4] != '-' || t[7] != '-' || !digitsAt(5, 2) || !digitsAt(8, 2)) return;
  sqldb::CivilTime when{.year = number(0, 4), .month = number(5, 2), .day = number(8, 2)};
  if (t.size() == 10) {
    t = sqldb::Rfc3339(when, sqldb::kShortestFraction, sqldb::Zone::Utc());
    return;
  }
  if (t[10] != ' ' || !digitsAt(11, 2) || t[13] != ':' || !digitsAt(14, 2) || t[16] != ':' || !digitsAt(17, 2))
    return;
  when.hour = number(11, 2);
  when.minute = number(14, 2);
  when.second = number(17, 2);
  size_t at = 19;
  if (at < t.size() && t[at] == '.') {
    const size_t from = ++at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    if (at - from > 9) return;
    when.nanos = static_cast<uint32_t>(number(from, at - from));
    for (size_t i = at - from; i < 9; ++i) when.nanos *= 10;
  }
  const std::string_view zone = std::string_view(t).substr(at);
  const bool hasSign = !zone.empty() && (zone[0] == '+' || zone[0] == '-');
  sqldb::Zone z = sqldb::Zone::Utc();
  if (hasSign && zone.size() == 3 && digitsAt(at + 1, 2)) {
    if (zone != "+00") z = sqldb::Zone::Offset((zone[0] == '-' ? -1 : 1) * number(at + 1, 2) * 60);
  } else if (hasSign && zone.size() == 6 && zone[3] == ':' && digitsAt(at + 1, 2) && digitsAt(at + 4, 2)) {
    z = sqldb::Zone::Offset((zone[0] == '-' ? -1 : 1) * (number(at + 1, 2) * 60 + number(at + 4, 2)));
  } else if (!zone.empty()) {
    return;
  }
  t = sqldb::Rfc3339(when, sqldb::kShortestFraction, z);
}

// A driver's text of a kind as the value it stands for: whole results tag
// their text by the column's kind.
sqldb::Value taggedValue(std::optional<std::string>& text, SqlValueKind kind) {
  if (!text) return sqldb::Value::Null();
  switch (kind) {
    case SqlValueKind::Bool:
      return sqldb::Value::OfBool(*text == "t" || *text == "true" || *text == "1");
    case SqlValueKind::Bytes:
      return sqldb::Value::Of(kind, byteaBytes(*text));
    case SqlValueKind::Null:
      return sqldb::Value::OfText(std::move(*text));
    default:
      return sqldb::Value::Of(kind, std::move(*text));
  }
}

// A floating value JSON cannot hold, by its name; nullopt for any other.
std::optional<std::string> nonFiniteName(const std::string& text) {
  double d = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, d);
  if (ec != std::errc() || p != end) {
    // from_chars reads "nan", "inf" and "infinity" in any case, with a sign.
    return std::nullopt;
  }
  if (std::isnan(d)) return std::string("NaN");
  if (std::isinf(d)) return std::string(d < 0 ? "-Infinity" : "Infinity");
  return std::nullopt;
}

// The values of one kind a statement's rows hold, made in blocks of 256:
// one allocation for many values rather than one each. A value keeps its
// block alive, so a row kept longer than the others keeps only its blocks.
template <class T>
class ValueBlocks {
 public:
  Any Add(T v) {
    if (used_ == kPerBlock) {
      block_ = std::make_shared<std::array<T, kPerBlock>>();
      used_ = 0;
    }
    T* at = &(*block_)[used_++];
    *at = std::move(v);
    return Any::Within(block_, at);
  }

 private:
  static constexpr size_t kPerBlock = 256;
  std::shared_ptr<std::array<T, kPerBlock>> block_;
  size_t used_ = kPerBlock;
};

struct RowValueBlocks {
  ValueBlocks<std::string> texts;
  ValueBlocks<json::Number> numbers;
  ValueBlocks<bool> bools;
};

// A value of a row as JSON will carry it: integers and decimals as numbers
// with every digit, floating values as numbers (the ones JSON cannot hold
// by name), booleans, times as their RFC 3339 text, bytes as text, NULL;
// and in *size the length of its JSON text, as json::MarshaledSize counts
// it (a number is written as its digits stand, a text quoted).
Any rowValue(sqldb::Value& v, RowValueBlocks& made, size_t* size) {
  switch (v.kind) {
    case SqlValueKind::Null:
      *size = 4;  // null
      return Any();
    case SqlValueKind::Bool: {
      const bool b = v.text == "true";
      *size = b ? 4 : 5;
      return made.bools.Add(b);
    }
    case SqlValueKind::Integer:
    case SqlValueKind::Decimal:
    case SqlValueKind::Float:
      if (json::IsNumber(v.text)) {
        *size = v.text.size();
        return made.numbers.Add(json::Number{std::move(v.text)});
      }
      if (auto name = nonFiniteName(v.text)) {
        *size = json::QuotedSize(*name);
        return made.texts.Add(std::move(*name));
      }
      break;
    case SqlValueKind::Text:
    case SqlValueKind::Bytes:
    case SqlValueKind::Time:
      break;
  }
  *size = json::QuotedSize(v.text);
  return made.texts.Add(std::move(v.text));
}

int64_t remainingMs(const http_ex::CancelContext& ctx) {
  constexpr int64_t kNoDeadlineMs = int64_t{24} * 3600 * 1000;
  auto dl = ctx.Deadline();
  if (!dl) return kNoDeadlineMs;
  // Rounded up: the driver's own deadline is never before the context's, so
  // the statement ends by the context, and with its error.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*dl - http_ex::CancelContext::Clock::now()).count();
  return left > 0 ? left : 1;
}

// The rows of a result returned whole.
class WholeResultRows final : public SqlRows {
 public:
  explicit WholeResultRows(SqlResult r) : r_(std::move(r)) {}
  Result<std::vector<std::string>> Columns() override { return r_.columns; }
  bool Next() override { return ++at_ <= r_.values.size(); }
  Result<void> Scan(sqldb::ValueRow* row) override {
    auto& texts = r_.values[at_ - 1];
    row->clear();
    row->reserve(texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
      row->push_back(taggedValue(texts[i], i < r_.kinds.size() ? r_.kinds[i] : SqlValueKind::Text));
    return {};
  }
  std::optional<Error> Err() override { return std::nullopt; }

 private:
  SqlResult r_;
  size_t at_ = 0;
};

// The rows of a pool's driver, read as they are taken.
class DriverRows final : public SqlRows {
 public:
  explicit DriverRows(std::unique_ptr<sqldb::RowReader> rows) : rows_(std::move(rows)) {}
  Result<std::vector<std::string>> Columns() override {
    std::vector<std::string> names;
    std::string err;
    if (!rows_->Columns(&names, &err)) return Fail(Errorf(err));
    return names;
  }
  bool Next() override {
    std::string err;
    if (rows_->Next(&err)) return true;
    if (!err.empty()) err_ = Errorf(err);
    return false;
  }
  Result<void> Scan(sqldb::ValueRow* row) override {
    std::string err;
    if (!rows_->Scan(row, &err)) return Fail(Errorf(err));
    return {};
  }
  std::optional<Error> Err() override { return err_; }
  bool PastByteLimit() override { return rows_->RowPastLimit(); }

 private:
  std::unique_ptr<sqldb::RowReader> rows_;
  std::optional<Error> err_;
};

// The rows of a PostgreSQL query as the server sends them, each value
// tagged by its column's type.
class PostgresRows final : public SqlRows {
 public:
  explicit PostgresRows(const http_ex::CancelContext& ctx)
      : ctx_(ctx), cancelled([ctx = ctx_] { return ctx.Done(); }) {}
  Result<std::vector<std::string>> Columns() override {
    kinds_.clear();
    for (unsigned oid : stream->ColumnTypes()) kinds_.push_back(postgresKind(oid));
    return stream->Columns();
  }
  bool Next() override {
    std::string err;
    if (stream->Next(&texts_, &err)) return true;
    if (!err.empty()) err_ = ctx_.Err() ? *ctx_.Err() : Errorf(err);
    return false;
  }
  Result<void> Scan(sqldb::ValueRow* row) override {
    row->clear();
    row->reserve(texts_.size());
    for (size_t i = 0; i < texts_.size(); ++i) {
      const SqlValueKind kind = i < kinds_.size() ? kinds_[i] : SqlValueKind::Text;
      if (texts_[i] && kind == SqlValueKind::Time) postgresTime(*texts_[i]);
      row->push_back(taggedValue(texts_[i], kind));
    }
    return {};
  }
  std::optional<Error> Err() override { return err_; }
  bool PastByteLimit() override { return stream->RowPastLimit(); }

 private:
  http_ex::CancelContext ctx_;

 public:
  // Asked by the driver while it waits; lives as long as the stream.
  const std::function<bool()> cancelled;
  std::unique_ptr<sqldb::PqRowStream> stream;

 private:
  std::vector<SqlValueKind> kinds_;
  std::vector<std::optional<std::string>> texts_;
  std::optional<Error> err_;
};

SqlConnection poolConnection(std::shared_ptr<sqldb::SqlDB> pool, std::function<void()> release) {
  SqlConnection c;
  c.query = [pool](const http_ex::CancelContext& ctx, const std::string& sql) -> Result<SqlResult> {
    MORVELIN_TRY(rows, pool->QueryContext(ctx, sql));
    return SqlResult{std::move(rows.columns), {}, std::move(rows.values)};
  };
  c.rows = [pool](const http_ex::CancelContext& ctx, const std::string& sql) -> Result<std::unique_ptr<SqlRows>> {
    MORVELIN_TRY(rows, pool->QueryRowsContext(ctx, sql));
    return std::unique_ptr<SqlRows>(std::make_unique<DriverRows>(std::move(rows)));
  };
  c.release = std::move(release);
  return c;
}

Result<SqlConnection> connectSQL(const http_ex::CancelContext& ctx, std::string_view type,
                                 const types::DbTargetDetails& d) {
  // What the roads of our own (and the row bound of MySQL and PostgreSQL)
  // read of a result at most: the limits executeSQLQuery holds it to.
  constexpr sqldb::ReadLimits kQueryLimits{.maxRows = static_cast<size_t>(kMaxQueryRows),
                                           .maxBytes = static_cast<size_t>(kMaxQueryBytes)};
  if (type == "mssql") {
    // On the access-token login a long value is read only a packet past
    // the byte limit, for the checks of executeSQLQuery to refuse.
    auto pool = targets::MSSQLDbConnectionFromTarget(d, kQueryLimits, ctx);
    if (!pool) return Fail(Wrapf(pool.error(), "failed to connect to MSSQL: {}"));
    auto p = *pool;
    return poolConnection(p, [p] { p->Close(); });
  }
  if (type == "mysql" || type == "hanadb") {
    // HANA's rows are fetched as executeSQLQuery takes them, and a LOB is
    // read only a piece past the byte limit, for its checks to refuse;
    // MySQL refuses a row longer than about the limit as it comes.
    auto db = type == "mysql" ? targets::MySqlDbConnectionFromTarget(d, kQueryLimits, ctx)
                              : targets::HanaDbConnectionFromTarget(d, kQueryLimits, ctx);
    if (!db) return Fail(Wrapf(db.error(), "failed to connect to {}: {}", type == "mysql" ? "MySQL" : "HanaDB"));
    auto handle = *db;
    return poolConnection(handle->GetSqlDBHandle(), [handle] { handle->Close(); });
  }
  if (type == "oracle") {
    // The rows are fetched as executeSQLQuery takes them, so a result too
    // large to return is never read whole; a LOB is read only a little
    // past the byte limit, for the checks of executeSQLQuery to refuse.
    auto pool = targets::OracleDBConnection(d, kQueryLimits, ctx);
    if (!pool) return Fail(Wrapf(pool.error(), "failed to connect to Oracle: {}"));
    auto p = *pool;
    return poolConnection(p, [p] { p->Close(); });
  }
  if (type == "snowflake") {
    auto pool = targets::SnowflakeGetDBConnection(d, ctx);
    if (!pool) return Fail(Wrapf(pool.error(), "failed to connect to Snowflake: {}"));
    auto p = *pool;
    return poolConnection(p, [p] { p->Close(); });
  }
  // "postgres", "redshift": a row longer than about the byte limit is
  // refused as it comes (libpq takes each row in whole).
  constexpr uint64_t rowBound = sqldb::RowWireBound(kQueryLimits);
  auto conn = targets::PostgresDbConnectionFromTarget(d, ctx);
  if (!conn) return Fail(Wrapf(conn.error(), "failed to connect to Postgres: {}"));
  auto pg = std::make_shared<targets::PostgresConnection>(std::move(*conn));
  SqlConnection c;
  c.query = [pg](const http_ex::CancelContext& ctx, const std::string& sql) -> Result<SqlResult> {
    sqldb::PqRows rows;
    std::string err;
    const int64_t ms = remainingMs(ctx);
    if (!pg->pool->Conn()->Query(sql, {}, ms, ms, [&ctx] { return ctx.Done(); }, &rows, &err)) {
      if (auto ended = ctx.Err()) return Fail(*ended);
      return Fail(Errorf(err));
    }
    SqlResult out{std::move(rows.columns), {}, std::move(rows.values)};
    for (unsigned oid : rows.columnTypes) out.kinds.push_back(postgresKind(oid));
    for (auto& row : out.values) {
      for (size_t i = 0; i < row.size() && i < out.kinds.size(); ++i)
        if (row[i] && out.kinds[i] == SqlValueKind::Time) postgresTime(*row[i]);
    }
    return out;
  };
  c.rows = [pg](const http_ex::CancelContext& ctx, const std::string& sql) -> Result<std::unique_ptr<SqlRows>> {
    auto rows = std::make_unique<PostgresRows>(ctx);
    std::string err;
    rows->stream = pg->pool->Conn()->QueryRows(sql, remainingMs(ctx), rowBound, rows->cancelled, &err);
    if (!rows->stream) {
      if (auto ended = ctx.Err()) return Fail(*ended);
      return Fail(Errorf(err));
    }
    return std::unique_ptr<SqlRows>(std::move(rows));
  };
  c.release = [pg] {
    pg->pool->Close();
    if (pg->cleanup) pg->cleanup();
  };
  return c;
}

replaceableSlot<DbConnectors>& connectors() {
  static replaceableSlot<DbConnectors> slot(DefaultDbConnectors());
  return slot;
}

Result<cu::Credentials> parseCredentials(std::string_view credentialsJSON) {
  cu::Credentials c;
  if (auto r = json::Unmarshal(credentialsJSON, c); !r)
    return Fail(TargetQueryClientErr(Wrapf(r.error(), "failed to parse dynamic secret credentials: {}")));
  return c;
}

const types::DbTargetDetails* dbDetails(const types::GetTargetDetailsOutput* details) {
  if (details == nullptr || !details->Value || !details->Value->DbTargetDetails) return nullptr;
  return &*details->Value->DbTargetDetails;
}

// Steps 1 to 3 of every database kind but MongoDB: the target's database
// record with the secret's user and password (and private key when asked).
Result<types::DbTargetDetails> withSecretLogin(const types::GetTargetDetailsOutput* details,
                                               std::string_view credentialsJSON, bool privateKey) {
  const types::DbTargetDetails* d = dbDetails(details);
  if (d == nullptr) return Fail("target does not contain database details");
  MORVELIN_TRY(creds, parseCredentials(credentialsJSON));
  types::DbTargetDetails copy = *d;
  copy.DbUserName = creds.User;
  copy.DbPwd = creds.Password;
  if (privateKey && !creds.PrivateKey.empty()) copy.DbPrivateKey = creds.PrivateKey;
  return copy;
}

ExecutorOutcome fromResult(Result<std::vector<ResultRow>> r) {
  if (!r) return {{}, r.error()};
  return {std::move(*r), std::nullopt};
}

}  // namespace

DbConnectors DefaultDbConnectors() {
  DbConnectors c;
  c.sql = connectSQL;
  c.mongo = [](const http_ex::CancelContext& ctx, const types::MongoDBTargetDetails& d, const std::string& payload,
               int maxRows, int64_t maxBytes) -> Result<std::vector<ResultRow>> {
    MORVELIN_TRY(rows, targets::MongoDBExecuteQuery(ctx, &d, payload, maxRows, maxBytes));
    return rowsFromJSON(rows);
  };
  c.redis = [](const http_ex::CancelContext& ctx, const types::DbTargetDetails& d, const std::string& command,
               int maxRows, int64_t maxBytes) -> Result<std::vector<ResultRow>> {
    return targets::RedisExecuteCommand(ctx, d, command, maxRows, maxBytes);
  };
  c.cassandra = [](const http_ex::CancelContext& ctx, const types::DbTargetDetails& d, const std::string& statement,
                   int maxRows, int64_t maxBytes) -> Result<std::vector<ResultRow>> {
    MORVELIN_TRY(rows, targets::CassandraExecuteQuery(ctx, d, statement, maxRows, maxBytes));
    return rowsFromJSON(rows);
  };
  c.service = ExecuteServiceAction;
  c.waitForCloud = WaitForCloudCredsPropagation;
  return c;
}

DbConnectors SetDbConnectorsForTests(DbConnectors c) { return connectors().Set(std::move(c)); }

Result<std::vector<ResultRow>> executeSQLQuery(const http_ex::CancelContext& ctx, SqlConnection& conn,
                                               const std::string& payload) {
  std::unique_ptr<SqlRows> rows;
  if (conn.rows) {
    auto started = conn.rows(ctx, payload);
    if (!started) return Fail(Wrapf(started.error(), "failed to execute query: {}"));
    rows = std::move(*started);
  } else {
    auto result = conn.query(ctx, payload);
    if (!result) return Fail(Wrapf(result.error(), "failed to execute query: {}"));
    rows = std::make_unique<WholeResultRows>(std::move(*result));
  }
  auto columns = rows->Columns();
  if (!columns) return Fail(Wrapf(columns.error(), "failed to get columns: {}"));
  // A row holds each name once, the last column of the name: the columns
  // it takes, in the order of their names, for each row's map to be built
  // from its end.
  std::vector<size_t> taken(columns->size());
  for (size_t i = 0; i < taken.size(); ++i) taken[i] = taken.size() - 1 - i;
  std::stable_sort(taken.begin(), taken.end(), [&](size_t a, size_t b) { return (*columns)[a] < (*columns)[b]; });
  taken.erase(std::unique(taken.begin(), taken.end(), [&](size_t a, size_t b) { return (*columns)[a] == (*columns)[b]; }),
              taken.end());
  // Every row has the same names: a copy of this row of nulls gets each
  // row's values in place, and the names' part of a row's JSON text
  // (braces, commas, quoted names and colons) is counted once.
  ResultRow shape;
  size_t namesBytes = taken.empty() ? 4 : 2 + (taken.size() - 1);  // a row of no names is null
  for (size_t i : taken) {
    shape.emplace_hint(shape.end(), (*columns)[i], Any());
    namesBytes += json::QuotedSize((*columns)[i]) + 1;
  }
  std::vector<ResultRow> out;
  RowValueBlocks made;
  int64_t bytes = 0;
  sqldb::ValueRow values;
  while (rows->Next()) {
    if (out.size() >= static_cast<size_t>(kMaxQueryRows))
      return Fail("result set exceeded maximum of {} rows", kMaxQueryRows);
    if (auto scanned = rows->Scan(&values); !scanned) return Fail(Wrapf(scanned.error(), "failed to scan row: {}"));
    if (values.size() != columns->size())
      return Fail("failed to scan row: {} values for {} columns", values.size(), columns->size());
    ResultRow& row = out.emplace_back(shape);
    // json::MarshaledSize(row), the names counted once.
    size_t rowBytes = namesBytes;
    auto at = row.begin();
    for (size_t i : taken) {
      size_t size = 0;
      at->second = rowValue(values[i], made, &size);
      rowBytes += size;
      ++at;
    }
    bytes += static_cast<int64_t>(rowBytes);
    if (bytes > kMaxQueryBytes) return Fail("result set exceeded maximum size of {} bytes", kMaxQueryBytes);
  }
  if (auto err = rows->Err()) {
    // A row the driver refused for its length would have passed the limit.
    if (rows->PastByteLimit()) return Fail("result set exceeded maximum size of {} bytes", kMaxQueryBytes);
    return Fail(Wrapf(*err, "row iteration error: {}"));
  }
  return out;
}

ExecutorOutcome DispatchTargetQuery(const http_ex::CancelContext& ctx, std::string_view targetType,
                                    const types::GetTargetDetailsOutput* details, std::string_view credentialsJSON,
                                    const std::string& payload) {
  const DbConnectors c = connectors().Get();
  if (isSQLType(targetType)) {
    auto d = withSecretLogin(details, credentialsJSON, true);
    if (!d) return {{}, d.error()};
    auto conn = c.sql(ctx, targetType, *d);
    if (!conn) return {{}, conn.error()};
    auto rows = executeSQLQuery(ctx, *conn, payload);
    if (conn->release) conn->release();
    return fromResult(std::move(rows));
  }
  if (targetType == "mongodb") {
    if (details == nullptr || !details->Value || !details->Value->MongoDBTargetDetails)
      return {{}, Errorf("target does not contain MongoDB details")};
    auto creds = parseCredentials(credentialsJSON);
    if (!creds) return {{}, creds.error()};
    types::MongoDBTargetDetails m = *details->Value->MongoDBTargetDetails;
    m.MongoDBUsername = creds->User;
    m.MongoDBPassword = creds->Password;
    return fromResult(c.mongo(ctx, m, payload, kMaxQueryRows, kMaxQueryBytes));
  }
  if (targetType == "redis" || targetType == "cassandra") {
    auto d = withSecretLogin(details, credentialsJSON, false);
    if (!d) return {{}, d.error()};
    if (targetType == "redis") return fromResult(c.redis(ctx, *d, payload, kMaxQueryRows, kMaxQueryBytes));
    return fromResult(c.cassandra(ctx, *d, utils::TrimSpace(payload), kMaxQueryRows, kMaxQueryBytes));
  }
  const TargetKind kind = classifyTarget(targetType);
  if (kind == TargetKind::Service) {
    if (targetType == "aws" || targetType == "azure") c.waitForCloud(ctx, targetType);
    const types::TargetTypeDetailsInput* value = details != nullptr && details->Value ? &*details->Value : nullptr;
    return c.service(ctx, targetType, value, credentialsJSON, payload);
  }
  if (isRemoteKind(kind))
    return {{}, TargetQueryClientErr(Errorf("target type {} runs remote commands, not queries", targetType))};
  return {{}, TargetQueryClientErr(Errorf("unsupported target type for query: {}", targetType))};
}

Result<std::string> RotatedSecretValueToCredentialsJSON(const types::RotatedSecretValue& value) {
  cu::Credentials c;
  c.User = value.Username;
  c.Password = value.Password;
  c.PrivateKey = value.PrivateKey;
  auto text = json::Marshal(c);
  if (!text) return Fail(Wrapf(text.error(), "failed to marshal rotated secret credentials: {}"));
  return *text;
}

void WaitForCloudCredsPropagation(const http_ex::CancelContext& ctx, std::string_view targetType) {
  (void)ctx.SleepFor(targetType == "azure" ? Seconds(10) : Seconds(5));
}

}  // namespace morvelin::kvt
