#include "targets/snowflake_connector.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/urlx.h"
#include "core/uuid.h"
#include "infra/http_ex/http_client.h"
#include "remote/sqldb/statement_watch.h"
#include "remote/sqldb/time_text.h"
#include "targets/db_keys.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

std::mutex& baseMu() {
  static std::mutex mu;
  return mu;
}
std::string& baseOverride() {
  static std::string url;
  return url;
}

std::string upper(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// An account name is a host label: letters, digits, "_", "-" and ".".
bool validAccount(std::string_view a) {
  return !a.empty() && std::ranges::all_of(a, [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-' || c == '.';
  });
}

// "SHA256:" and the base64 SHA-256 of the public key's DER SubjectPublicKeyInfo.
Result<std::string> publicKeyFingerprint(const jwt::Key& key) {
  unsigned char* der = nullptr;
  const int n = i2d_PUBKEY(key.pkey(), &der);
  if (n <= 0) return Fail("snowflake: failed to encode the public key");
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der, static_cast<size_t>(n), digest);
  OPENSSL_free(der);
  return "SHA256:" + urlx::Base64StdEncode(std::string_view(reinterpret_cast<char*>(digest), sizeof digest));
}

Result<std::string> keyPairJWT(const SnowflakeConfig& c) {
  MORVELIN_TRY(fp, publicKeyFingerprint(c.privateKey));
  // The account of the token is the account name without its region.
  const std::string subject = upper(c.account.substr(0, c.account.find('.'))) + "." + upper(c.user);
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  jwt::StandardClaims claims;
  claims.Issuer = subject + "." + fp;
  claims.Subject = subject;
  claims.IssuedAt = now;
  claims.ExpiresAt = now + 60;
  auto token = jwt::NewWithClaims(jwt::GetSigningMethod("RS256"), claims).SignedString(c.privateKey);
  if (!token) return Fail(Wrapf(token.error(), "snowflake: failed to sign the login token: {}"));
  return *token;
}

// The service's failure text of a reply: its message and code.
Error replyError(const http_ex::HttpResponse& r, const nlohmann::json& j) {
  std::string message = j.is_object() && j.contains("message") && j["message"].is_string()
                            ? j["message"].get<std::string>()
                            : r.statusLine;
  if (j.is_object() && j.contains("code") && j["code"].is_string())
    message += " (" + j["code"].get<std::string>() + ")";
  return Error("snowflake: " + message);
}

// One exchange with the service: the reply's JSON when it reports success.
Result<nlohmann::json> call(http_ex::HttpClient& client, const http_ex::CancelContext& ctx,
                            http_ex::HttpRequest req, const std::string& token) {
  req.headers.emplace_back("Accept", "application/json");
  if (!req.body.empty()) req.headers.emplace_back("Content-Type", "application/json");
  if (!token.empty()) req.headers.emplace_back("Authorization", "Snowflake Token=\"" + token + "\"");
  MORVELIN_TRY(r, client.Do(ctx, req));
  if (r.bodyError) return Fail(*r.bodyError);
  auto j = nlohmann::json::parse(r.body, nullptr, false);
  if (r.status != 200 || !j.is_object() || !j.value("success", false)) {
    if (r.status != 200 && !j.is_object()) return Fail("snowflake: unexpected reply {}", r.statusLine);
    return Fail(replyError(r, j));
  }
  return j;
}

Result<nlohmann::json> post(http_ex::HttpClient& client, const http_ex::CancelContext& ctx,
                            const std::string& url, const nlohmann::json& body, const std::string& token) {
  return call(client, ctx, {.method = "POST", .url = url, .body = body.dump()}, token);
}

// How a column's values come (their text in a JSON result) and the text the
// rows give for them.
enum class Form {
  Integer,
  Decimal,
  Float,
  Bool,
  Date,
  Time,
  TimestampNtz,
  TimestampLtz,
  TimestampTz,
  Binary,
  Text
};

struct Column {
  std::string name;
  Form form = Form::Text;
  int scale = 0;
};

