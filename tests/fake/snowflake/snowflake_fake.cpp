/*
 * Answers a Snowflake client's login, query, poll, chunk and abort requests from a table of
 * prepared statements keyed by their exact SQL text. A login hands out a token, which query, poll
 * and abort then look for in the Authorization header. A query is answered at once or parked in
 * running_; poll later moves it to served_, where chunk looks up the statement to cut the
 * remaining rows. The handlers lock mu_ themselves, while authorised, sessionFormat and result
 * rely on their caller holding it.
 */
#include "fake/snowflake/snowflake_fake.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/urlx.h"

namespace morvelin::fake::snowflake {
namespace {

using nlohmann::json;

std::string upper(std::string s) {
  // toupper is undefined for negative values, so the character is taken as unsigned char first.
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// Failures also go out with HTTP status 200; the client tells them apart by "success" and "code"
// in the body.
Reply reply(const json& j) { return Reply::Json(200, j.dump()); }

// The service's failure reply: a code, its text and (for statements) the
// SQL state and query id.
Reply failure(const std::string& code, const std::string& message, const std::string& sqlState = "",
              const std::string& queryId = "") {
  // Without an SQL state, as for a refused login or an expired session, "data" stays null.
  json data = nullptr;
  if (!sqlState.empty()) {
    data = {{"internalError", false}, {"errorCode", code}, {"age", 0},  {"sqlState", sqlState},
            {"queryId", queryId},     {"line", -1},        {"pos", -1}, {"type", "COMPILATION"}};
  }
  return reply(
      {{"data", data}, {"code", code}, {"message", message}, {"success", false}, {"headers", nullptr}});
}

Reply ok(json data = nullptr) {
  return reply({{"data", std::move(data)}, {"code", nullptr}, {"message", nullptr}, {"success", true}});
}

// The session's parameters: times in UTC, shown as ISO 8601 dates and
// times (a space between them).
json parameters() {
  return json::array({
      {{"name", "TIMEZONE"}, {"value", "UTC"}},
      {{"name", "DATE_OUTPUT_FORMAT"}, {"value", "YYYY-MM-DD"}},
      {{"name", "TIME_OUTPUT_FORMAT"}, {"value", "HH24:MI:SS.FF9"}},
      {{"name", "TIMESTAMP_NTZ_OUTPUT_FORMAT"}, {"value", "YYYY-MM-DD HH24:MI:SS.FF9"}},
      {{"name", "TIMESTAMP_LTZ_OUTPUT_FORMAT"}, {"value", "YYYY-MM-DD HH24:MI:SS.FF9TZH:TZM"}},
      {{"name", "TIMESTAMP_TZ_OUTPUT_FORMAT"}, {"value", "YYYY-MM-DD HH24:MI:SS.FF9TZH:TZM"}},
      {{"name", "TIMESTAMP_OUTPUT_FORMAT"}, {"value", "YYYY-MM-DD HH24:MI:SS.FF9TZH:TZM"}},
      {{"name", "BINARY_OUTPUT_FORMAT"}, {"value", "HEX"}},
      {{"name", "CLIENT_SESSION_KEEP_ALIVE"}, {"value", false}},
  });
}

json rowsJSON(const std::vector<Row>& rows, size_t from, size_t to) {
  // Starting from an explicit array makes an empty range dump as [] and not as null.
  json out = json::array();
  // `to` may lie past the end, as it can for chunk's last piece; the second condition cuts it to
  // the rows there are.
  for (size_t i = from; i < to && i < rows.size(); ++i) {
    json r = json::array();
    for (const auto& v : rows[i]) r.push_back(v ? json(*v) : json(nullptr));
    out.push_back(std::move(r));
  }
  return out;
}

// "Still running": where to ask for the result.
Reply running(const std::string& queryId) {
  return reply({{"data",
                 {{"getResultUrl", "/queries/" + queryId + "/result"},
                  {"progressDesc", nullptr},
                  {"queryAbortsAfterSecs", 300},
                  {"queryId", queryId}}},
                {"code", "333333"},
                {"message", "Query execution in progress"},
                {"success", true},
                {"headers", nullptr}});
}

// The key follows from the query id alone, so result can hand it out and chunk can work it out
// again without storing it.
std::string chunkKey(const std::string& queryId) { return "sse-key-" + queryId; }

// The header must match in full, quotes included: for the token session-1 it is Snowflake
// Token="session-1". An empty token list matches nothing.
bool hasSessionToken(const RecordedRequest& r, const std::vector<std::string>& tokens) {
  const std::string auth = r.Header("Authorization");
  return std::ranges::any_of(tokens,
                             [&](const std::string& t) { return auth == "Snowflake Token=\"" + t + "\""; });
}

}  // namespace

// Returns the first reason that applies, which login records as a refusal. The signature is
// checked before the claims, so a token signed with another key is reported as that, whatever its
// subject or times.
std::string CheckLoginToken(const std::string& token, const std::string& publicKeyPem,
                            const std::string& account, const std::string& user) {
  // For "aa.bb.cc" a is 2 and b is 5, so the payload is the 2 characters from index 3. With fewer
  // than two dots b is npos.
  const size_t a = token.find('.'), b = a == std::string::npos ? a : token.find('.', a + 1);
  if (b == std::string::npos) return "not a JWT";
  auto header = urlx::Base64RawURLDecode(std::string_view(token).substr(0, a));
  auto payload = urlx::Base64RawURLDecode(std::string_view(token).substr(a + 1, b - a - 1));
  auto sig = urlx::Base64RawURLDecode(std::string_view(token).substr(b + 1));
  if (!header || !payload || !sig) return "a part of the JWT is not base64url";
  // With exceptions switched off, parse returns a discarded value for bad JSON; that is not an
  // object, so the next check catches it.
  const json h = json::parse(*header, nullptr, false), p = json::parse(*payload, nullptr, false);
  if (!h.is_object() || !p.is_object()) return "a part of the JWT is not a JSON object";
  if (h.value("alg", "") != "RS256") return "the JWT is not signed with RS256";

  // The BIO reads the string's own memory without copying it, so publicKeyPem has to outlive the
  // BIO.
  BIO* bio = BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size()));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (key == nullptr) return "the fake's public key does not parse";
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  // The signature covers the encoded text "header.payload", dot included, and not the decoded
  // JSON.
  const std::string signedPart = token.substr(0, b);
  // OpenSSL returns 1 for success and 0 or a negative number otherwise, hence the comparison with
  // 1. The result is kept until the context and key are freed, so both outcomes share one
  // clean-up.
  const bool valid =
      EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
      EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                       reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size()) == 1;
  EVP_MD_CTX_free(md);
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_PUBKEY allocates the buffer itself, which is why OPENSSL_free
  // follows. A negative return means failure and is raised to 0 before it becomes a length.
  const int n = i2d_PUBKEY(key, &der);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der, static_cast<size_t>(std::max(n, 0)), digest);
  OPENSSL_free(der);
  EVP_PKEY_free(key);
  if (!valid) return "the JWT's signature does not verify with the user's public key";

  // The account of the subject is the account name without its region.
  const std::string subject = upper(account.substr(0, account.find('.'))) + "." + upper(user);
  // The digest is raw bytes that may include zeros, so its length is passed explicitly. The issuer
  // expected below is then the subject, a dot and "SHA256:" with the Base64 digest.
  const std::string fingerprint =
      "SHA256:" + urlx::Base64StdEncode(std::string_view(reinterpret_cast<char*>(digest), sizeof digest));
  if (p.value("sub", "") != subject) return "the JWT's subject is not " + subject;
  if (p.value("iss", "") != subject + "." + fingerprint)
    return "the JWT's issuer is not " + subject + "." + fingerprint;
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  if (!p.contains("iat") || !p.contains("exp") || !p["iat"].is_number() || !p["exp"].is_number())
    return "the JWT has no issue and expiry times";
  // Either time may be given in seconds or in milliseconds.
  auto seconds = [](int64_t t) { return t > 100000000000 ? t / 1000 : t; };
  const int64_t iat = seconds(p["iat"].get<int64_t>()), exp = seconds(p["exp"].get<int64_t>());
  // A token whose expiry equals the current second counts as expired. An issue time up to 60
  // seconds ahead is tolerated for clocks that differ, and a lifetime of exactly 3600 seconds
  // still passes.
  if (exp <= now) return "the JWT has expired";
  if (iat > now + 60) return "the JWT is issued in the future";
  if (exp - iat > 3600) return "the JWT lives longer than an hour";
  return "";
}

