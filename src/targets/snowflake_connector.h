// The Snowflake connection of a database target: our own small client of
// the service's REST login and query endpoints (over the HTTP client), by
// password or by a key-pair JWT signed with the target's RSA key; the pool's
// connections are logged-in sessions and their ping a trivial query.
#pragma once

#include <memory>
#include <string>

#include "core/error.h"
#include "infra/jwt/jwt.h"
#include "infra/types/target_details.h"
#include "remote/sqldb/db.h"

namespace morvelin::targets {

struct SnowflakeConfig {
  std::string account, user, database, application;
  std::string password;  // or
  jwt::Key privateKey;   // an RSA private key
};

// "https://<account>.snowflakecomputing.com" unless the tests set another.
std::string SnowflakeBaseURL(std::string_view account);
void SetSnowflakeBaseURLForTests(std::string url);

// A pool of sessions of the configuration; nothing is connected until the
// first use.
std::shared_ptr<sqldb::SqlDB> OpenSnowflake(SnowflakeConfig config);

// The RSA key of the record for key-pair login, decrypted with the
// passphrase when one is set.
Result<jwt::Key> getDbPrivateKey(const types::DbTargetDetails& d);

// The pool of the record, pinged; the caller closes it.
Result<std::shared_ptr<sqldb::SqlDB>> SnowflakeGetDBConnection(
    const types::DbTargetDetails& d, const http_ex::CancelContext& ctx = http_ex::CancelContext::Background());

}  // namespace morvelin::targets
