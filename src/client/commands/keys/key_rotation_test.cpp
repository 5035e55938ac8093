// rotate-key, refresh-key and update-rotation-settings over a stand-in
// platform; a classic key's gateway is a fake server on 127.0.0.1.
#include "client/commands/keys/key_rotation.h"

#include <gtest/gtest.h>

#include "client/commands/common/families.h"
#include "client/commands/common/items_read_test_support.h"
#include "client/commands/common/proactive_cache_test_support.h"
#include "infra/types/classic_keys.h"
#include "fake/fake_server.h"

namespace morvelin::commands {
namespace {

// Records each request before answering, so a test can check what was sent even when the answer is
// an error.
class RotationPlatform : public client::testing::FakeClient {
 public:
  std::vector<types::RotateKeyInput> rotations;
  std::vector<std::string> refreshed;
  // Returned for every RotateKey call until a test changes it. Empty stands for a platform answer
  // without a body, which the commands turn into default output.
  std::optional<types::RotateKeyOutput> reply;
  Result<std::optional<types::RotateKeyOutput>> RotateKey(const types::RotateKeyInput& in) override {
    rotations.push_back(in);
    return reply;
  }
  Result<void> RefreshKey(const types::RefreshKeyInput& in) override {
    refreshed.push_back(in.Name);
    // The one name that fails; any other refresh succeeds.
    if (in.Name == "/missing") return Fail("item not found");
    return {};
  }
};

// Adds a fake gateway to the command fixture. It starts without routes, so a test that expects a
// gateway rotation sets the route itself, and the others can check that no request arrived.
class RotationTest : public testing::ItemCommandTest<RotationPlatform, RegisterKeyCommands> {
 protected:
  void SetUp() override {
    // The base part runs first, before platform is used below.
    ItemCommandTest::SetUp();
    gw_ = fake::FakeServer::Start();
    ASSERT_TRUE(gw_);
    platform->creds.creds.DUZAccessCredentials = "duz-creds";
  }
  std::unique_ptr<fake::FakeServer> gw_;
};

// A plain rotation must not touch the schedule, so the request carries neither AutoRotate,
// RotationInterval nor SetRotationEvents, and the gateway hears nothing.
TEST_F(RotationTest, QmxKeyIsRotatedByThePlatform) {
  platform->reply = types::RotateKeyOutput{};
  platform->reply->NewKeyVersion = 4;
  platform->reply->ItemType = types::ItemType("AES256GCM");
  auto r = Run({"rotate-key", "-n", "/k"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "Key /k has been rotated successfully, new version: 4\n");
  ASSERT_EQ(platform->rotations.size(), 1u);
  EXPECT_FALSE(platform->rotations[0].AutoRotate);
  EXPECT_FALSE(platform->rotations[0].RotationInterval);
  EXPECT_FALSE(platform->rotations[0].SetRotationEvents);
  EXPECT_TRUE(gw_->Requests().empty());
}

TEST_F(RotationTest, ClassicKeyGoesToTheGatewayThePlatformNames) {
  platform->reply = types::RotateKeyOutput{};
  platform->reply->ItemType = types::ItemType("CLASSIC_KEY");
  // No -u flag in this test: the URL can only come from the platform's reply.
  platform->reply->ClassicKeyGWUrl = gw_->BaseUrl();
  gw_->Route("POST", "/config/classic_key/rotate",
             fake::Reply::Json(202, R"({"classic_key_name":"/ck","new_item_version":7})"));
  auto r = Run({"rotate-key", "-n", "/ck", "--new-key-data", "QUJD"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "Key /ck has been rotated successfully, new version: 7\n");
  auto reqs = gw_->Requests();
  // One request per command: the platform's step does not go through the gateway.
  ASSERT_EQ(reqs.size(), 1u);
  // The certificate was not given, so its field is absent from the body, not sent as an empty
  // string.
  EXPECT_EQ(reqs[0].body, R"({"name":"/ck","new_user_key_value_base64":"QUJD"})");
  EXPECT_TRUE(reqs[0].Header("Authorization").starts_with("Bearer ")) << reqs[0].Header("Authorization");

  // With --json the result that Run rebuilt is printed, which shows that the type and the gateway
  // URL are put back after the gateway's reply replaces the platform's.
  auto json = Run({"rotate-key", "-n", "/ck", "--json"});
  ASSERT_FALSE(json.err);
  EXPECT_NE(json.out.find("\"classic_key_gw_url\": \"" + gw_->BaseUrl() + "\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"item_type\": \"CLASSIC_KEY\""), std::string::npos) << json.out;
}

TEST_F(RotationTest, GatewayUrlFlagSkipsThePlatform) {
  // The reply has only a version. The other fields keep their defaults, and the printed name comes
  // from the command line.
  gw_->Route("POST", "/config/classic_key/rotate", fake::Reply::Json(202, R"({"new_item_version":2})"));
  auto r = Run({"rotate-key", "-n", "/ck", "-u", gw_->BaseUrl()});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "Key /ck has been rotated successfully, new version: 2\n");
  // No request at the platform: the flag alone is taken to mean a classic key.
  EXPECT_TRUE(platform->rotations.empty());
}

// On a gateway with the proactive cache a rotated classic key's old value
// leaves the shared cache ("/" put before a name without one); other values
// stay.
TEST_F(RotationTest, ClassicRotationDropsTheOldValueFromTheGatewaysCache) {
  testing::ProactiveGatewayCache gateway;
  // Two entries, so that a removal of the whole cache would be caught by the check on /other.
  for (const std::string name : {"/ck", "/other"}) {
    types::GetClassicKeyValueOutput v;
    v.Value = {1, 2, 3};
    cache::RedisCacheMetadataInput md;
    md.ItemName = name;
    gateway::requests::SaveSecretValueWithMetadata(name, Any::Of(v), md);
    // Proves the entry is there first; without this the EXPECT_FALSE below could pass on a cache
    // that was never filled.
    ASSERT_TRUE(gateway.Holds(name)) << name;
  }
  gw_->Route("POST", "/config/classic_key/rotate", fake::Reply::Json(202, R"({"new_item_version":2})"));
  // Given as "ck" while the entry is stored under "/ck", so the removal works only if the slash is
  // added.
  auto r = Run({"rotate-key", "-n", "ck", "-u", gw_->BaseUrl()});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_FALSE(gateway.Holds("/ck"));
  EXPECT_TRUE(gateway.Holds("/other"));
}

// A process-wide gateway URL wins over the one the flag or the platform
// gives, as for every other gateway command.
TEST_F(RotationTest, ProcessGatewayUrlWinsOnTheClassicRoad) {
  auto process = fake::FakeServer::Start();
  ASSERT_TRUE(process);
  process->Route("POST", "/config/classic_key/rotate", fake::Reply::Json(202, R"({"new_item_version":3})"));
  // Declared after the server it points to, so the URL is withdrawn before the server goes away.
  client::testing::ScopedProcessGatewayURL scoped(process->BaseUrl());
  platform->reply = types::RotateKeyOutput{};
  platform->reply->ItemType = types::ItemType("CLASSIC_KEY");
  platform->reply->ClassicKeyGWUrl = gw_->BaseUrl();
  // The first run names gw_ by flag, the second gets it from the platform's reply. Both must end
  // at the process-wide gateway.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"rotate-key", "-n", "/ck", "-u", gw_->BaseUrl()},
        std::vector<std::string>{"rotate-key", "-n", "/ck"}}) {
    auto r = Run(args);
    ASSERT_FALSE(r.err) << r.err->Message();
    EXPECT_EQ(r.out, "Key /ck has been rotated successfully, new version: 3\n");
  }
  auto reqs = process->Requests();
  // One request for each of the two runs, and none at gw_.
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& req : reqs) EXPECT_EQ(req.path, "/config/classic_key/rotate");
  EXPECT_TRUE(gw_->Requests().empty());
}