SnowflakeFake::SnowflakeFake(Options opts) : opts_(std::move(opts)) {
  server_ = FakeServer::Start();
  // When the server does not start, server_ stays null; BaseUrl, Port and Server dereference it
  // and need a started server.
  if (!server_) return;
  server_->Route("POST", "/session/v1/login-request", [this](const RecordedRequest& r) { return login(r); });
  server_->Route("GET", "/queries/*", [this](const RecordedRequest& r) { return poll(r); });
  server_->Route("GET", "/chunks/*", [this](const RecordedRequest& r) { return chunk(r); });
  server_->Route("POST", "/queries/*", [this](const RecordedRequest& r) { return abort(r); });
  server_->Route("POST", "/queries/v1/query-request", [this](const RecordedRequest& r) { return query(r); });
  server_->Route("POST", "/session", [this](const RecordedRequest& r) { return endSession(r); });
  server_->Route("POST", "/telemetry/send", [](const RecordedRequest&) { return ok(); });
  server_->Route("POST", "/session/heartbeat", [](const RecordedRequest&) { return ok(); });
  statements_["SELECT 1"] = {.columns = {Fixed("1", 1)}, .rows = {{"1"}}};
}

SnowflakeFake::~SnowflakeFake() {
  // The handlers capture `this`, and server_ is declared before mu_ and the maps, so those would
  // be destroyed ahead of it. Stopping the server here happens while they all still exist.
  if (server_) server_->Stop();
}

