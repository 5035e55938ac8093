#include "gateway/dryrun/authdryrun.h"

#include <gtest/gtest.h>

#include "core/scoped_env.h"
#include "fake/conjur/fake_conjur.h"
#include "infra/morvelin_api/voduv/gwconf/migrations_part.h"
#include "remote/conjur/client.h"

namespace morvelin::gateway::dryrun {
namespace {

constexpr const char* kGoodKey = "3ahcddy39rcxzh3ggac4cwk3j2r8pqwdg33059y835ys2rh2kzs2a";

// The fake Conjur grants a token for the one good key and answers 401
// otherwise; its CA is trusted through CONJUR_SSL_CERT_PATH.
class ConjurDryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conjur = fake::FakeConjur::Start(kGoodKey);
    ASSERT_TRUE(conjur) << conjur.error().Message();
    conjur_ = std::move(*conjur);
    server_ = conjur_->server.get();
    env_ = std::make_unique<testing::ScopedEnv>(remote::conjur::kSslCertPathEnv, conjur_->pki.caCertPath.c_str());
  }

  voduv::ConjurPayload Payload(std::string key = kGoodKey) const {
    return voduv::ConjurPayload{"prod", server_->BaseUrl(), "host/migrator", std::move(key)};
  }

  std::unique_ptr<fake::FakeConjur> conjur_;
  fake::FakeServer* server_ = nullptr;
  std::unique_ptr<testing::ScopedEnv> env_;
};

TEST_F(ConjurDryRunTest, GoodKeyLogsIn) {
  ConjurRunner runner;
  EXPECT_EQ(runner.MigrationType(), "conjur");
  auto r = runner.DryRunAuth("nightly", Any::Of(Payload()));
  ASSERT_TRUE(r) << r.error().Message();
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, kGoodKey);
}

TEST_F(ConjurDryRunTest, Failures) {
  std::unique_ptr<fake::FakeServer> gone = fake::FakeServer::Start();
  ASSERT_NE(gone, nullptr);
  const std::string unreachable = "https://" + gone->HostPort();
  gone->Stop();

  struct Case {
    const char* why;
    Any payload;
    std::string wantPrefix;
    bool wantRequest;
  };
  auto noKey = Payload("");
  auto wrongKey = Payload("wrong-secret-key-Vn9Tb2Hx4M");
  auto offline = Payload("offline-secret-key-Vn9Tb2Hx4M");
  offline.ConjurURL = unreachable;
  auto badUrl = Payload("bad-url-secret-key-Vn9Tb2Hx4M");
  badUrl.ConjurURL = "conjur.internal";
  const Case cases[] = {
      {"payload of another kind", Any::Of(voduv::HashiPayload{}),
       "Conjur auth dry-run: unexpected payload type HashiPayload", false},
      {"payload by reference", Any::Of(std::optional<voduv::ConjurPayload>(Payload())),
       "Conjur auth dry-run: unexpected payload type *ConjurPayload", false},
      {"no payload", Any(), "Conjur auth dry-run: unexpected payload type <nil>", false},
      {"no API key", Any::Of(noKey), "missing required param - conjur_api_key", false},
      {"wrong API key", Any::Of(wrongKey),
       R"(Conjur auth dry-run failed for migration "nightly \"A\"": authentication failed. Verify conjur_account, )"
       "conjur_username, conjur_api_key: 401 Unauthorized",
       true},
      {"unreachable", Any::Of(offline),
       R"(Conjur auth dry-run failed for migration: "nightly \"A\"". with error: Post ")" + unreachable +
           "/authn/prod/host%2Fmigrator/authenticate\": ",
       false},
      {"unusable URL", Any::Of(badUrl),
       R"(Conjur auth dry-run failed for migration "nightly \"A\"": failed to create conjur client: invalid )"
       R"(appliance URL "conjur.internal")",
       false},
  };
  for (const auto& c : cases) {
    server_->ClearRequests();
    ConjurRunner runner;
    auto r = runner.DryRunAuth("nightly \"A\"", c.payload);
    ASSERT_FALSE(r) << c.why;
    const std::string& msg = r.error().Message();
    EXPECT_EQ(msg.substr(0, c.wantPrefix.size()), c.wantPrefix) << c.why << "\n" << msg;
    EXPECT_EQ(server_->RequestCount(), c.wantRequest ? 1u : 0u) << c.why;
    EXPECT_EQ(msg.find("secret-key-Vn9Tb2Hx4M"), std::string::npos) << c.why;
    EXPECT_EQ(msg.find(kGoodKey), std::string::npos) << c.why;
  }
}

TEST_F(ConjurDryRunTest, RefusalStaysInspectable) {
  ConjurRunner runner;
  auto r = runner.DryRunAuth("m", Any::Of(Payload("nope")));
  ASSERT_FALSE(r);
  const auto* e = r.error().As<remote::conjur::ConjurError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Code, 401);
}

struct NamedRunner : Runner {
  explicit NamedRunner(std::string type, std::string tag) : type_(std::move(type)), tag(std::move(tag)) {}
  Result<void> DryRunAuth(std::string_view, const Any&) override { return {}; }
  std::string MigrationType() const override { return type_; }
  std::string type_;
  std::string tag;
};

TEST(DryRunRegistry, LaterRunnerOfATypeWins) {
  auto first = std::make_shared<NamedRunner>("conjur", "first");
  auto later = std::make_shared<NamedRunner>("conjur", "later");
  auto vault = std::make_shared<NamedRunner>("vault", "vault");
  Registry r = NewRegistry({first, nullptr, vault, later});
  ASSERT_EQ(r.byType.size(), 2u);
  EXPECT_EQ(r.byType.at("conjur"), later);
  EXPECT_EQ(r.byType.at("vault"), vault);

  const Registry& def = DefaultRegistry();
  ASSERT_EQ(def.byType.size(), 1u);
  EXPECT_NE(dynamic_cast<ConjurRunner*>(def.byType.at("conjur").get()), nullptr);
}

}  // namespace
}  // namespace morvelin::gateway::dryrun
