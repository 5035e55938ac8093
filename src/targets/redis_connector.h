// The Redis target: a client from its details, the connection check, and one
// command run for the gateway's target queries with limits on the result.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "infra/redis_utils/resp.h"
#include "infra/types/target_details.h"
#include "targets/user_payload.h"

namespace morvelin::targets {

// The commands whose flat list reply (name, value, name, value ...) is one
// map: "HGETALL" and "CONFIG".
const std::set<std::string>& redisPairReplyCommands();

using RedisRow = AnyRow;

// "host:port", an IPv6 host in brackets.
std::string redisAddress(const types::DbTargetDetails& d);
// Connected and answering PING (a user who may not run PING is let in); TLS
// with SSLConnectionCertificate (base64 PEM) as the only roots when
// SSLConnectionMode is on.
Result<std::shared_ptr<redis_utils::Conn>> NewRedisClient(const redis_utils::Ctx& ctx,
                                                           const types::DbTargetDetails& d);
bool isRedisPingNoPerm(const Error& err);
// The four field checks, then a client within 10 seconds, closed again.
Result<void> validateRedisTargetAuth(const types::DbTargetDetails* d);

// A JSON array of strings, else the words of shellSplit.
std::vector<std::string> parseRedisCommand(std::string_view text);
// Blanks (spaces only) separate words outside quotes; quotes group and are
// dropped; empty words are dropped.
std::vector<std::string> shellSplit(std::string_view text);
std::vector<RedisRow> convertRedisResult(const redis_utils::Reply& reply, bool pairMode);
// The rows of one command; more rows than maxRows or more JSON bytes than
// maxSize fail.
Result<std::vector<RedisRow>> RedisExecuteCommand(const redis_utils::Ctx& ctx, const types::DbTargetDetails& d,
                                                  std::string_view command, int maxRows, int64_t maxSize);

}  // namespace morvelin::targets