void SnowflakeFake::Add(const std::string& sql, Statement st) {
  std::lock_guard lock(mu_);
  // Replaces an earlier statement of the same text. Running and served queries refer to statements
  // by text, so their later polls and chunks use the replacement.
  statements_[sql] = std::move(st);
}

int SnowflakeFake::Logins() const {
  // This and the getters below return copies made under the lock, so a test can read them while
  // requests are being served.
  std::lock_guard lock(mu_);
  return logins_;
}
std::vector<json> SnowflakeFake::LoginSessionParameters() const {
  std::lock_guard lock(mu_);
  return sessionParameters_;
}
std::vector<std::string> SnowflakeFake::Refusals() const {
  std::lock_guard lock(mu_);
  return refusals_;
}
std::vector<Abort> SnowflakeFake::Aborts() const {
  std::lock_guard lock(mu_);
  return aborts_;
}
int SnowflakeFake::SessionsClosed() const {
  std::lock_guard lock(mu_);
  return closed_;
}
std::vector<std::string> SnowflakeFake::QueryRequestIds() const {
  std::lock_guard lock(mu_);
  return requestIds_;
}

// Takes no lock: the callers already hold mu_, and a std::mutex must not be locked twice by one
// thread.
bool SnowflakeFake::authorised(const RecordedRequest& r) const { return hasSessionToken(r, tokens_); }

Reply SnowflakeFake::login(const RecordedRequest& r) {
  const json body = json::parse(r.body, nullptr, false);
  // A body that is not an object, or has no "data", leaves d null, which the first branch reports.
  const json d = body.is_object() && body.contains("data") ? body["data"] : json();
  std::string why;
  if (!d.is_object()) {
    why = "the login has no data object";
  } else if (d.value("ACCOUNT_NAME", "") != opts_.account) {
    why = "the account is not " + opts_.account;
  } else if (d.value("LOGIN_NAME", "") != opts_.user) {
    why = "the login name is not " + opts_.user;
  } else if (d.contains("PASSWORD")) {
    // A login that sends a password is decided here and never falls through to the token check.
    if (opts_.password.empty() || d.value("PASSWORD", "") != opts_.password) why = "wrong password";
  } else if (d.value("AUTHENTICATOR", "") != "SNOWFLAKE_JWT") {
    why = "the authenticator is not SNOWFLAKE_JWT";
  } else if (opts_.publicKeyPem.empty()) {
    why = "the user has no public key";
  } else {
    why = CheckLoginToken(d.value("TOKEN", ""), opts_.publicKeyPem, opts_.account, opts_.user);
  }
  // The checks above read just the request and opts_; the lock starts where shared state is
  // touched.
  std::lock_guard lock(mu_);
  if (!why.empty()) {
    // The exact reason is kept for Refusals, while the client gets the same general message for
    // each refusal.
    refusals_.push_back(why);
    return failure("390100", "Incorrect username or password was specified.");
  }
  ++logins_;
  // logins_ never goes down, so tokens are unique: session-1, session-2 and so on.
  const std::string token = "session-" + std::to_string(logins_);
  tokens_.push_back(token);
  // The session's result form: JSON when its login asks for it (the value
  // in any letter case, as the service reads it), else the account's.
  const json params = d.contains("SESSION_PARAMETERS") ? d["SESSION_PARAMETERS"] : json();
  // Null is stored when the login sent none, which keeps one entry per accepted login, in login
  // order.
  sessionParameters_.push_back(params);
  std::string asked;
  if (params.is_object() && params.contains("QUERY_RESULT_FORMAT") &&
      params["QUERY_RESULT_FORMAT"].is_string())
    asked = params["QUERY_RESULT_FORMAT"].get<std::string>();
  std::ranges::transform(asked, asked.begin(), [](unsigned char c) { return std::tolower(c); });
  // "JSON" or "Json" gives "json"; any other value, or none, falls back to the account's form.
  formats_[token] = asked == "json" ? "json" : opts_.resultFormat;
  const auto db = r.query.find("databaseName");
  const std::string database = db != r.query.end() && !db->second.empty() ? db->second[0] : "";
  return ok({{"masterToken", "master-" + token},
             {"token", token},
             {"validityInSeconds", 3600},
             {"masterValidityInSeconds", 14400},
             {"displayUserName", upper(opts_.user)},
             {"serverVersion", "9.1.0"},
             {"firstLogin", false},
             {"remMeToken", nullptr},
             {"remMeValidityInSeconds", 0},
             {"healthCheckInterval", 45},
             {"newClientForUpgrade", nullptr},
             {"sessionId", 1000 + logins_},
             {"parameters", parameters()},
             {"idToken", nullptr},
             {"idTokenValidityInSeconds", 0},
             {"responseData", nullptr},
             {"mfaToken", nullptr},
             {"mfaTokenValidityInSeconds", 0},
             {"sessionInfo",
              {{"databaseName", upper(database)},
               {"schemaName", "PUBLIC"},
               {"warehouseName", "COMPUTE_WH"},
               {"roleName", "ANALYST"}}}});
}

