#include "infra/morvelin_api/voduv/migrations.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace morvelin::voduv {
namespace {

TEST(NormalizeHashiMetadataMode, Cases) {
  struct Case {
    std::string in, want, err;
  };
  for (const auto& c : std::vector<Case>{
           {" Minimal ", "minimal", ""},
           {"FULL", "full", ""},
           {"none", "none", ""},
           {"", "", ""},
           {"  \t", "", ""},
           {"partial", "", R"(invalid hashi metadata mode "partial", supported values: full, minimal, none)"},
           {" x\n", "", R"(invalid hashi metadata mode " x\n", supported values: full, minimal, none)"},
       }) {
    auto r = NormalizeHashiMetadataMode(c.in);
    if (c.err.empty()) {
      ASSERT_TRUE(r.has_value()) << c.in;
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r.has_value()) << c.in;
      EXPECT_EQ(r.error().Message(), c.err);
    }
  }
}

TEST(ServerInventoryPayload, JSONKeys) {
  ServerInventoryPayload p;
  p.MigrationTargetID = 7;
  p.UsersRotatedSecretsPathTemplate = "/u/{{COMPUTER_NAME}}/{{USERNAME}}";
  p.EnableRdpTVX = true;
  auto empty = json::Marshal(p);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(
      *empty,
      R"({"migration_target_id":7,"server_targets_path_template":"","users_rotated_secrets_path_template":)"
      R"("/u/{{COMPUTER_NAME}}/{{USERNAME}}","users_ignore_list":null,"enable_rdp_tvx":true,)"
      R"("auto_rotate":false,"auto_rotate_interval_in_days":0,"auto_rotate_rotation_hour":0})");
  p.UsersIgnoreList = std::map<std::string, bool>{{"b", true}, {"a", true}};
  p.UserGroups = {"g1"};
  auto full = json::Marshal(p);
  ASSERT_TRUE(full.has_value());
  EXPECT_NE(full->find(R"("users_ignore_list":{"a":true,"b":true},"user_groups":["g1"])"), std::string::npos)
      << *full;
}

}  // namespace
}  // namespace morvelin::voduv
