#include "targets/snowflake_connector.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/urlx.h"
#include "infra/http_ex/http_client.h"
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
  const std::string subject = upper(c.account) + "." + upper(c.user);
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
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
  if (j.is_object() && j.contains("code") && j["code"].is_string()) message += " (" + j["code"].get<std::string>() + ")";
  return Error("snowflake: " + message);
}

Result<nlohmann::json> post(http_ex::HttpClient& client, const std::string& url, const nlohmann::json& body,
                            const std::string& token) {
  http_ex::HttpRequest req{.method = "POST", .url = url,
                           .headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                           .body = body.dump()};
  if (!token.empty()) req.headers.emplace_back("Authorization", "Snowflake Token=\"" + token + "\"");
  MORVELIN_TRY(r, client.Do(http_ex::CancelContext::Background(), req));
  if (r.bodyError) return Fail(*r.bodyError);
  auto j = nlohmann::json::parse(r.body, nullptr, false);
  if (r.status != 200 || !j.is_object() || !j.value("success", false)) {
    if (r.status != 200 && !j.is_object()) return Fail("snowflake: unexpected reply {}", r.statusLine);
    return Fail(replyError(r, j));
  }
  return j;
}

class SnowflakeConn final : public sqldb::Conn {
 public:
  SnowflakeConn(std::shared_ptr<http_ex::HttpClient> client, std::string base, std::string token)
      : client_(std::move(client)), base_(std::move(base)), token_(std::move(token)) {}

  bool Ping(std::string* err) override {
    sqldb::Rows rows;
    return Query("SELECT 1", &rows, err);
  }
  bool Exec(const std::string& sql, int64_t* affected, std::string* err) override {
    sqldb::Rows rows;
    if (!Query(sql, &rows, err)) return false;
    if (affected != nullptr) *affected = 0;
    return true;
  }
  bool Query(const std::string& sql, sqldb::Rows* rows, std::string* err) override {
    std::lock_guard lock(mu_);
    auto j = post(*client_, base_ + "/queries/v1/query-request?requestId=" + std::to_string(++sequence_),
                  {{"sqlText", sql}, {"sequenceId", sequence_}}, token_);
    if (!j) {
      *err = j.error().Message();
      return false;
    }
    const nlohmann::json& data = (*j)["data"];
    if (!data.is_object()) return true;
    if (data.contains("rowtype") && data["rowtype"].is_array()) {
      for (const auto& col : data["rowtype"]) rows->columns.push_back(col.value("name", ""));
    }
    if (data.contains("rowset") && data["rowset"].is_array()) {
      for (const auto& row : data["rowset"]) {
        if (!row.is_array()) continue;
        std::vector<std::optional<std::string>> values;
        for (const auto& v : row) values.push_back(v.is_string() ? std::optional(v.get<std::string>()) : std::nullopt);
        rows->values.push_back(std::move(values));
      }
    }
    return true;
  }

 private:
  std::shared_ptr<http_ex::HttpClient> client_;
  std::string base_, token_;
  std::mutex mu_;
  int64_t sequence_ = 0;
};

Result<std::unique_ptr<sqldb::Conn>> login(const std::shared_ptr<http_ex::HttpClient>& client,
                                           const SnowflakeConfig& c) {
  if (!validAccount(c.account)) return Fail("snowflake: invalid account name");
  const std::string base = SnowflakeBaseURL(c.account);
  nlohmann::json data = {{"CLIENT_APP_ID", c.application}, {"ACCOUNT_NAME", c.account}, {"LOGIN_NAME", c.user}};
  if (!c.password.empty()) {
    data["PASSWORD"] = c.password;
  } else {
    MORVELIN_TRY(token, keyPairJWT(c));
    data["AUTHENTICATOR"] = "SNOWFLAKE_JWT";
    data["TOKEN"] = token;
  }
  MORVELIN_TRY(j, post(*client, base + "/session/v1/login-request?databaseName=" + urlx::QueryEscape(c.database),
                       {{"data", data}}, ""));
  const nlohmann::json& reply = j["data"];
  if (!reply.is_object() || !reply.contains("token") || !reply["token"].is_string()) {
    return Fail("snowflake: the login reply carries no session token");
  }
  return std::unique_ptr<sqldb::Conn>(std::make_unique<SnowflakeConn>(client, base, reply["token"].get<std::string>()));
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
  return std::make_shared<sqldb::SqlDB>([client, config = std::move(config)] { return login(client, config); });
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
  if (key->kind() != jwt::Key::Kind::RsaPrivate) return Fail("failed to parse private key: not an RSA private key");
  return *key;
}

Result<std::shared_ptr<sqldb::SqlDB>> SnowflakeGetDBConnection(const types::DbTargetDetails& d) {
  MORVELIN_TRY_VOID(SnowflakeTargetValidateParams(&d));
  SnowflakeConfig config{.account = d.SnowflakeAccountName, .user = d.DbUserName, .database = d.DbName,
                         .application = "Morvelin_GW"};
  if (!d.DbPwd.empty()) {
    config.password = d.DbPwd;
  } else {
    MORVELIN_TRY(key, getDbPrivateKey(d));
    config.privateKey = std::move(key);
  }
  auto pool = OpenSnowflake(std::move(config));
  if (auto pinged = pool->Ping(); !pinged) {
    pool->Close();
    return Fail(Wrapf(pinged.error(), "snowflake: could not establish a connection: {}"));
  }
  return pool;
}

}  // namespace morvelin::targets