// Wraps each known token in a one-item list to reuse the header comparison. Needs mu_ held, as it
// reads formats_.
std::string SnowflakeFake::sessionFormat(const RecordedRequest& r) const {
  for (const auto& [token, format] : formats_) {
    if (hasSessionToken(r, {token})) return format;
  }
  return opts_.resultFormat;
}

// Builds the complete success reply, used by query for an immediate answer and by poll for a
// finished one. It records nothing: the callers add the query to served_, which chunk needs.
Reply SnowflakeFake::result(const std::string& queryId, const Statement& st,
                            const std::string& sessionFormat) {
  json rowtype = json::array();
  for (const auto& c : st.columns) {
    // Precision, scale and lengths are sent as null where the type has none. Fixed("1", 1) gets
    // precision 1, scale 0 and no length. Text allows 4 bytes per character, so a length of 16
    // gives a byteLength of 64.
    const bool numeric = c.type == "fixed";
    const bool timed = c.type == "time" || c.type.starts_with("timestamp");
    const bool sized = c.type == "text" || c.type == "binary";
    rowtype.push_back(
        {{"name", c.name},
         {"database", "SALES"},
         {"schema", "PUBLIC"},
         {"table", "T"},
         {"type", c.type},
         {"precision", numeric ? json(c.precision) : json(nullptr)},
         {"scale", numeric || timed ? json(c.scale) : json(nullptr)},
         {"length", sized ? json(c.length) : json(nullptr)},
         {"byteLength", sized ? json(c.type == "text" ? c.length * 4 : c.length) : json(nullptr)},
         {"nullable", c.nullable},
         {"collation", nullptr}});
  }
  // The default inlineRows of SIZE_MAX is cut to the row count here, so such a result carries no
  // chunks.
  const size_t inlineRows = std::min(st.inlineRows, st.rows.size());
  json data = {{"parameters", parameters()},
               {"rowtype", rowtype},
               {"rowset", rowsJSON(st.rows, 0, inlineRows)},
               {"total", st.rows.size()},
               {"returned", st.rows.size()},
               {"queryId", queryId},
               {"databaseProvider", nullptr},
               {"finalDatabaseName", "SALES"},
               {"finalSchemaName", "PUBLIC"},
               {"finalWarehouseName", "COMPUTE_WH"},
               {"finalRoleName", "ANALYST"},
               {"numberOfBinds", 0},
               {"arrayBindSupported", false},
               {"statementTypeId", 4096},
               {"version", 1},
               {"sendResultTime", 1709214330123},
               {"queryResultFormat", st.resultFormat.empty() ? sessionFormat : st.resultFormat}};
  if (inlineRows < st.rows.size()) {
    json chunks = json::array();
    // A chunk size of 0 would never advance the loop below, so it counts as 1.
    const size_t per = std::max<size_t>(st.chunkRows, 1);
    // With 25 rows, 10 inline and chunkRows 10, chunk 0 holds rows 10 to 19 and chunk 1 the last
    // 5. chunk repeats this arithmetic, so the two must change together.
    for (size_t from = inlineRows, n = 0; from < st.rows.size(); from += per, ++n) {
      const size_t count = std::min(per, st.rows.size() - from);
      const size_t size = rowsJSON(st.rows, from, from + count).dump().size();
      const std::string base = st.chunkBase.empty() ? server_->BaseUrl() : st.chunkBase;
      chunks.push_back({{"url", base + "/chunks/" + queryId + "/" + std::to_string(n)},
                        {"rowCount", count},
                        {"uncompressedSize", size},
                        {"compressedSize", size}});
    }
    data["chunks"] = std::move(chunks);
    // The client has to send these headers back with each chunk request; chunk answers 403 without
    // them.
    data["chunkHeaders"] = {{"x-amz-server-side-encryption-customer-algorithm", "AES256"},
                            {"x-amz-server-side-encryption-customer-key", chunkKey(queryId)}};
  }
  return ok(std::move(data));
}

