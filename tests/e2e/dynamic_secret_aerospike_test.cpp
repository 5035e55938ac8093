// The Aerospike dynamic secret through the real binary against a fake
// gateway: the target it requires, its roles as sent, and the agentic rules
// it applies like every other group command.
#include "dynamic_secret_road.h"

namespace morvelin::e2e {
namespace {

class Aerospike : public DynamicSecretRoad {};

TEST_F(Aerospike, TargetRequiredRolesNormalisedRulesSent) {
  for (const std::string verb : {"create", "update"}) {
    auto r = Run(Cmd({"dynamic-secret", verb, "aerospike", "--name", "/db/ds", "--aerospike-roles", "read"}, {}));
    EXPECT_EQ(r.exitCode, 1) << verb;
    EXPECT_NE(r.err.find("missing required parameter - target-name"), std::string::npos) << r.err;
  }
  auto ttl = Run(Cmd({"dynamic-secret", "create", "aerospike", "--name", "/db/a", "--target-name", "t"},
                     {"--user-ttl", "2d"}));
  EXPECT_NE(ttl.err.find("invalid user ttl [2d]. error: "), std::string::npos) << ttl.err;
  EXPECT_EQ(Sent(), 0u);

  auto c = Run(Cmd({"dynamic-secret", "create", "aerospike", "--name", "/db/a", "--target-name", "t"},
                   {"--aerospike-roles", "  read-write ", "--aerospike-roles", "read-write", "--aerospike-roles", "",
                    "--aerospike-roles", "sys-admin", "--input-rule", "name=r1,rule=Sanitize input"}));
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_EQ(c.out.find("[Warning]"), std::string::npos) << c.out;
  auto body = Body(gw_->Requests("POST", "/config/ds_producer").back());
  EXPECT_EQ(Text(body, "aerospike_roles"), R"(["read-write","sys-admin"])");
  EXPECT_EQ(Text(body, "user_ttl"), "\"60m\"");
  EXPECT_EQ(Text(body, "dynamic_secret_type"), "\"aerospike\"");
  EXPECT_EQ(Text(body, "item_targets_assoc"), R"([{"target_name":"t"}])");
  EXPECT_NE(Text(body, "agentic_rules").find("\"r1\""), std::string::npos) << Text(body, "agentic_rules");
  EXPECT_EQ(Text(body, "db_max_open_conns"), "<absent>");

  // No role: an empty list, not a missing one.
  auto u = Run(Cmd({"dynamic-secret", "update", "aerospike", "--name", "/db/ds", "--new-name", "/db/ds2",
                    "--target-name", "t"},
                   {}));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  auto put = Body(gw_->Requests("PUT").back());
  EXPECT_EQ(Text(put, "aerospike_roles"), "[]");
  EXPECT_EQ(Text(put, "dynamic_secret_name"), "\"/db/ds2\"");
  EXPECT_EQ(Text(put, "delete_protection"), "null");
}

}  // namespace
}  // namespace morvelin::e2e