Form formOf(const std::string& type, int scale) {
  if (type == "fixed") return scale == 0 ? Form::Integer : Form::Decimal;
  if (type == "real") return Form::Float;
  if (type == "boolean") return Form::Bool;
  if (type == "date") return Form::Date;
  if (type == "time") return Form::Time;
  if (type == "timestamp_ntz") return Form::TimestampNtz;
  if (type == "timestamp_ltz") return Form::TimestampLtz;
  if (type == "timestamp_tz") return Form::TimestampTz;
  if (type == "binary") return Form::Binary;
  return Form::Text;  // text, variant, object, array, geography...: their text as sent
}

Result<std::vector<Column>> readColumns(const nlohmann::json& rowtype) {
  if (!rowtype.is_array()) return Fail("snowflake: the result has no column list (rowtype)");
  std::vector<Column> out;
  for (const auto& c : rowtype) {
    if (!c.is_object() || !c.contains("name") || !c["name"].is_string() || !c.contains("type") ||
        !c["type"].is_string())
      return Fail("snowflake: a column of the result has no name or type");
    const int scale = c.contains("scale") && c["scale"].is_number_integer() ? c["scale"].get<int>() : 0;
    if (scale < 0 || scale > 38)
      return Fail("snowflake: column {} has a scale of {}", c["name"].get<std::string>(), scale);
    out.push_back({c["name"].get<std::string>(), formOf(c["type"].get<std::string>(), scale), scale});
  }
  return out;
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Seconds and their fraction digits as the service sends a time or
// timestamp ("-1.500000000"), as whole seconds rounded down and the
// nanoseconds after them.
std::optional<std::pair<int64_t, uint32_t>> epochSeconds(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot),
                   fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  if (!allDigits(whole) || whole.size() > 12 || (!fraction.empty() && !allDigits(fraction)))
    return std::nullopt;
  std::string digits(fraction.substr(0, std::min<size_t>(fraction.size(), 9)));
  digits.resize(9, '0');
  int64_t secs = std::stoll(std::string(whole));
  int64_t nanos = std::stoll(digits);
  if (negative) {
    secs = -secs;
    if (nanos != 0) {
      secs -= 1;
      nanos = 1000000000 - nanos;
    }
  }
  return std::pair{secs, static_cast<uint32_t>(nanos)};
}

int hexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Seconds from 0001-01-01T00:00:00Z to the epoch: a time of day alone is
// shown on that day.
constexpr int64_t kYearOneToEpoch = 62135596800;

