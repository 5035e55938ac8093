// The Snowflake service for tests, on 127.0.0.1 over plain HTTP: the login
// of one user of one account (by password, or by a key-pair JWT checked
// against the user's public key) and the query endpoints of its sessions:
//   POST /session/v1/login-request     the login; the reply's token opens a session
//   POST /queries/v1/query-request     a statement, answered from the table of
//                                      statements (rows inline, the rest in
//                                      further chunks, or "still running")
//   GET  /queries/<id>/result          the poll of a running statement
//   POST /queries/<id>/abort-request   the abort of a statement by its id
//   GET  /chunks/<id>/<n>              a further chunk (its headers checked)
//   POST /queries/v1/abort-request     the abort of one by its query-request's id
//   POST /session?delete=true          the end of a session
//   POST /telemetry/send               accepted and ignored
// Values are sent as the service sends JSON results: every value a string
// in the wire form of its column's type (see sample_results.h), or null.
//
//   fake::snowflake::SnowflakeFake sf({.password = "pw"});
//   sf.Add("SELECT 1", {.columns = {fake::snowflake::Fixed("1")}, .rows = {{"1"}}});
//   ... a client logs in at sf.BaseUrl() ...
//   EXPECT_EQ(sf.Aborts().size(), 0u);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake/fake_server.h"

namespace morvelin::fake::snowflake {

// A column of a result as the reply's "rowtype" describes it.
struct Column {
  std::string name;
  std::string type;  // "fixed", "real", "text", "boolean", "date", "time", "timestamp_ntz", ...
  int precision = 0, scale = 0;
  int64_t length = 0;
  bool nullable = true;
};
inline Column Fixed(std::string name, int precision = 38, int scale = 0) {
  return {.name = std::move(name), .type = "fixed", .precision = precision, .scale = scale};
}
inline Column Text(std::string name, int64_t length = 16777216) {
  return {.name = std::move(name), .type = "text", .length = length};
}

using Row = std::vector<std::optional<std::string>>;  // wire text; nullopt: NULL

struct Statement {
  std::vector<Column> columns;
  std::vector<Row> rows;
  // Rows in the first reply; the rest follow in chunks of `chunkRows`.
  size_t inlineRows = SIZE_MAX;
  size_t chunkRows = 1000;
  // Replies "still running" (the first one and the polls) before the result.
  int pollsBeforeReady = 0;
  bool neverFinishes = false;
  // An error reply in place of the result when errorCode is set.
  std::string errorCode, errorMessage, sqlState;
  // The reply's "queryResultFormat" whatever the session asked for; empty:
  // the session's (the account's, unless its login asked for JSON).
  std::string resultFormat;
  // Faults: chunk n (from 0) is answered with 500; the poll is answered
  // with 500; chunk n is sent as text that is not rows.
  std::optional<size_t> failChunk;
  bool failPoll = false;
  std::optional<size_t> garbleChunk;
  // The address the reply gives for its chunks in place of the fake's own
  // ("http://localhost:<port>": one no client may send the result's key to).
  std::string chunkBase;
};

struct Options {
  std::string account = "acme";
  std::string user = "analyst";
  // The user's password, and the PEM public key whose private half signs
  // the user's login token (a login with a password is checked against
  // the first, one without against the second; an empty one refuses).
  std::string password;
  std::string publicKeyPem;
  // The account's result form, "json" or "arrow": a session whose login
  // asks for JSON in its session parameters (QUERY_RESULT_FORMAT) gets
  // JSON results all the same.
  std::string resultFormat = "json";
};

// An abort request of a client: by the statement's query id (POST
// /queries/<id>/abort-request), or by the requestId of its query-request
// (POST /queries/v1/abort-request, for a statement whose id is not known).
struct Abort {
  std::string queryId;
  std::string requestId;
  std::string sqlText;
};

class SnowflakeFake {
 public:
  explicit SnowflakeFake(Options opts);
  ~SnowflakeFake();
  SnowflakeFake(const SnowflakeFake&) = delete;
  SnowflakeFake& operator=(const SnowflakeFake&) = delete;

  std::string BaseUrl() const { return server_->BaseUrl(); }
  int Port() const { return server_->Port(); }
  FakeServer& Server() { return *server_; }

  // The reply to a statement of exactly this text ("SELECT 1", a client's
  // ping, answers 1 until replaced); any other statement fails with the
  // service's "does not exist" compilation error.
  void Add(const std::string& sql, Statement st);

  int Logins() const;
  // Login attempts refused, with the reason the fake saw.
  std::vector<std::string> Refusals() const;
  // The SESSION_PARAMETERS of each login taken, as sent (null when none).
  std::vector<nlohmann::json> LoginSessionParameters() const;
  std::vector<Abort> Aborts() const;
  int SessionsClosed() const;
  // Queries sent, by their requestId parameter.
  std::vector<std::string> QueryRequestIds() const;

 private:
  Reply login(const RecordedRequest& r);
  Reply query(const RecordedRequest& r);
  Reply poll(const RecordedRequest& r);
  Reply chunk(const RecordedRequest& r);
  Reply abort(const RecordedRequest& r);
  Reply endSession(const RecordedRequest& r);
  bool authorised(const RecordedRequest& r) const;
  Reply result(const std::string& queryId, const Statement& st, const std::string& sessionFormat);
  std::string sessionFormat(const RecordedRequest& r) const;

  struct Running {
    std::string sql, requestId;
    int pollsLeft = 0;
    bool aborted = false;
  };

  Options opts_;
  std::unique_ptr<FakeServer> server_;
  mutable std::mutex mu_;
  std::map<std::string, Statement> statements_;
  std::map<std::string, Running> running_;     // by query id
  std::map<std::string, std::string> served_;  // query id -> statement, of results sent
  std::vector<std::string> tokens_;            // open sessions
  std::map<std::string, std::string> formats_;  // token -> the session's result form
  std::vector<nlohmann::json> sessionParameters_;
  std::vector<std::string> refusals_;
  std::vector<Abort> aborts_;
  std::vector<std::string> requestIds_;
  int logins_ = 0, closed_ = 0, nextQuery_ = 0;
};

// The text of a JWT check the fake applies to a login token: "" when the
// token is an RS256 JWT signed by `publicKeyPem` for ACCOUNT.USER, within
// its lifetime, its issuer naming the key's SHA-256 fingerprint.
std::string CheckLoginToken(const std::string& token, const std::string& publicKeyPem,
                            const std::string& account, const std::string& user);

}  // namespace morvelin::fake::snowflake