Reply SnowflakeFake::query(const RecordedRequest& r) {
  std::lock_guard lock(mu_);
  const auto rid = r.query.find("requestId");
  // Recorded before the session check, so requests with an expired session are listed too, with ""
  // when they carry no id.
  requestIds_.push_back(rid != r.query.end() && !rid->second.empty() ? rid->second[0] : "");
  if (!authorised(r)) return failure("390112", "Your session has expired. Please login again.");
  const json body = json::parse(r.body, nullptr, false);
  const std::string sql = body.is_object() ? body.value("sqlText", "") : "";
  char id[64];
  // Counts up for failing statements as well; the first id ends in 000000000001. The text is 36
  // characters long and fits the buffer.
  std::snprintf(id, sizeof id, "01b3c0de-0000-4000-8000-%012d", ++nextQuery_);
  const std::string queryId = id;
  const auto st = statements_.find(sql);
  if (st == statements_.end()) {
    return failure("002003", "SQL compilation error:\nObject does not exist or not authorized.", "42S02",
                   queryId);
  }
  // A set errorCode wins over rows and over the "still running" settings.
  if (!st->second.errorCode.empty()) {
    return failure(st->second.errorCode, st->second.errorMessage, st->second.sqlState, queryId);
  }
  if (st->second.neverFinishes || st->second.pollsBeforeReady > 0) {
    // This reply already counts as one "still running", hence the minus 1. With pollsBeforeReady
    // 2, pollsLeft starts at 1: the first poll is busy and the second brings the result.
    running_[queryId] =
        Running{.sql = sql, .requestId = requestIds_.back(), .pollsLeft = st->second.pollsBeforeReady - 1};
    return running(queryId);
  }
  served_[queryId] = sql;
  return result(queryId, st->second, sessionFormat(r));
}

Reply SnowflakeFake::poll(const RecordedRequest& r) {
  std::lock_guard lock(mu_);
  if (!authorised(r)) return failure("390112", "Your session has expired. Please login again.");
  // "/queries/<id>/result"
  const std::string prefix = "/queries/", suffix = "/result";
  if (!r.path.starts_with(prefix) || !r.path.ends_with(suffix)) return Reply::Json(404, "{}");
  const std::string queryId = r.path.substr(prefix.size(), r.path.size() - prefix.size() - suffix.size());
  auto run = running_.find(queryId);
  // Also the answer to a second poll after the result was delivered, as the entry is erased then.
  if (run == running_.end()) return failure("000605", "Identified SQL statement is not currently executing.");
  // An aborted entry stays in running_, so every later poll gets this same answer.
  if (run->second.aborted) return failure("000604", "SQL execution canceled", "57014", queryId);
  // at() finds the statement because entries of statements_ are replaced but never erased.
  const Statement& st = statements_.at(run->second.sql);
  if (st.failPoll) return Reply::Json(500, "upstream failure");
  if (st.neverFinishes || run->second.pollsLeft > 0) {
    --run->second.pollsLeft;
    Reply busy = running(queryId);
    // The service holds a poll a while before it answers "still running".
    busy.delay = std::chrono::milliseconds(st.neverFinishes ? 200 : 20);
    return busy;
  }
  Reply done = result(queryId, st, sessionFormat(r));
  // The text is copied before the erase, which invalidates `run`. `st` refers into statements_ and
  // is not affected.
  served_[queryId] = run->second.sql;
  running_.erase(run);
  return done;
}