// A value of a JSON result with its kind: numbers with their exact digits
// (a float by its shortest digits, NaN and the infinities by name),
// booleans, dates and times in RFC 3339 with the column's fraction digits
// (a timestamp with a zone by its offset, the others in UTC, a date at its
// midnight, a time of day on 0001-01-01), binary as its bytes.
Result<sqldb::Value> valueOf(const Column& c, const std::string& v) {
  using sqldb::Value;
  using sqldb::ValueKind;
  auto bad = [&](const char* what) {
    return Fail("snowflake: column {} holds \"{}\", which is not {}", c.name, v.substr(0, 64), what);
  };
  // The column's fraction digits (its scale, nanoseconds at most).
  const sqldb::Fraction fraction{std::min(c.scale, 9), false};
  switch (c.form) {
    case Form::Integer:
    case Form::Decimal: {
      const bool integer = v.find_first_of(".eE") == std::string::npos;
      if (!json::IsNumber(v) || (c.form == Form::Integer && !integer) ||
          v.find_first_of("eE") != std::string::npos)
        return bad("a number");
      return Value::Of(c.form == Form::Integer ? ValueKind::Integer : ValueKind::Decimal, v);
    }
    case Form::Float: {
      if (v == "inf" || v == "Infinity") return Value::Of(ValueKind::Float, "Infinity");
      if (v == "-inf" || v == "-Infinity") return Value::Of(ValueKind::Float, "-Infinity");
      if (v == "NaN" || v == "nan") return Value::Of(ValueKind::Float, "NaN");
      // The service's digits in the C locale's form, whatever the process's.
      double d = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
      if (v.empty() || ec != std::errc() || end != v.data() + v.size() || !std::isfinite(d)) return bad("a number");
      char digits[32];
      const auto written = std::to_chars(digits, digits + sizeof digits, d);
      return Value::Of(ValueKind::Float, std::string(digits, written.ptr));
    }
    case Form::Bool:
      if (v == "1" || v == "true" || v == "TRUE") return Value::OfBool(true);
      if (v == "0" || v == "false" || v == "FALSE") return Value::OfBool(false);
      return bad("a boolean");
    case Form::Date: {
      std::string_view d = v;
      if (d.starts_with('-')) d.remove_prefix(1);
      if (!allDigits(d) || d.size() > 8) return bad("a date");
      return Value::Of(ValueKind::Time, sqldb::Rfc3339(sqldb::CivilFromDays(std::stoll(v)), {0, false},
                                                       sqldb::Zone::Utc()));
    }
    case Form::Time: {
      auto t = epochSeconds(v);
      if (!t || t->first < 0 || t->first >= 86400) return bad("a time of day");
      return Value::Of(ValueKind::Time, sqldb::Rfc3339(sqldb::CivilFromUnix(t->first - kYearOneToEpoch, t->second),
                                                       fraction, sqldb::Zone::Utc()));
    }
    case Form::TimestampNtz:
    case Form::TimestampLtz: {
      auto t = epochSeconds(v);
      if (!t) return bad("a timestamp");
      return Value::Of(ValueKind::Time,
                       sqldb::Rfc3339(sqldb::CivilFromUnix(t->first, t->second), fraction, sqldb::Zone::Utc()));
    }
    case Form::TimestampTz: {
      const size_t space = v.find(' ');
      auto t = space == std::string::npos ? std::nullopt : epochSeconds(std::string_view(v).substr(0, space));
      const std::string zone = space == std::string::npos ? "" : v.substr(space + 1);
      if (!t || !allDigits(zone) || zone.size() > 4) return bad("a timestamp with a zone");
      const int offset = std::stoi(zone) - 1440;
      if (offset < -1440 || offset > 1440) return bad("a timestamp with a zone");
      return Value::Of(ValueKind::Time, sqldb::Rfc3339(sqldb::CivilFromUnix(t->first + int64_t{offset} * 60, t->second),
                                                       fraction, sqldb::Zone::Offset(offset)));
    }
    case Form::Binary: {
      if (v.size() % 2 != 0) return bad("hex");
      std::string out;
      out.reserve(v.size() / 2);
      for (size_t i = 0; i < v.size(); i += 2) {
        const int hi = hexNibble(v[i]), lo = hexNibble(v[i + 1]);
        if (hi < 0 || lo < 0) return bad("hex");
        out.push_back(static_cast<char>(hi * 16 + lo));
      }
      return Value::Of(ValueKind::Bytes, std::move(out));
    }
    case Form::Text:
      break;
  }
  return Value::OfText(v);
}

// The caller's statement context as the HTTP client's: it ends at the
// context's deadline, or when the watch sees the caller give up.
class CallerContext {
 public:
  explicit CallerContext(const sqldb::StatementContext& statement)
      : statement_(statement),
        ctx_(httpContext(statement, stop_)),
        watch_(statement, [this] { stop_.request_stop(); }) {}
  const http_ex::CancelContext& Http() const { return ctx_; }
  // Empty while the watch has its thread (or needs none); else why the
  // system granted none.
  const std::string& Refused() const { return watch_.Refused(); }
  // Why the caller's context ended, once it has.
  std::optional<Error> Ended() const {
    if (!statement_.Done()) return std::nullopt;
    return Error(statement_.Reason());
  }

 private:
  static http_ex::CancelContext httpContext(const sqldb::StatementContext& s, const std::stop_source& stop) {
    auto ctx = http_ex::CancelContext::Background().WithStop(stop.get_token());
    return s.deadline ? ctx.WithDeadline(*s.deadline) : ctx;
  }

  const sqldb::StatementContext& statement_;
  std::stop_source stop_;
  http_ex::CancelContext ctx_;
  sqldb::StatementWatch watch_;  // last: it ends before the rest goes
};

// A further chunk of a result: where it is and the rows it holds.
struct Chunk {
  std::string url;
  int64_t rows = 0;
};

// The rows of a result: those of the first reply, then each further chunk,
// fetched when the rows before it have been read.
class ResultRows final : public sqldb::RowReader {
 public:
  ResultRows(std::shared_ptr<http_ex::HttpClient> client, std::shared_ptr<CallerContext> caller,
             std::vector<Column> columns, nlohmann::json first, std::vector<Chunk> chunks,
             std::vector<std::pair<std::string, std::string>> chunkHeaders)
      : client_(std::move(client)),
        caller_(std::move(caller)),
        columns_(std::move(columns)),
        part_(std::move(first)),
        chunks_(std::move(chunks)),
        chunkHeaders_(std::move(chunkHeaders)) {}

