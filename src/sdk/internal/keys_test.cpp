/*
 * Checks the client's key operations against a fake account service, from the call down to the
 * request that arrives there. Rotation and refresh run as rows of the shared table check, which
 * calls each row once for a success and once for a refusal. AES creation is checked separately,
 * with its JSON body parsed and compared field by field. The remaining tests provoke failures on
 * the client's side and expect the fake to have received nothing. A reply must be queued before
 * the call that is to get it.
 */
#include <gtest/gtest.h>

#include "core/json.h"
#include "sdk/internal/management_forward_testing.h"

namespace morvelin::sdk::internal {
namespace {

using forwardtest::AsJson;

class Keys : public forwardtest::ForwardTest {};

TEST_F(Keys, EachOperationForwardsOneRequest) {
  types::RotateKeyInput rotate;
  rotate.ItemName = "/keys/k1";
  rotate.AutoRotate = true;
  rotate.RotationInterval = 30;
  // AutoRotate and RotationInterval stay at their defaults, and the expected query then names the
  // item alone.
  types::RotateKeyInput plain;
  plain.ItemName = "/keys/k2";
  // The expected queries are in encoded form with the names in alphabetical order, so "/keys/k1"
  // is written %2Fkeys%2Fk1 and auto_rotate precedes item_name.
  Run({
      {"rotate with automatic rotation", "RotateKey", [&](AdminClient& c) { return AsJson(c.RotateKey(rotate)); },
       "POST", "/rotate-key", "auto_rotate=true&item_name=%2Fkeys%2Fk1&rotation_interval=30", std::nullopt,
       R"({"new_item_version":4,"item_type":"AES256GCM"})", {R"("new_item_version":4)", R"("item_type":"AES256GCM")"}},
      {"rotate now", "RotateKey", [&](AdminClient& c) { return AsJson(c.RotateKey(plain)); }, "POST",
       "/rotate-key", "item_name=%2Fkeys%2Fk2", std::nullopt, R"({"new_item_version":2})",
       {R"("new_item_version":2)"}},
      {"refresh", "RefreshKey", [](AdminClient& c) { return AsJson(c.RefreshKey({.Name = "/keys/k1"})); }, "PUT",
       "/refresh-key", "item_name=%2Fkeys%2Fk1", std::nullopt, "", {}},
  });
}

TEST_F(Keys, CreateAESKey) {
  types::CreateKeyInput in;
  in.Name = "/keys/new";
  in.Alg = "AES256GCM";
  in.Tags = {"a", "b"};
  in.SplitLevel = 3;
  in.AutoRotate = true;
  in.RotationInterval = 30;
  duz_->Server().Enqueue(fake::Reply::Json(201, R"({"item-id":5,"display-id":"d5"})"));
  auto out = client_->CreateKey(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->ItemId, 5);
  EXPECT_EQ(out->DisplayId, "d5");

  auto reqs = duz_->Server().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/item");
  auto body = *json::ParseAny(reqs[0].body).value().As<AnyMap>();
  EXPECT_EQ(*body.at("item_type").As<std::string>(), "AES256GCM");
  // This is not part of the input: 32 is the size in bytes derived from the name AES256GCM.
  // Numbers in the parsed map are read as double, integers included.
  EXPECT_EQ(*body.at("size").As<double>(), 32);
  EXPECT_EQ(*body.at("tags").As<std::string>(), "a,b");
  EXPECT_EQ(*body.at("split_level").As<double>(), 3);
  EXPECT_EQ(*body.at("auto_rotate").As<bool>(), true);
  EXPECT_EQ(*body.at("rotation_interval").As<double>(), 30);
}

TEST_F(Keys, CreateKeyRefusesBeforeAnyRequest) {
  struct Case {
    std::string name;
    std::function<void(types::CreateKeyInput&)> change;
    std::string want;
  };
  std::vector<Case> cases = {
      {"unknown algorithm", [](auto& in) { in.Alg = "aes256gcm"; }, "unsupported algorithm"},
      {"self-signed AES key",
       [](auto& in) {
         in.CertificateTemplateInfo.emplace();
         in.CertificateTemplateInfo->SelfSignedEnabled = true;
       },
       "self-signed-certificate is supported only for RSA keys"},
      {"customer fragment not held", [](auto& in) { in.CustomerFragmentID = "cf-x"; },
       "customer fragment cf-x is required for this operation but not available"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts from an input with a supported algorithm and applies one change, so the
    // refusal can be put down to that change.
    types::CreateKeyInput in;
    in.Name = "/keys/new";
    in.Alg = "AES128GCM";
    c.change(in);
    auto r = client_->CreateKey(in);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.want);
  }
  // Counted once after the loop, this covers every case: a request sent by any of them would make
  // it nonzero.
  EXPECT_EQ(duz_->Server().RequestCount(), 0u);
}

TEST_F(Keys, NoCredentialsNoRequest) {
  auto c = forwardtest::ClientWithoutCredentials(duz_->BaseUrl());
  ASSERT_NE(c, nullptr);
  auto r = c->RotateKey({.ItemName = "/keys/k1"});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Message().find("failed to obtain access credentials to the DUZ service"), std::string::npos)
      << r.error().Message();
  EXPECT_EQ(duz_->Server().RequestCount(), 0u);
}

}  // namespace
}  // namespace morvelin::sdk::internal
