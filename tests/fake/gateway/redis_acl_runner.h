// What a gateway does with a Redis producer's ACL rules, for the tests that
// run the rules a command sends on a real server: the temporary user is
// made with ACL SETUSER, its name, its password and each rule sent as
// arguments of their own (never parsed from one text), and it is refused
// when a user of that name exists already, so that no name can change an
// existing user.
//
//   auto admin = redis_utils::CreateNewRedisClient(addr, pw, std::nullopt, {});
//   MORVELIN_TRY_VOID(fake::CreateRedisAclUser(*admin->GetClient(), name, password, rules));
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "infra/redis_utils/resp.h"

namespace morvelin::fake {

Result<void> CreateRedisAclUser(redis_utils::Conn& admin, const std::string& name, const std::string& password,
                                const std::vector<std::string>& rules);
Result<void> DeleteRedisAclUser(redis_utils::Conn& admin, const std::string& name);
// Whether the server has a user of that name.
Result<bool> RedisAclUserExists(redis_utils::Conn& admin, const std::string& name);

}  // namespace morvelin::fake