  bool Columns(std::vector<std::string>* names, std::string*) override {
    names->clear();
    for (const auto& c : columns_) names->push_back(c.name);
    return true;
  }
  bool Next(std::string* err) override {
    err->clear();
    ++at_;
    while (at_ >= part_.size()) {
      if (next_ >= chunks_.size()) return false;
      if (auto fetched = fetch(next_); !fetched) {
        *err = fetched.error().Message();
        return false;
      }
      ++next_;
      at_ = 0;
    }
    return true;
  }
  bool Scan(sqldb::ValueRow* row, std::string* err) override {
    if (at_ >= part_.size()) {
      *err = "no row to scan";
      return false;
    }
    const nlohmann::json& r = part_[at_];
    if (!r.is_array() || r.size() != columns_.size()) {
      *err = fmt::format("snowflake: a row of the result holds {} values for {} columns",
                         r.is_array() ? r.size() : 0, columns_.size());
      return false;
    }
    row->clear();
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (r[i].is_null()) {
        row->push_back(sqldb::Value::Null());
        continue;
      }
      if (!r[i].is_string()) {
        *err = fmt::format("snowflake: a value of column {} is not text", columns_[i].name);
        return false;
      }
      auto value = valueOf(columns_[i], r[i].get_ref<const std::string&>());
      if (!value) {
        *err = value.error().Message();
        return false;
      }
      row->push_back(std::move(*value));
    }
    return true;
  }

 private:
  // Chunk i (from 0) in place of the rows read: a list of rows written
  // without the list's brackets.
  Result<void> fetch(size_t i) {
    const Chunk& c = chunks_[i];
    http_ex::HttpRequest req{.method = "GET", .url = c.url, .headers = chunkHeaders_};
    auto r = client_->Do(caller_->Http(), req);
    if (auto ended = caller_->Ended()) return Fail(*ended);
    if (!r) return Fail(Wrapf(r.error(), "snowflake: fetching chunk {} of the result failed: {}", i + 1));
    if (r->bodyError)
      return Fail(Wrapf(*r->bodyError, "snowflake: fetching chunk {} of the result failed: {}", i + 1));
    if (r->status != 200)
      return Fail("snowflake: fetching chunk {} of the result failed: {}", i + 1, r->statusLine);
    part_ = nlohmann::json::parse("[" + r->body + "]", nullptr, false);
    if (!part_.is_array()) return Fail("snowflake: chunk {} of the result is not a list of rows", i + 1);
    if (static_cast<int64_t>(part_.size()) != c.rows)
      return Fail("snowflake: chunk {} of the result holds {} rows where {} were announced", i + 1,
                  part_.size(), c.rows);
    return {};
  }

  std::shared_ptr<http_ex::HttpClient> client_;
  std::shared_ptr<CallerContext> caller_;
  std::vector<Column> columns_;
  nlohmann::json part_;
  std::vector<Chunk> chunks_;
  std::vector<std::pair<std::string, std::string>> chunkHeaders_;
  size_t at_ = SIZE_MAX, next_ = 0;
};

// A query id as the service writes it (hex digits and dashes), safe in a
// path.
bool isQueryId(std::string_view id) {
  return std::ranges::all_of(id, [](unsigned char c) { return std::isxdigit(c) != 0 || c == '-'; });
}

bool running(const nlohmann::json& reply) {
  const auto code = reply.value("code", nlohmann::json());
  return code.is_string() && (code == "333333" || code == "333334");
}

// A chunk's request carries the result's key in its headers: it goes over
// TLS only, but to the test service the tests put in the service's place.
bool chunkAddressAllowed(const std::string& url) {
  if (url.starts_with("https://")) return true;
  std::lock_guard lock(baseMu());
  return !baseOverride().empty() && url.starts_with(baseOverride() + "/");
}

