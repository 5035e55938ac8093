/*
 * Looks up, creates and deletes Redis ACL users over an administrator's connection. Creation asks
 * for the name first, because ACL SETUSER would modify a user that exists.
 */
#include "fake/gateway/redis_acl_runner.h"

namespace morvelin::fake {

namespace {

redis_utils::Ctx bg() { return redis_utils::Ctx::Background(); }

}  // namespace

Result<bool> RedisAclUserExists(redis_utils::Conn& admin, const std::string& name) {
  MORVELIN_TRY(reply, admin.Do(bg(), {"ACL", "GETUSER", name}));
  // ACL GETUSER answers nil for an unknown user.
  return !reply.IsNil();
}

Result<void> CreateRedisAclUser(redis_utils::Conn& admin, const std::string& name, const std::string& password,
                                const std::vector<std::string>& rules) {
  MORVELIN_TRY(exists, RedisAclUserExists(admin, name));
  if (exists) return Fail("a user named {} exists already", name);
  // Redis applies rules from left to right, so reset has to stand before the password and the
  // caller's rules.
  redis_utils::Args cmd = {"ACL", "SETUSER", name, "reset", "on", ">" + password};
  cmd.insert(cmd.end(), rules.begin(), rules.end());
  if (auto r = admin.Do(bg(), cmd); !r) return Fail(Wrapf(r.error(), "ACL SETUSER failed: {}"));
  return {};
}

Result<void> DeleteRedisAclUser(redis_utils::Conn& admin, const std::string& name) {
  if (auto r = admin.Do(bg(), {"ACL", "DELUSER", name}); !r) return Fail(Wrapf(r.error(), "ACL DELUSER failed: {}"));
  return {};
}

}  // namespace morvelin::fake
