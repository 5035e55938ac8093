#include "gateway/kvt/records.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace morvelin::kvt {
namespace {

TEST(KvtRecords, GoldenJson) {
  TargetQueryRequest empty;
  EXPECT_EQ(json::Marshal(empty).value_or("?"), R"({"secret_name":"","payload":"","mcp_id":"","agent_id":""})");
  TargetQueryRequest full{"/db", "SELECT 1", "0f8c2f43-6d2e-4a57-9a7e-3c1c0f3e2b1a", "agent-7", "code", "st",
                          "alice", "show me"};
  EXPECT_EQ(json::Marshal(full).value_or("?"),
            R"({"secret_name":"/db","payload":"SELECT 1","mcp_id":"0f8c2f43-6d2e-4a57-9a7e-3c1c0f3e2b1a",)"
            R"("agent_id":"agent-7","auth_code":"code","state":"st","original_user":"alice",)"
            R"("original_prompt":"show me"})");

  ListSubToolsTool bare{"run", "", Any()};
  EXPECT_EQ(json::Marshal(bare).value_or("?"), R"({"name":"run"})");
  ListSubToolsRequest list{"/aws", "", ""};
  EXPECT_EQ(json::Marshal(list).value_or("?"), R"({"secret_name":"/aws"})");
}

TEST(KvtRecords, ResponsesReadBack) {
  TargetQueryResponse r;
  ASSERT_TRUE(json::Unmarshal(R"({"target_type":"mysql","results":[{"id":1,"name":"a"}]})", r));
  EXPECT_EQ(r.TargetType, "mysql");
  ASSERT_EQ(r.Results.size(), 1u);
  EXPECT_EQ(json::Marshal(r).value_or("?"), R"({"target_type":"mysql","results":[{"id":1,"name":"a"}]})");

  ListSubToolsResponse t;
  ASSERT_TRUE(json::Unmarshal(
      R"({"target_type":"aws","tools":[{"name":"s3","input_schema":{"type":"object"}}],"authorization_url":"https://x","state":"s"})",
      t));
  ASSERT_EQ(t.Tools.size(), 1u);
  EXPECT_EQ(t.AuthorizationURL, "https://x");
  EXPECT_EQ(json::Marshal(t.Tools[0]).value_or("?"), R"({"name":"s3","input_schema":{"type":"object"}})");
}

}  // namespace
}  // namespace morvelin::kvt