// The rows of a finished statement's reply, or why this client cannot read
// them.
Result<std::unique_ptr<sqldb::RowReader>> resultRows(std::shared_ptr<http_ex::HttpClient> client,
                                                     std::shared_ptr<CallerContext> caller,
                                                     const nlohmann::json& data) {
  if (!data.is_object()) return Fail("snowflake: the reply carries no result");
  const std::string format = data.contains("queryResultFormat") && data["queryResultFormat"].is_string()
                                 ? data["queryResultFormat"].get<std::string>()
                                 : "json";
  if (format != "json")
    return Fail("snowflake: the result comes in the {} format, which this client does not read", format);
  MORVELIN_TRY(columns, readColumns(data.value("rowtype", nlohmann::json())));
  nlohmann::json first = data.value("rowset", nlohmann::json::array());
  if (!first.is_array()) return Fail("snowflake: the result's rows (rowset) are not a list");
  std::vector<Chunk> chunks;
  int64_t total = static_cast<int64_t>(first.size());
  if (data.contains("chunks") && !data["chunks"].is_null()) {
    if (!data["chunks"].is_array()) return Fail("snowflake: the result's chunk list is not a list");
    for (const auto& c : data["chunks"]) {
      if (!c.is_object() || !c.contains("url") || !c["url"].is_string() || !c.contains("rowCount") ||
          !c["rowCount"].is_number_integer())
        return Fail("snowflake: a chunk of the result has no address or row count");
      const std::string url = c["url"].get<std::string>();
      if (!chunkAddressAllowed(url))
        return Fail("snowflake: a chunk of the result is not at an https address, and its headers carry the "
                    "result's key");
      chunks.push_back({url, c["rowCount"].get<int64_t>()});
      total += chunks.back().rows;
    }
  }
  // A chunk's store asks for the key it was written with: the headers the
  // reply lists, or the result's key alone.
  std::vector<std::pair<std::string, std::string>> headers;
  if (data.contains("chunkHeaders") && data["chunkHeaders"].is_object()) {
    for (auto it = data["chunkHeaders"].begin(); it != data["chunkHeaders"].end(); ++it) {
      if (it.value().is_string()) headers.emplace_back(it.key(), it.value().get<std::string>());
    }
  } else if (data.contains("qrmk") && data["qrmk"].is_string()) {
    headers = {{"x-amz-server-side-encryption-customer-algorithm", "AES256"},
               {"x-amz-server-side-encryption-customer-key", data["qrmk"].get<std::string>()}};
  }
  std::optional<int64_t> announced;
  if (data.contains("returned") && data["returned"].is_number_integer())
    announced = data["returned"].get<int64_t>();
  if (announced && *announced != total)
    return Fail("snowflake: the result announced {} rows but lists {}", *announced, total);
  return std::unique_ptr<sqldb::RowReader>(
      std::make_unique<ResultRows>(std::move(client), std::move(caller), std::move(columns), std::move(first),
                                   std::move(chunks), std::move(headers)));
}

class SnowflakeConn final : public sqldb::Conn {
 public:
  SnowflakeConn(std::shared_ptr<http_ex::HttpClient> client, std::string base, std::string token)
      : client_(std::move(client)), base_(std::move(base)), token_(std::move(token)) {}
  // Closing the connection ends its session at the service (briefly,
  // whatever the answer).
  ~SnowflakeConn() override {
    const auto ctx = http_ex::CancelContext::Background().WithTimeout(Seconds(2));
    (void)call(*client_, ctx, {.method = "POST", .url = base_ + "/session?delete=true"}, token_);
  }

  bool Ping(std::string* err) override { return PingWithin(sqldb::StatementContext::Background(), err); }
  bool PingWithin(const sqldb::StatementContext& ctx, std::string* err) override {
    auto reader = QueryRows(ctx, "SELECT 1", err);
    if (!reader) return false;
    while (reader->Next(err)) {
    }
    return err->empty();
  }
  bool Exec(const std::string& sql, int64_t* affected, std::string* err) override {
    sqldb::Rows rows;
    if (!Query(sql, &rows, err)) return false;
    if (affected != nullptr) *affected = 0;
    return true;
  }
  bool Query(const std::string& sql, sqldb::Rows* rows, std::string* err) override {
    const auto background = sqldb::StatementContext::Background();
    auto reader = QueryRows(background, sql, err);
    if (!reader) return false;
    if (!reader->Columns(&rows->columns, err)) return false;
    sqldb::ValueRow row;
    while (reader->Next(err)) {
      if (!reader->Scan(&row, err)) return false;
      std::vector<std::optional<std::string>> texts;
      for (auto& v : row) texts.push_back(v.IsNull() ? std::nullopt : std::optional(std::move(v.text)));
      rows->values.push_back(std::move(texts));
    }
    return err->empty();
  }
  std::unique_ptr<sqldb::RowReader> QueryRows(const sqldb::StatementContext& ctx, const std::string& sql,
                                              std::string* err) override {
    auto caller = std::make_shared<CallerContext>(ctx);
    if (!caller->Refused().empty()) {
      *err = caller->Refused();
      return nullptr;
    }
    auto rows = run(std::move(caller), sql);
    if (!rows) {
      *err = rows.error().Message();
      return nullptr;
    }
    return std::move(*rows);
  }
  bool Usable() const override { return usable_; }

