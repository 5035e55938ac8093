// get-secret-value as a user runs it: an API-key profile logs in to the fake
// authentication service, the account service hands out the secret's
// encrypted value, the key-fragment servers give the fragments, and the
// program prints the decrypted value.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/json.h"
#include "fake/auth/fake_auth.h"
#include "fake/duz/fake_duz.h"
#include "fake/kfm/fake_kfm.h"
#include "fake/platform/platform.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/morvelin_api/auth/test_keys.h"
#include "process.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::e2e {
namespace {

using fake::RecordedRequest;
using fake::Reply;

constexpr const char* kAccessId = "p-e2eapikey";

class GetSecretValueE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    auth_ = fake::FakeAuthService::Start();
    for (const char* s : {"k1", "k2", "k3"}) kfms_.push_back(fake::FakeKfmServer::Start(s));
    duz_ = fake::FakeDuz::Start();
    duz_->SetReply("Status", Reply::Json(200, R"({"auth_dns":")" + auth_->BaseUrl() + R"("})"));
    duz_->SetHandler("GetSecretAccessCredentials", [this](const RecordedRequest& r) { return answer(r); });

    // The API key is a P-256 seed; the service knows its public key.
    auto& crypto = crypto_ex::SharedCryptoAdapter();
    auto seed = crypto.Rand()->GenerateRandomBytes(32).value();
    apiKey_ = crypto_ex::Base64Encode(seed);
    auto key = crypto.Ecdsa()->RestoreKeyFromSeed(seed, crypto_ex::Curve::P256).value();
    auth_->AddApiKeyAccess(kAccessId, auth::testkeys::PublicPem(key.pkey()));

    writeHome();
  }

  // Encrypts the value with the fragments the fake key-fragment servers
  // derive, and stores the account service's reply for the name.
  void store(const std::string& name, const std::string& value) {
    duz::FragmentsDerivationsCreds creds;
    creds.Credentials = "op-creds";
    creds.Expiry = 4102444800;
    for (size_t i = 0; i < kfms_.size(); i++)
      creds.KFMsHostsDNSMap[std::to_string(i + 1)] = kfms_[i]->BaseUrl();
    creds.RestrictedDerivationData = crypto_ex::Base64Encode(crypto_ex::AsBytes("12345678"));
    creds.ItemVersion = 1;
    creds.ItemType = "AES256GCM";
    creds.ItemSize = 32;

    sdk::Credentials local;
    local.DUZAccessCredentials = "duz-creds";
    local.KFMsAccessCredentials = "kfm-creds";
    local.Expiry = 4102444800;
    auto c = sdk::NewClient(sdk::NewConfig(
        duz_->BaseUrl(), {sdk::WithStaticCreds(local, "p-writer"), sdk::WithAuthURL(auth_->BaseUrl())}));
    ASSERT_TRUE(c.has_value()) << c.error().Message();
    auto impl = std::dynamic_pointer_cast<sdk::internal::ClientImpl>(*c);
    ASSERT_NE(impl, nullptr);
    auto enc = impl->encryptSecret(creds, value, name);
    ASSERT_TRUE(enc.has_value()) << enc.error().Message();

    duz::SecretAccessCredsReplyObj r;
    r.SecretEncVal = *enc;
    r.SecretName = name;
    r.SecretId = 7;
    r.SecretVersion = 1;
    r.ProtectionKeyDerivationCreds = creds;
    std::lock_guard lock(mu_);
    secrets_[name] = json::Marshal(r).value();
  }

  Reply answer(const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    const std::string name = r.query.count("item_name") ? r.query.at("item_name")[0] : "";
    auto it = secrets_.find(name);
    if (it == secrets_.end())
      return Reply::Json(404, R"({"error":"ItemNotFound","message":"item not found"})");
    return Reply::Json(200, it->second);
  }

  void writeHome() {
    const std::string dir = home_.path() + "/.morvelin";
    std::filesystem::create_directories(dir + "/profiles");
    fake::WriteClientSettings(home_.path(), duz_->BaseUrl());
    std::ofstream(dir + "/profiles/default.toml")
        << "[\"default\"]\n  access_id = '" << kAccessId << "'\n  access_key = '" << apiKey_
        << "'\n  access_type = 'access_key'\n";
  }

  ProcessOptions options() const {
    ProcessOptions o;
    o.home = home_.path();
    o.env["MORVELIN_CLI_NON_INTERACTIVE"] = "true";
    o.unsetEnv = {"MORVELIN_URL", "MORVELIN_DEFAULT_PROFILE", "MORVELIN_GATEWAY_URL"};
    return o;
  }

  TempDir home_;
  std::unique_ptr<fake::FakeAuthService> auth_;
  std::vector<std::unique_ptr<fake::FakeKfmServer>> kfms_;
  std::unique_ptr<fake::FakeDuz> duz_;
  std::string apiKey_;
  std::mutex mu_;
  std::map<std::string, std::string> secrets_;
};

