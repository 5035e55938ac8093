// The main road as a user walks it: the real morvelin binary, a private HOME
// where `configure` sets up an access-key profile, and the fake platform (account service,
// authentication service, three key-fragment servers) started and stopped
// by each test. Secrets are written the way the platform stores them (login,
// upload credentials, client-side encryption with the derived fragments);
// the program then reads them back, logs in, keeps its credentials in the
// HOME and meets the platform's failures.
#include "road.h"

namespace morvelin::e2e {
namespace {

TEST_F(MainRoad, ConfigureWritesAProfileThatLaterCommandsUse) {
  // The set-up of the fixture ran `configure` with the platform's access key.
  const std::string file = ProfileFile("default");
  EXPECT_EQ(Mode(home_.path() + "/.morvelin/profiles"), 0700);
  EXPECT_EQ(Mode(file), 0600);
  EXPECT_EQ(ReadAll(file), "[\"default\"]\n"
                           "  access_id = '" + platform_->Access().accessId + "'\n"
                           "  access_key = '" + platform_->Access().accessKey + "'\n"
                           "  access_type = 'access_key'\n"
                           "  cert_issuer_name = ''\n"
                           "  cert_username = ''\n"
                           "  default_location_prefix = ''\n"
                           "  gateway_url = ''\n"
                           "  legacy_signing_alg = 'false'\n"
                           "  public_key_file_path = ''\n"
                           "  trusted_tls_certificate = ''\n");

  // A second, named profile: the output names it, and a command reuses it.
  auto r = Configure(platform_->Access().accessKey, {"--profile", "work"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "[Warning] Using an api-key on the command line interface can be insecure\n"
            "Profile work successfully configured\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Mode(ProfileFile("work")), 0600);

  Put("/road/db", "through work");
  const int before = Logins();
  auto read = Run({"get-secret-value", "--name", "/road/db", "--profile", "work"});
  EXPECT_EQ(read.out, "through work\n");
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(Logins(), before + 1);
  EXPECT_EQ(Mode(home_.path() + "/.morvelin/.tmp_creds/work-" + platform_->Access().accessId), 0600);
}

TEST_F(MainRoad, ReadsASecretAndKeepsTheLoginForTheNextRun) {
  Put("/road/db", "first");
  Put("/road/db", "s3cret value");
  const int before = Logins();

  auto r = Run({"get-secret-value", "--name", "/road/db"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "s3cret value\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Logins(), before + 1);

  // The credentials of that login are kept, readable by the user alone.
  EXPECT_EQ(Mode(home_.path() + "/.morvelin/.tmp_creds"), 0700);
  EXPECT_EQ(Mode(CredsFile()), 0600);
  auto saved = JsonTexts(ReadAll(CredsFile()));
  EXPECT_FALSE(saved["duz_creds"].empty());
  EXPECT_FALSE(saved["kfm_creds"].empty());
  auto any = json::ParseAny(ReadAll(CredsFile()));
  ASSERT_TRUE(any);
  const auto* expiry = any->As<AnyMap>()->at("expiry").As<double>();
  ASSERT_NE(expiry, nullptr);
  EXPECT_GT(*expiry, static_cast<double>(std::time(nullptr)));

  // The next run uses them: no second login.
  auto again = Run({"get-secret-value", "--name", "/road/db"});
  EXPECT_EQ(again.out, "s3cret value\n");
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(Logins(), before + 1);
}

// Answers the program gives on its own reach no service; the look-up of the
// service addresses is made once, by the first command that needs the
// platform.
TEST_F(MainRoad, LocalAnswersMakeNoRequest) {
  Put("/road/db", "value");
  ASSERT_EQ(Run({"get-secret-value", "--name", "/road/db"}).exitCode, 0);  // logs in, keeps the login

  auto accountRequests = [this] {
    std::vector<std::string> seen;
    for (const auto& req : platform_->Account().Server().Requests()) seen.push_back(req.method + " " + req.target);
    return seen;
  };
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"--version"}, 0},
      {{"-v"}, 0},
      {{"-h"}, 0},
      {{"get-secret-value", "-h"}, 0},
      {{"get-secret-value"}, 1},  // a required flag missing
      {{"get-secret-valu", "--name", "/road/db"}, 1},
  };
  for (const auto& c : cases) {
    platform_->ClearRequests();
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << ::testing::PrintToString(c.args) << r.err;
    EXPECT_EQ(accountRequests(), std::vector<std::string>{}) << ::testing::PrintToString(c.args);
  }

  platform_->ClearRequests();
  auto r = Run({"get-secret-value", "--name", "/road/db"});
  EXPECT_EQ(r.out, "value\n");
  auto seen = accountRequests();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "GET /status"), 1) << ::testing::PrintToString(seen);
}

TEST_F(MainRoad, SeveralNamesVersionsJsonAndJq) {
  Put("/road/db", "v1");
  Put("/road/db", "v2");
  Put("/road/db", "v3");
  Put("/road/api", R"({"user":"u","pass":"p"})");

  auto both = Run({"get-secret-value", "--name", "/road/db", "--name", "/road/api"});
  EXPECT_EQ(both.exitCode, 0) << both.err;
  EXPECT_EQ(JsonTexts(both.out), (std::map<std::string, std::string>{
                                     {"/road/db", "v3"}, {"/road/api", R"({"user":"u","pass":"p"})"}}));

  auto first = Run({"get-secret-value", "--name", "/road/db", "--version", "1"});
  EXPECT_EQ(first.out, "v1\n");
  EXPECT_EQ(first.exitCode, 0) << first.err;

  auto lastTwo = Run({"get-secret-value", "--name", "/road/db", "--version=-2"});
  EXPECT_EQ(lastTwo.exitCode, 0) << lastTwo.err;
  EXPECT_EQ(JsonTexts(lastTwo.out), (std::map<std::string, std::string>{{"2", "v2"}, {"3", "v3"}}));

  auto asJson = Run({"get-secret-value", "--name", "/road/db", "--json"});
  EXPECT_EQ(asJson.exitCode, 0) << asJson.err;
  EXPECT_EQ(asJson.out, "{\n  \"/road/db\": \"v3\"\n}\n");

  auto jq = Run({"get-secret-value", "--name", "/road/api", "--jq-expression", ".user"});
  EXPECT_EQ(jq.exitCode, 0) << jq.err;
  EXPECT_EQ(jq.out, "u\n");
}

TEST_F(MainRoad, AWrongAccessKeyIsRefused) {
  Put("/road/db", "hidden-Rv3Kc8Zq5M");
  // A valid key, but not the one registered for the access id. The set-up
  // does not log in with an access key, so the mistake shows on first use.
  auto seed = crypto_ex::SharedCryptoAdapter().Rand()->GenerateRandomBytes(32);
  ASSERT_TRUE(seed);
  ASSERT_EQ(Configure(crypto_ex::Base64Encode(*seed)).exitCode, 0);

  auto r = Run({"get-secret-value", "--name", "/road/db"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.find("hidden-Rv3Kc8Zq5M"), std::string::npos);
  EXPECT_NE(r.err, "");
  EXPECT_FALSE(std::filesystem::exists(CredsFile()));
}

TEST_F(MainRoad, ExpiredSavedCredentialsAreRenewed) {
  Put("/road/db", "fresh");
  ASSERT_EQ(Run({"get-secret-value", "--name", "/road/db"}).exitCode, 0);
  const int before = Logins();

  // The saved login has run out.
  std::string text = ReadAll(CredsFile());
  const std::string key = "\"expiry\":";
  size_t at = text.find(key);
  ASSERT_NE(at, std::string::npos) << text;
  size_t end = text.find_first_of(",}", at);
  text.replace(at, end - at, key + "1000");
  std::ofstream(CredsFile(), std::ios::trunc) << text;

  auto r = Run({"get-secret-value", "--name", "/road/db"});
  EXPECT_EQ(r.out, "fresh\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Logins(), before + 1);
  EXPECT_EQ(ReadAll(CredsFile()).find("\"expiry\":1000"), std::string::npos);
}

TEST_F(MainRoad, RefusedSavedCredentialsAreReplacedByOneNewLogin) {
  Put("/road/db", "after a reset");
  ASSERT_EQ(Run({"get-secret-value", "--name", "/road/db"}).exitCode, 0);
  const std::string refused = ReadAll(CredsFile());
  const int before = Logins();

  // The platform no longer takes the saved login (the key was reset), long
  // before it expires: the run logs in once more and goes on.
  platform_->RevokeCredentials();
  auto r = Run({"get-secret-value", "--name", "/road/db"});
  EXPECT_EQ(r.out, "after a reset\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Logins(), before + 1);
  EXPECT_NE(ReadAll(CredsFile()), refused);
  EXPECT_EQ(Mode(CredsFile()), 0600);

  // The new login is kept for the next run.
  auto next = Run({"get-secret-value", "--name", "/road/db"});
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(Logins(), before + 1);

  // Refused again after the new login: one more login only, then the
  // refusal is the command's error.
  platform_->RevokeCredentials(true);
  auto twice = Run({"get-secret-value", "--name", "/road/db"});
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_EQ(twice.out, "");
  EXPECT_NE(twice.err.find("credentials revoked"), std::string::npos) << twice.err;
  EXPECT_EQ(Logins(), before + 2);
}

TEST_F(MainRoad, ALockedItemIsNotRead) {
  Put("/road/db", "behind a lock");
  auto sys = Login();
  ASSERT_TRUE(Account()->LockItem(sys.DUZAccessCredentials, {.ItemName = "/road/db", .Actions = "read"}));

  auto r = Run({"get-secret-value", "--name", "/road/db"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.find("behind a lock"), std::string::npos);
  EXPECT_TRUE(r.err.starts_with("failed to get the value of the requested secrets: ")) << r.err;
  EXPECT_NE(r.err.find("ItemLocked"), std::string::npos) << r.err;

  ASSERT_TRUE(Account()->UnlockItem(sys.DUZAccessCredentials, {.ItemName = "/road/db"}));
  auto after = Run({"get-secret-value", "--name", "/road/db"});
  EXPECT_EQ(after.out, "behind a lock\n");
  EXPECT_EQ(after.exitCode, 0) << after.err;
}

TEST_F(MainRoad, TooManyRequestsFailsTheRunAndTheNextOneWorks) {
  Put("/road/db", "patience");
  platform_->Throttle(1, 7);

  auto r = Run({"get-secret-value", "--name", "/road/db"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.find("patience"), std::string::npos);
  EXPECT_NE(r.err.find("429"), std::string::npos) << r.err;

  auto again = Run({"get-secret-value", "--name", "/road/db"});
  EXPECT_EQ(again.out, "patience\n");
  EXPECT_EQ(again.exitCode, 0) << again.err;
}

class MainRoadOneFragmentServerDown : public MainRoad {
 protected:
  void SetUp() override { Start({.kfmCount = 3, .kfmFailStatus = {{2, 500}}}); }
};

TEST_F(MainRoadOneFragmentServerDown, TheValueCannotBeDecrypted) {
  // Without the second server's fragment the key cannot be rebuilt, for
  // writing as for reading: the item is stored by hand.
  auto sys = Login();
  auto up = Account()->GetUploadSecretCredentials(sys.DUZAccessCredentials, {.SecretName = "/road/db"});
  ASSERT_TRUE(up && *up);
  duz::CreateItemRequestParams item;
  item.ItemName = "/road/db";
  item.ItemType = "STATIC_SECRET";
  item.UploadSecretCreds = (*up)->Creds.Credentials;
  item.SecretEncVal = crypto_ex::Base64Encode(crypto_ex::AsBytes("not decryptable here"));
  ASSERT_TRUE(Account()->CreateItem(sys.DUZAccessCredentials, item, std::nullopt, std::nullopt));

  auto r = Run({"get-secret-value", "--name", "/road/db"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.starts_with("failed to get the value of the requested secrets: ")) << r.err;
  EXPECT_NE(r.err.find("failed to obtain secret's encryption key"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace morvelin::e2e