 private:
  // Sends the statement and, while the service reports it running, polls
  // the address it gives until the result is ready or the caller's context
  // ends.
  Result<std::unique_ptr<sqldb::RowReader>> run(std::shared_ptr<CallerContext> caller,
                                                const std::string& sql) {
    const http_ex::CancelContext& ctx = caller->Http();
    MORVELIN_TRY(requestId, NewUUIDv4());
    int64_t sequence = 0;
    {
      std::lock_guard lock(mu_);
      sequence = ++sequence_;
    }
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    auto sent =
        post(*client_, ctx, base_ + "/queries/v1/query-request?requestId=" + requestId,
             {{"sqlText", sql}, {"sequenceId", sequence}, {"asyncExec", false}, {"querySubmissionTime", now}},
             token_);
    if (!sent) {
      if (auto ended = caller->Ended())
        return Fail(
            abandon(*ended, "/queries/v1/abort-request", {{"sqlText", sql}, {"requestId", requestId}}));
      return Fail(sent.error());
    }
    nlohmann::json reply = std::move(*sent);
    auto wait = std::chrono::milliseconds(50);
    while (running(reply)) {
      const nlohmann::json& data = reply["data"];
      auto text = [&](const char* key) {
        return data.is_object() && data.contains(key) && data[key].is_string() ? data[key].get<std::string>()
                                                                               : "";
      };
      const std::string at = text("getResultUrl"), queryId = text("queryId");
      // The session's token goes to the service's own host only.
      if (!at.starts_with('/') || at.starts_with("//"))
        return Fail("snowflake: the running statement's reply gives no address of the service to poll");
      // The wait ends early only when the context does.
      std::optional<Result<nlohmann::json>> polled;
      if (ctx.SleepFor(Milliseconds(wait.count())))
        polled = call(*client_, ctx, {.method = "GET", .url = base_ + at}, token_);
      wait = std::min(wait * 2, std::chrono::milliseconds(1000));
      if (auto ended = caller->Ended(); ended || !polled) {
        if (!ended) ended = Error("context canceled");
        if (!queryId.empty() && isQueryId(queryId))
          return Fail(abandon(*ended, "/queries/" + queryId + "/abort-request", nullptr));
        return Fail(
            abandon(*ended, "/queries/v1/abort-request", {{"sqlText", sql}, {"requestId", requestId}}));
      }
      if (!*polled)
        return Fail(Wrapf(polled->error(), "snowflake: polling the running statement failed: {}"));
      reply = std::move(**polled);
    }
    return resultRows(client_, std::move(caller), reply.value("data", nlohmann::json()));
  }

  // The caller gave up on a statement the service may still be running: it
  // is asked to abort it (briefly, whatever the answer), and the caller's
  // reason is the error.
  Error abandon(Error why, const std::string& path, const nlohmann::json& body) {
    usable_ = false;
    const auto ctx = http_ex::CancelContext::Background().WithTimeout(Seconds(5));
    (void)call(*client_, ctx,
               {.method = "POST", .url = base_ + path, .body = body.is_null() ? "" : body.dump()}, token_);
    return why;
  }

  std::shared_ptr<http_ex::HttpClient> client_;
  std::string base_, token_;
  std::mutex mu_;
  int64_t sequence_ = 0;
  bool usable_ = true;
};