TEST_F(RotationTest, ClassicKeyWithoutKnownGateway) {
  platform->reply = types::RotateKeyOutput{};
  // ClassicKeyGWUrl stays empty, so Run has no gateway to call and stops with the advice to use
  // the flag.
  platform->reply->ItemType = types::ItemType("CLASSIC_KEY");
  auto r = Run({"rotate-key", "-n", "/ck"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(),
            "failed to rotate classic key, could not fetch gateway url. please provide it manually with --gateway-url");
  EXPECT_EQ(r.out, "");
}

TEST_F(RotationTest, RefreshKey) {
  auto r = Run({"refresh-key", "-n", "/k"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "=====================\nA key named /k was successfully refreshed\n");
  // The error from the platform is kept after the command's own prefix.
  auto bad = Run({"refresh-key", "-n", "/missing"});
  ASSERT_TRUE(bad.err);
  EXPECT_EQ(bad.err->Message(), "failed to refresh the requested key: item not found");
}

TEST_F(RotationTest, RotationSettings) {
  platform->reply = types::RotateKeyOutput{};
  // 1714572000 seconds is 2024-05-01 14:00:00 UTC, the date in the expected text.
  platform->reply->NextRotationDate = Time::Unix(1714572000, 0);
  auto on = Run({"update-rotation-settings", "-n", "/k", "-r=true", "--rotation-interval", "30",
                 "--rotation-event-in", "3"});
  ASSERT_FALSE(on.err) << on.err->Message();
  EXPECT_EQ(on.out,
            "Key /k has been set to automatically rotate every 30 days successfully, next rotation: 2024-05-01 "
            "14:00:00 +0000 UTC\n");
  // A reference into the vector, valid only until the next recorded request may move its elements,
  // so it is not used after the next Run.
  const auto& in = platform->rotations.back();
  EXPECT_EQ(in.AutoRotate, std::optional<bool>(true));
  EXPECT_EQ(in.RotationInterval, std::optional<int64_t>(30));
  ASSERT_EQ(in.NextRotationEvents.size(), 1u);
  // The flag counts days and the request seconds: 3 days are 259200.
  EXPECT_EQ(in.NextRotationEvents[0].SecondsBefore, 3 * 86400);
  EXPECT_TRUE(in.SetRotationEvents);

  // Disabling takes any interval, unchecked.
  platform->reply.reset();
  // The reply is now empty, so there is no next date and the disabled sentence is chosen. No
  // gateway is configured here, so 1000 is sent as typed, not replaced by -1.
  auto off = Run({"update-rotation-settings", "-n", "/k", "-r=false", "--rotation-interval", "1000"});
  ASSERT_FALSE(off.err) << off.err->Message();
  EXPECT_EQ(off.out, "Key /k automatic rotation has been disabled successfully\n");
  EXPECT_EQ(platform->rotations.back().AutoRotate, std::optional<bool>(false));
  EXPECT_EQ(platform->rotations.back().RotationInterval, std::optional<int64_t>(1000));

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The first two fail in PreRun: the default interval 0 and 366, one day past the end. The third
  // has a valid interval, 7 being the lowest allowed, and fails in Run because four events exceed
  // the limit of three.
  const std::vector<Case> cases = {
      {{"-r=true"}, "bad rotation-interval value '0': must be in scope of 7-365"},
      {{"-r=true", "--rotation-interval", "366"}, "bad rotation-interval value '366': must be in scope of 7-365"},
      {{"-r=true", "--rotation-interval", "7", "--rotation-event-in", "1", "--rotation-event-in", "2",
        "--rotation-event-in", "3", "--rotation-event-in", "4"},
       "failed to parse rotation events. error: the maximum of 3 'expiration-event-in' can be defined"},
  };
  // Taken before the loop and compared after it, so a refused command that still sent a request
  // would show.
  const size_t sent = platform->rotations.size();
  for (const auto& c : cases) {
    std::vector<std::string> args{"update-rotation-settings", "-n", "/k"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    ASSERT_TRUE(r.err) << c.err;
    EXPECT_EQ(r.err->Message(), c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(platform->rotations.size(), sent);
}

}  // namespace
}  // namespace morvelin::commands
