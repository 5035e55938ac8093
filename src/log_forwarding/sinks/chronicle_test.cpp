#include "log_forwarding/sinks/chronicle.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <mutex>

#include "core/json.h"
#include "core/urlx.h"
#include "fake/fake_server.h"

namespace morvelin::google_chronicle {
namespace {

using namespace std::chrono_literals;

// A service account of our own: an RSA key, its PEM forms and a JSON key
// naming the fake's token address.
struct ServiceAccount {
  std::string privatePem, publicPem;
  ServiceAccount() {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
    privatePem = Drain(b);
    PEM_write_bio_PUBKEY(b, key);
    publicPem = Drain(b);
    BIO_free(b);
    EVP_PKEY_free(key);
  }
  static std::string Drain(BIO* b) {
    char* data = nullptr;
    long n = BIO_get_mem_data(b, &data);
    std::string out(data, static_cast<size_t>(n));
    (void)BIO_reset(b);
    return out;
  }
  std::string Json(const std::string& tokenURI) const {
    return fmt::format(R"({{"type":"service_account","client_email":"logs@p.iam.example","private_key":{},"token_uri":{}}})",
                       json::QuoteString(privatePem), json::QuoteString(tokenURI));
  }
  // Whether `jwt` is RS256-signed by this account's key.
  bool Verify(const std::string& jwt) const {
    auto dot = jwt.rfind('.');
    if (dot == std::string::npos) return false;
    auto sig = urlx::Base64RawURLDecode(jwt.substr(dot + 1));
    if (!sig) return false;
    BIO* b = BIO_new_mem_buf(publicPem.data(), static_cast<int>(publicPem.size()));
    EVP_PKEY* pub = PEM_read_bio_PUBKEY(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, pub) == 1 &&
              EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                               reinterpret_cast<const unsigned char*>(jwt.data()), dot) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pub);
    return ok;
  }
};

struct Chronicle {
  ServiceAccount sa;
  std::unique_ptr<fake::FakeServer> srv = fake::FakeServer::Start();
  std::mutex mu;
  std::vector<std::string> bodies;
  int status = 200;
  Chronicle() {
    srv->Route("POST", "/token", [this](const fake::RecordedRequest& r) {
      auto form = urlx::ParseQuery(r.body);
      if (!form || (*form)["grant_type"] != std::vector<std::string>{"urn:ietf:params:oauth:grant-type:jwt-bearer"})
        return fake::Reply::Json(400, R"({"error":"unsupported_grant_type"})");
      std::string assertion = (*form)["assertion"].at(0);
      auto first = assertion.find('.'), second = assertion.rfind('.');
      auto claims = urlx::Base64RawURLDecode(assertion.substr(first + 1, second - first - 1));
      bool ok = sa.Verify(assertion) && claims &&
                claims->find(std::string(R"("scope":")") + kIngestionScope + "\"") != std::string::npos &&
                claims->find(R"("aud":")" + srv->BaseUrl() + "/token\"") != std::string::npos;
      if (!ok) return fake::Reply::Json(400, R"({"error":"invalid_grant"})");
      return fake::Reply::Json(200, R"({"access_token":"at-1","expires_in":3600,"token_type":"Bearer"})");
    });
    srv->Route("POST", "/v2/unstructuredlogentries:batchCreate", [this](const fake::RecordedRequest& r) {
      if (r.Header("Authorization") != "Bearer at-1") return fake::Reply::Json(401, "no token");
      std::lock_guard lk(mu);
      bodies.push_back(r.body);
      return fake::Reply::Json(status, "{}");
    });
  }
  HookConfig Config() {
    HookConfig c;
    c.ServiceAccountCredsRaw = sa.Json(srv->BaseUrl() + "/token");
    c.CustomerID = "c-1";
    c.LogType = "GATEWAY";
    c.BaseURL = srv->BaseUrl() + "/";
    c.BatchInterval = 60s;
    return c;
  }
  std::vector<std::string> Bodies() {
    std::lock_guard lk(mu);
    return bodies;
  }
};

size_t CountEntries(const std::string& body) {
  auto v = json::ParseAny(body);
  const AnyMap* m = v ? v->As<AnyMap>() : nullptr;
  if (!m || !m->count("entries")) return 0;
  return m->at("entries").As<AnyList>()->size();
}

TEST(Chronicle, BatchesOfAHundredSentWithABearerToken) {
  Chronicle c;
  auto built = NewGoogleChronicleLogger(c.Config());
  ASSERT_TRUE(built) << built.error().Message();
  built->first->Audit("2024-05-03T14:37:00.123456789Z user read <x>");
  for (int i = 1; i < 150; ++i) built->first->Info("entry");
  built->first->Debugf("below the lowest level");
  ASSERT_TRUE(built->second());
  built->first->Info("after close");
  auto bodies = c.Bodies();
  ASSERT_EQ(bodies.size(), 2u);
  std::vector<size_t> sizes{CountEntries(bodies[0]), CountEntries(bodies[1])};
  std::sort(sizes.rbegin(), sizes.rend());
  EXPECT_EQ(sizes, (std::vector<size_t>{100, 50}));
  const std::string& first = CountEntries(bodies[0]) == 100 ? bodies[0] : bodies[1];
  EXPECT_TRUE(first.starts_with(
      R"({"customer_id":"c-1","log_type":"GATEWAY","entries":[{"log_text":"[info] user read \u003cx\u003e","ts_epoch_microseconds":1714747020123456},{"log_text":"[info] INFO: entry","ts_epoch_microseconds":)"))
      << first.substr(0, 300);
}

TEST(Chronicle, JsonMessagesAreCompactedWithoutTheLevel) {
  Chronicle c;
  auto cfg = c.Config();
  cfg.IsJSONFormat = true;
  cfg.MinLogLevel = static_cast<int>(log::Level::Warn);
  auto built = NewGoogleChronicleLogger(cfg);
  ASSERT_TRUE(built);
  built->first->Error("{\n  \"user\": \"a\",\n  \"n\": [1, 2]\n}");
  built->first->Error("not json");
  built->first->Error("");
  built->first->Info("below warn");
  ASSERT_TRUE(built->second());
  auto bodies = c.Bodies();
  ASSERT_EQ(bodies.size(), 1u);
  auto text = [&](size_t i) {
    auto v = json::ParseAny(bodies[0]);
    const auto& e = *v->As<AnyMap>()->at("entries").As<AnyList>()->at(i).As<AnyMap>();
    return *e.at("log_text").As<std::string>();
  };
  ASSERT_EQ(CountEntries(bodies[0]), 3u);
  EXPECT_EQ(text(0), R"({"user":"a","n":[1,2]})");
  EXPECT_EQ(text(1), "[error] not json");
  EXPECT_EQ(text(2), "[error] ");
}

TEST(Chronicle, ConstructionFailsOnAnUnusableKey) {
  HookConfig c;
  c.ServiceAccountCredsRaw = "{not json";
  auto built = NewGoogleChronicleLogger(c);
  ASSERT_FALSE(built);
  EXPECT_TRUE(built.error().Message().starts_with("failed to parse config from JSON key: invalid credentials file: "))
      << built.error().Message();
}

TEST(Chronicle, RefusedBatchesAreLostWithoutStoppingTheWriter) {
  Chronicle c;
  c.status = 500;
  auto built = NewGoogleChronicleLogger(c.Config());
  ASSERT_TRUE(built);
  built->first->Info("refused");
  ASSERT_TRUE(built->second());
  EXPECT_EQ(c.Bodies().size(), 1u);
}

}  // namespace
}  // namespace morvelin::google_chronicle