Result<std::unique_ptr<sqldb::Conn>> login(const std::shared_ptr<http_ex::HttpClient>& client,
                                           const SnowflakeConfig& c, const sqldb::StatementContext& ctx) {
  if (!validAccount(c.account)) return Fail("snowflake: invalid account name");
  const std::string base = SnowflakeBaseURL(c.account);
  // Results come in JSON, the form this client reads, whatever form the
  // account gives its sessions by default.
  nlohmann::json data = {{"CLIENT_APP_ID", c.application},
                         {"ACCOUNT_NAME", c.account},
                         {"LOGIN_NAME", c.user},
                         {"SESSION_PARAMETERS", {{"QUERY_RESULT_FORMAT", "JSON"}}}};
  if (!c.password.empty()) {
    data["PASSWORD"] = c.password;
  } else {
    MORVELIN_TRY(token, keyPairJWT(c));
    data["AUTHENTICATOR"] = "SNOWFLAKE_JWT";
    data["TOKEN"] = token;
  }
  const CallerContext caller(ctx);
  if (!caller.Refused().empty()) return Fail(Error(caller.Refused()));
  MORVELIN_TRY(j, post(*client, caller.Http(),
                       base + "/session/v1/login-request?databaseName=" + urlx::QueryEscape(c.database),
                       {{"data", data}}, ""));
  const nlohmann::json& reply = j["data"];
  if (!reply.is_object() || !reply.contains("token") || !reply["token"].is_string()) {
    return Fail("snowflake: the login reply carries no session token");
  }
  return std::unique_ptr<sqldb::Conn>(
      std::make_unique<SnowflakeConn>(client, base, reply["token"].get<std::string>()));
}

}  // namespace

std::string SnowflakeBaseURL(std::string_view account) {
  std::lock_guard lock(baseMu());
  if (!baseOverride().empty()) return baseOverride();
  return "https://" + std::string(account) + ".snowflakecomputing.com";
}

void SetSnowflakeBaseURLForTests(std::string url) {
  std::lock_guard lock(baseMu());
  baseOverride() = std::move(url);
}

std::shared_ptr<sqldb::SqlDB> OpenSnowflake(SnowflakeConfig config) {
  http_ex::ClientOptions opts;
  opts.connectTimeout = Seconds(10);
  opts.timeout = Seconds(60);
  auto client = std::make_shared<http_ex::HttpClient>(opts);
  return std::make_shared<sqldb::SqlDB>(
      sqldb::ContextConnector([client, config = std::move(config)](const sqldb::StatementContext& ctx) {
        return login(client, config, ctx);
      }));
}

Result<jwt::Key> getDbPrivateKey(const types::DbTargetDetails& d) {
  std::string pem = d.DbPrivateKey;
  if (!pem.starts_with("-----")) {
    auto decoded = urlx::Base64StdDecode(pem);
    if (decoded) pem = std::move(*decoded);
  }
  if (!d.DbPrivateKeyPassphrase.empty()) {
    MORVELIN_TRY(plain, DecryptPrivateKeyWithPassphrase(pem, d.DbPrivateKeyPassphrase));
    pem = std::move(plain);
  }
  auto key = jwt::ParsePrivateKeyFromPEM(pem);
  if (!key) return Fail(Wrapf(key.error(), "failed to parse private key: {}"));
  if (key->kind() != jwt::Key::Kind::RsaPrivate)
    return Fail("failed to parse private key: not an RSA private key");
  return *key;
}

Result<std::shared_ptr<sqldb::SqlDB>> SnowflakeGetDBConnection(const types::DbTargetDetails& d,
                                                               const http_ex::CancelContext& ctx) {
  MORVELIN_TRY_VOID(SnowflakeTargetValidateParams(&d));
  SnowflakeConfig config{.account = d.SnowflakeAccountName,
                         .user = d.DbUserName,
                         .database = d.DbName,
                         .application = "Morvelin_GW"};
  if (!d.DbPwd.empty()) {
    config.password = d.DbPwd;
  } else {
    MORVELIN_TRY(key, getDbPrivateKey(d));
    config.privateKey = std::move(key);
  }
  auto pool = OpenSnowflake(std::move(config));
  if (auto pinged = pool->PingContext(ctx); !pinged) {
    pool->Close();
    return Fail(Wrapf(pinged.error(), "snowflake: could not establish a connection: {}"));
  }
  return pool;
}

}  // namespace morvelin::targets