TEST_F(GetSecretValueE2E, PrintsTheDecryptedValue) {
  store("/a/b", "s3cret value");
  auto r = RunMorvelin({"get-secret-value", "--name", "/a/b"}, options());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "s3cret value\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(auth_->LoginCount(), 1);

  // A second run works as well (it logs in again: the fake service's
  // credentials carry no account status, so they are not kept on disk).
  auto again = RunMorvelin({"get-secret-value", "--name", "/a/b"}, options());
  EXPECT_EQ(again.out, "s3cret value\n");
  EXPECT_EQ(again.exitCode, 0);
}

// A script reads the value into a variable while the environment holds
// health-check settings that are not numbers: the start-up warnings about
// them go to standard error, and the variable holds the value alone.
TEST_F(GetSecretValueE2E, StartUpWarningsStayOutOfAValueReadIntoAVariable) {
  store("/a/b", "s3cret value");
  ProcessOptions o = options();
  o.env["HEALTH_CHECK_INTERVAL_SEC"] = "soon";
  o.env["CACHE_CONNECTIVITY_TIMEOUT_SEC"] = "later";
  auto r = RunProcess("/bin/sh", {"-c", R"(v=$("$0" get-secret-value --name /a/b) || exit 9; printf '[%s]' "$v")",
                                  MorvelinBinary()},
                      o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "[s3cret value]");
  EXPECT_NE(r.err.find("WARN: failed to set health check interval from env param, Error: strconv.Atoi: parsing "
                       "\"soon\": invalid syntax\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("WARN: failed to set connectivity check timeout from env param, Error: strconv.Atoi: "
                       "parsing \"later\": invalid syntax\n"),
            std::string::npos)
      << r.err;
}

