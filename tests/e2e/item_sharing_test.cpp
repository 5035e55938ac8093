// share-item, list-shared-items and unwrap-token as a user runs them: the
// addresses and TTL checked before anything is sent, a token share read
// back from a home folder without any profile.
#include <gtest/gtest.h>

#include <filesystem>

#include "fake/gateway/fake_gateway.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

class SharingE2E : public MainRoad {
 protected:
  std::vector<fake::RecordedRequest> AccountRequests(const std::string& method, const std::string& path) {
    std::vector<fake::RecordedRequest> out;
    for (auto& r : platform_->Account().Server().Requests()) {
      if (r.method == method && r.path == path) out.push_back(std::move(r));
    }
    return out;
  }

  // A home folder with only the settings that point at the platform: no
  // profile, no saved login; `gatewayUrl`, where given, in effect for
  // relaying commands.
  ProcessResult RunInFreshHome(const std::vector<std::string>& args, const std::string& gatewayUrl = "") {
    TempDir fresh;
    std::filesystem::create_directories(fresh.path() + "/.morvelin");
    std::filesystem::copy_file(home_.path() + "/.morvelin/settings", fresh.path() + "/.morvelin/settings");
    auto o = Options();
    o.home = fresh.path();
    if (!gatewayUrl.empty()) {
      std::erase(o.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
      o.env["MORVELIN_GATEWAY_URL"] = gatewayUrl;
    }
    return RunMorvelin(args, o);
  }
};

TEST_F(SharingE2E, AddressesAreNormalisedAndSharedOnce) {
  Put("/shared/db", "v");
  auto r = Run({"share-item", "-n", "/shared/db", "-a", "start", "-e", "  Alice@Example.COM ", "-e",
                "alice@example.com", "-e", "bob@example.com", "-t", "60m"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(JsonTexts(r.out)["sharing_url"], "") << r.out;
  auto sent = AccountRequests("POST", "/share-items");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].body.find(R"("emails":["alice@example.com","bob@example.com"])"), std::string::npos)
      << sent[0].body;
  EXPECT_NE(sent[0].body.find(R"("permissions":["read","list"])"), std::string::npos) << sent[0].body;
  EXPECT_NE(sent[0].body.find(R"("ttl":3600)"), std::string::npos) << sent[0].body;

  auto described = Run({"share-item", "-n", "/shared/db", "-a", "describe"});
  ASSERT_EQ(described.exitCode, 0) << described.err;
  EXPECT_NE(described.out.find("\"alice@example.com\""), std::string::npos) << described.out;
  auto listed = Run({"list-shared-items"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find("\"item_name\": \"/shared/db\""), std::string::npos) << listed.out;

  auto stopped = Run({"share-item", "-n", "/shared/db", "-a", "stop", "-e", "bob@example.com"});
  ASSERT_EQ(stopped.exitCode, 0) << stopped.err;
  described = Run({"share-item", "-n", "/shared/db", "-a", "describe"});
  EXPECT_EQ(described.out.find("bob@example.com"), std::string::npos) << described.out;
}

TEST_F(SharingE2E, ChecksFailBeforeAnyRequest) {
  const std::string ttlRange =
      "sharing link ttl must be between 60 minutes and 30 days (43200 minutes). Supported formats: "
      "<number>[s|m|h|d]\n";
  struct Case {
    std::vector<std::string> extra;
    std::string err;
  } cases[] = {
      {{"-a", "start", "-e", "a@example.com", "-t", "59m"}, ttlRange},
      {{"-a", "start", "-e", "a@example.com", "-t", "31d"}, ttlRange},
      {{"-a", "start", "-e", "a@example.com"}, "must specify ttl greater then 0 in order to share\n"},
      {{"-a", "start", "-e", " ", "-t", "2h"}, "must specify at least one email to share the item with\n"},
      {{"-a", "stop", "-e", ""}, "must specify at least one email to stop sharing the item with\n"},
      {{"-a", "stop", "--share-type", "token"}, "must specify at least one token to stop sharing the item with\n"},
      {{"-a", "start", "-e", "a@example.comxx", "-t", "2h"}, "invalid email address: a@example.comxx\n"},
      {{"-a", "describe", "-e", "a@exa mple.com"}, "invalid email address: a@exa mple.com\n"},
      {{"-a", "Start"}, "invalid action: Start\n"},
      {{"-a", "start", "--share-type", "link"}, "invalid share type: link\n"},
  };
  platform_->ClearRequests();
  for (const auto& c : cases) {
    std::vector<std::string> args{"share-item", "-n", "/x"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  for (const auto& r : platform_->Account().Server().Requests()) EXPECT_EQ(r.path, "/status");
}

TEST_F(SharingE2E, TTLBoundsAccepted) {
  Put("/shared/ttl", "v");
  for (const std::string ttl : {"60m", "30d", "3600", "2h"}) {
    auto r = Run({"share-item", "-n", "/shared/ttl", "-a", "start", "-e", "a@example.com", "-t", ttl});
    EXPECT_EQ(r.exitCode, 0) << ttl << ": " << r.err;
  }
}

TEST_F(SharingE2E, TokenShareIsReadWithoutAProfile) {
  Put("/shared/token", "the value");
  auto r = Run({"share-item", "-n", "/shared/token", "-a", "start", "--share-type", "token", "-t", "1h"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto out = JsonTexts(r.out);
  const std::string token = out["s_token"];
  ASSERT_TRUE(token.starts_with("s-")) << r.out;
  EXPECT_NE(out["shared_token_id"], "") << r.out;

  auto value = RunInFreshHome({"unwrap-token", "--shared-token", token});
  EXPECT_EQ(value.exitCode, 0) << value.err;
  EXPECT_EQ(value.out, "the value\n");
  EXPECT_EQ(value.err, "");

  // The share's identity sees a second secret: nothing is printed.
  Put("/shared/other", "w");
  ASSERT_TRUE(platform_->AddToTokenShare(token, "/shared/other"));
  value = RunInFreshHome({"unwrap-token", "--shared-token", token});
  EXPECT_EQ(value.exitCode, 1);
  EXPECT_EQ(value.out, "");
  EXPECT_EQ(value.err, "failed to unwrap token: token is not shared with a secret\n");

  // Stopping the share by its token id.
  auto stop = Run({"share-item", "-n", "/shared/token", "-a", "stop", "--share-type", "token", "-s",
                   out["shared_token_id"]});
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_EQ(stop.out, "{}\n");
}

// A gateway in effect changes nothing for unwrap-token, which is no
// profile's command and is never relayed: the share's identity logs in at
// the platform the settings name, which answers the value; the gateway is
// sent nothing.
TEST_F(SharingE2E, WithAGatewayInEffectTheTokenIsReadAtThePlatformOfTheSettings) {
  Put("/shared/gw", "value Kp4Wz9");
  auto r = Run({"share-item", "-n", "/shared/gw", "-a", "start", "--share-type", "token", "-t", "1h"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string token = JsonTexts(r.out)["s_token"];
  ASSERT_TRUE(token.starts_with("s-")) << r.out;
  auto gw = fake::FakeServer::Start();
  ASSERT_TRUE(gw);
  gw->Route("*", "/*", fake::Reply::Json(200, R"({"status":"success","command":"unwrap-token","response":{}})"));
  platform_->ClearRequests();
  auto value = RunInFreshHome({"unwrap-token", "--shared-token", token}, gw->BaseUrl());
  EXPECT_EQ(value.exitCode, 0) << value.err;
  EXPECT_EQ(value.out, "value Kp4Wz9\n");
  EXPECT_EQ(value.err, "");
  EXPECT_EQ(AccountRequests("GET", "/items").size(), 1u);
  EXPECT_TRUE(gw->Requests().empty()) << gw->Requests().front().method << " " << gw->Requests().front().path;
}

// The shared value is what the platform's reply hands over: a reply
// without it (an empty record or list, a null result, a status word)
// fails the unwrap with nothing printed; the whole reply prints it.
TEST_F(SharingE2E, AShareWhoseReplyHoldsNoValuePrintsNothing) {
  Put("/shared/token", "the value");
  auto r = Run({"share-item", "-n", "/shared/token", "-a", "start", "--share-type", "token", "-t", "1h"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string token = JsonTexts(r.out)["s_token"];
  ASSERT_TRUE(token.starts_with("s-")) << r.out;
  auto whole = RunInFreshHome({"unwrap-token", "--shared-token", token});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_EQ(whole.out, "the value\n");
  const std::vector<std::pair<std::string, std::string>> replies = {
      {"{}", "the reply holds no value for /shared/token"},
      {R"({"result":null})", "the reply holds no value for /shared/token"},
      {"[]", "Failed to unmarshal get secret access creds reply object"},
      {R"(["ok"])", "Failed to unmarshal get secret access creds reply object"},
  };
  for (const auto& [reply, words] : replies) {
    SCOPED_TRACE(reply);
    // The value is asked for with the method the share allows.
    for (const std::string method : {"GET", "POST"})
      platform_->Account().Server().Route(method, "/secret-access-creds", fake::Reply::Json(200, reply));
    auto v = RunInFreshHome({"unwrap-token", "--shared-token", token});
    EXPECT_TRUE(v.exitCode >= 1 && v.exitCode <= 123) << v.exitCode;
    EXPECT_EQ(v.out, "");
    EXPECT_TRUE(v.err.starts_with("failed to unwrap token: failed to get secret value: ")) << v.err;
    EXPECT_NE(v.err.find(words), std::string::npos) << v.err;
  }
}

TEST_F(SharingE2E, UnwrapTokenWithoutThePrefixFails) {
  auto r = RunInFreshHome({"unwrap-token", "--shared-token", "dS10b2tlbg=="});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("failed to authenticate shared token: failed to decode token: ")) << r.err;
}


// Relayed, the share's TTL travels as seconds under "ttl" and its text form
// stays on this machine: the gateway checks the same bounds from the number.
TEST_F(SharingE2E, RelayedStartCarriesTheTTLInSeconds) {
  auto gw = fake::FakeGateway::Start();
  ASSERT_NE(gw, nullptr);
  auto o = Options();
  std::erase(o.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
  o.env["MORVELIN_GATEWAY_URL"] = gw->BaseUrl();
  auto r = RunMorvelin(
      {"share-item", "-n", "/shared/db", "-a", "start", "-e", "alice@example.com", "-t", "2h", "--token", "t-caller"},
      o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto sent = gw->Requests("POST", "/");
  ASSERT_EQ(sent.size(), 1u);
  auto body = json::ParseAny(sent[0].body);
  ASSERT_TRUE(body);
  const AnyMap& m = *body->As<AnyMap>();
  EXPECT_EQ(*m.at("cmd").As<std::string>(), "share-item");
  ASSERT_TRUE(m.contains("ttl")) << sent[0].body;
  ASSERT_NE(m.at("ttl").As<std::string>(), nullptr) << sent[0].body;
  EXPECT_EQ(*m.at("ttl").As<std::string>(), "7200");
  EXPECT_EQ(sent[0].body.find("2h"), std::string::npos) << sent[0].body;
}

}  // namespace
}  // namespace morvelin::e2e
