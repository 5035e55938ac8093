// The MySQL create in relay context: without --producer-encryption-key-name
// the definition names the default key of the gateway on this host; a given
// key, or a create outside relay context, asks the gateway for nothing.
#include "client/commands/dynamic_secrets/mysql_producer.h"

#include <gtest/gtest.h>

#include "client/commands/common/item_custom_fields.h"
#include "client/commands/common/local_gateway_testing.h"
#include "client/commands/dynamic_secrets/producer_commands.h"
#include "core/json.h"

namespace morvelin::commands {
namespace {

class MySqlRelayedCreate : public testing::LocalGatewayTest {
 protected:
  void SetUp() override {
    LocalGatewayTest::SetUp();
    SetAccountCustomFieldsLister([](sdk::Client*, const std::string&, const std::string&) {
      return Result<types::ListAccountCustomFieldOutput>(types::ListAccountCustomFieldOutput{});
    });
    server_->Route("GET", "/api/item/key/default", fake::Reply::Json(200, "42"));
    server_->Route("POST", "/config/ds_producer", fake::Reply::Json(201, R"({"dynamic_secret_id":9})"));
  }
  void TearDown() override {
    SetAccountCustomFieldsLister(nullptr);
    LocalGatewayTest::TearDown();
  }
  // Runs `dynamic-secret create mysql --name /db/ds --target-name t` with
  // the key given (or not); returns the key the sent definition names.
  std::string SentKey(const std::string& givenKey, bool curl) {
    dsProducerCmd<mysqlKind, false, false> cmd;
    cmd.Args.ResourceDS.DSName = "/db/ds";
    cmd.Args.TargetName = "t";
    cmd.Args.ProducerEncryptionKey = givenKey;
    cmd.Args.GatewayURL.GatewayUrl = server_->BaseUrl();
    cmd.Args.fillDefaults();
    auto r = cmd.Run(client::RunContext{}, &client_, curl);
    EXPECT_TRUE(r.ok()) << r.error->Message();
    std::string key = "<nothing sent>";
    for (const auto& req : server_->Requests()) {
      if (req.method != "POST" || req.path != "/config/ds_producer") continue;
      auto any = json::ParseAny(req.body);
      const auto* m = any ? any->As<AnyMap>() : nullptr;
      key = m && m->contains("dynamic_secret_key") ? *m->at("dynamic_secret_key").As<std::string>() : "<absent>";
    }
    return key;
  }
};

TEST_F(MySqlRelayedCreate, WithoutAKeyTheGatewaysDefaultKeyIsNamed) {
  EXPECT_EQ(SentKey("", true), "gw-default-key");
  EXPECT_EQ(KeyRequests(), 1u);
}

TEST_F(MySqlRelayedCreate, AGivenKeyOrACallerOutsideRelayContextAsksForNoDefault) {
  EXPECT_EQ(SentKey("/keys/mine", true), "/keys/mine");
  EXPECT_EQ(KeyRequests(), 0u);
  server_->ClearRequests();
  EXPECT_EQ(SentKey("", false), "");
  EXPECT_EQ(KeyRequests(), 0u);
}

}  // namespace
}  // namespace morvelin::commands