// A count of workers far past honest use takes its bound, says so, and the
// command runs as before.
TEST_F(GetSecretValueE2E, AWorkerCountPastItsBoundTakesTheBound) {
  store("/a/b", "s3cret value");
  ProcessOptions o = options();
  o.env["CACHE_SYNC_MAX_WORKERS"] = "100000";
  auto r = RunMorvelin({"get-secret-value", "--name", "/a/b"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "s3cret value\n");
  EXPECT_EQ(r.err,
            "[cache-sync] CACHE_SYNC_MAX_WORKERS=100000 is above its bound of 256; 256 is taken\n"
            "[cache-sync] cacheSyncMaxWorkers = 256 . prepare workers \n");
}

// Not in the sanitizers' trees: their programs map terabytes of shadow
// memory, and no address-space limit leaves them room to run at all.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The bound of workers under a 2 GiB address space: the workers leave the
// command the threads its own requests need, and the value is read.
TEST_F(GetSecretValueE2E, TheBoundOfWorkersUnderTwoGiBOfAddressSpaceStillReadsTheValue) {
  store("/a/b", "sEcr3t-Wq8Hn5Tz2Kv7Pj4");
  ProcessOptions o = options();
  o.env["CACHE_SYNC_MAX_WORKERS"] = "256";
  auto r = RunProcess("/bin/sh",
                      {"-c", "ulimit -v 2097152 && exec \"$@\"", "sh", MorvelinBinary(), "get-secret-value", "--name",
                       "/a/b"},
                      o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "sEcr3t-Wq8Hn5Tz2Kv7Pj4\n");
  EXPECT_EQ(r.err, "[cache-sync] cacheSyncMaxWorkers = 256 . prepare workers \n");
}
#endif

// On a system that grants no thread the program lives: the refresh workers
// are said to be missing, the first step that needs a thread fails with the
// refusal, and the status is 1, never an abort; a count of workers past its
// bound is held to it first.
TEST_F(GetSecretValueE2E, WithoutThreadsTheCommandFailsWithTheRefusal) {
  store("/a/b", "s3cret value");
  // The log-in is the first step that needs a thread: the login funnel's.
  const std::string refused =
      "can't setup morvelin client: failed to get credentials. error: cannot start a thread: Resource "
      "temporarily unavailable\n";
  struct Case {
    const char* workers;
    std::string err;
  };
  for (const Case& c : {
           Case{"4",
                "[cache-sync] cacheSyncMaxWorkers = 4 . prepare workers \n"
                "[cache-sync] cannot start a thread: Resource temporarily unavailable; 0 of 4 workers started\n" +
                    refused},
           Case{"100000",
                "[cache-sync] CACHE_SYNC_MAX_WORKERS=100000 is above its bound of 256; 256 is taken\n"
                "[cache-sync] cacheSyncMaxWorkers = 256 . prepare workers \n"
                "[cache-sync] cannot start a thread: Resource temporarily unavailable; 0 of 256 workers started\n" +
                    refused},
       }) {
    SCOPED_TRACE(c.workers);
    ProcessOptions o = options();
    o.env["CACHE_SYNC_MAX_WORKERS"] = c.workers;
    auto r = RunProcess(MORVELIN_E2E_NO_THREADS_EXEC, {MorvelinBinary(), "get-secret-value", "--name", "/a/b"}, o);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(GetSecretValueE2E, UnknownNameFailsOnStandardError) {
  store("/a/b", "s3cret");
  auto r = RunMorvelin({"get-secret-value", "--name", "/nope"}, options());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("failed to get the value of the requested secrets: ")) << r.err;
}

TEST_F(GetSecretValueE2E, PartialFailureOfSeveralNamesKeepsTheShapeOfSeveralNames) {
  store("db", "db-value");
  store("api", "api-value");
  auto both = RunMorvelin({"get-secret-value", "--name", "db", "--name", "api"}, options());
  EXPECT_EQ(both.exitCode, 0) << both.err;

  // Two names asked, one read: still the object a script parses for two.
  auto r = RunMorvelin({"get-secret-value", "--name", "db", "--name", "db-prod"}, options());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "{\n\"db\": \"db-value\"\n}\n");
  EXPECT_EQ(both.out, "{\n\"api\": \"api-value\",\n\"db\": \"db-value\"\n}\n");
  EXPECT_TRUE(r.err.starts_with("Partial success: 1 successfully retrieved and 1 errors\ndb-prod: "))
      << r.err;
}

TEST_F(GetSecretValueE2E, BadJqExpressionFailsWithNothingOnStandardOutput) {
  store("/json", R"({"user":"u"})");
  auto good = RunMorvelin({"get-secret-value", "--name", "/json", "--jq-expression", ".user"}, options());
  EXPECT_EQ(good.out, "u\n");
  EXPECT_EQ(good.exitCode, 0);

  auto bad = RunMorvelin({"get-secret-value", "--name", "/json", "--jq-expression", ".user |"}, options());
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(bad.err.starts_with("failed to parse JQuery expression: .user |, Error: ")) << bad.err;
}

}  // namespace
}  // namespace morvelin::e2e