Reply SnowflakeFake::chunk(const RecordedRequest& r) {
  std::lock_guard lock(mu_);
  // "/chunks/<query id>/<n>"
  const std::string rest = r.path.substr(std::string("/chunks/").size());
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return Reply::Json(404, "{}");
  const std::string queryId = rest.substr(0, slash);
  size_t n = 0;
  const std::string number = rest.substr(slash + 1);
  // Text that does not start with a digit, or a number too large for size_t, gives 404.
  if (std::from_chars(number.data(), number.data() + number.size(), n).ec != std::errc())
    return Reply::Json(404, "{}");
  // No session token is looked at here: the headers decide. The key must belong to the query id in
  // the path, so the key of another result gets 403.
  if (r.Header("x-amz-server-side-encryption-customer-key") != chunkKey(queryId) ||
      r.Header("x-amz-server-side-encryption-customer-algorithm") != "AES256") {
    Reply denied;
    denied.status = 403;
    denied.contentType = "application/xml";
    denied.body = "<Error><Code>InvalidRequest</Code></Error>";
    return denied;
  }
  const auto sql = served_.find(queryId);
  if (sql == served_.end()) return Reply::Json(404, "{}");
  const Statement& st = statements_.at(sql->second);
  // An unset optional equals no number, so without a fault configured neither this test nor the
  // garbleChunk one below applies.
  if (st.failChunk == n) return Reply::Json(500, "<Error><Code>InternalError</Code></Error>");
  const size_t per = std::max<size_t>(st.chunkRows, 1);
  // The same start and step as in result: with 10 inline rows and chunks of 10, chunk 1 starts at
  // row 20.
  const size_t from = std::min(st.inlineRows, st.rows.size()) + n * per;
  if (from >= st.rows.size()) return Reply::Json(404, "{}");
  // A chunk is the rows' arrays separated by commas, without the brackets
  // of a list.
  std::string rows = rowsJSON(st.rows, from, from + per).dump();
  Reply out;
  out.contentType = "application/octet-stream";
  // [["1"],["2"]] is sent as ["1"],["2"]. The range check above leaves at least one row, so both
  // brackets are there to remove.
  out.body = st.garbleChunk == n ? "<html>not rows</html>" : rows.substr(1, rows.size() - 2);
  return out;
}

Reply SnowflakeFake::abort(const RecordedRequest& r) {
  std::lock_guard lock(mu_);
  if (!authorised(r)) return failure("390112", "Your session has expired. Please login again.");
  const std::string prefix = "/queries/", suffix = "/abort-request";
  if (!r.path.starts_with(prefix) || !r.path.ends_with(suffix)) return Reply::Json(404, "{}");
  Abort a;
  a.queryId = r.path.substr(prefix.size(), r.path.size() - prefix.size() - suffix.size());
  // For /queries/v1/abort-request the part taken as the id is "v1"; it is cleared, and the
  // statement is looked up by the requestId in the body.
  if (a.queryId == "v1") {
    a.queryId.clear();
    const json body = json::parse(r.body, nullptr, false);
    if (body.is_object()) {
      a.requestId = body.value("requestId", "");
      a.sqlText = body.value("sqlText", "");
    }
  }
  for (auto& [id, run] : running_) {
    // The empty requestId is ruled out, since it would match running queries that were sent
    // without one.
    if (id == a.queryId || (!a.requestId.empty() && run.requestId == a.requestId)) {
      // The entry is marked and not erased, so the next poll can answer "canceled" instead of "not
      // currently executing".
      run.aborted = true;
      if (a.sqlText.empty()) a.sqlText = run.sql;
    }
  }
  // Recorded even when no running query matched, so a test also sees an abort that came after the
  // result.
  aborts_.push_back(a);
  return ok();
}

Reply SnowflakeFake::endSession(const RecordedRequest& r) {
  std::lock_guard lock(mu_);
  const auto del = r.query.find("delete");
  if (del == r.query.end() || del->second.empty() || del->second[0] != "true") return Reply::Json(404, "{}");
  // Once its token is gone, authorised turns the session's later queries, polls and aborts away as
  // expired.
  std::erase_if(tokens_, [&](const std::string& t) {
    return r.Header("Authorization") == "Snowflake Token=\"" + t + "\"";
  });
  ++closed_;
  return ok();
}

}  // namespace morvelin::fake::snowflake
