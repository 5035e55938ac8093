#include "log_forwarding/sinks/azure_analytics.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <mutex>

#include "core/json.h"
#include "core/urlx.h"
#include "fake/fake_server.h"

namespace morvelin::azure_analytics {
namespace {

using namespace std::chrono_literals;

const std::string kKey = "c2hhcmVkLWtleS1mb3ItdGVzdHM=";  // "shared-key-for-tests"

// A data collector that checks the SharedKey signature of every post with
// its own HMAC and answers `status` to the ones that pass (403 otherwise).
struct Collector {
  std::unique_ptr<fake::FakeServer> srv = fake::FakeServer::Start();
  std::mutex mu;
  std::vector<std::string> bodies;
  int status = 200;
  Collector() {
    srv->Route("POST", "/api/logs", [this](const fake::RecordedRequest& r) {
      std::string date = r.Header("x-ms-date");
      std::string text = "POST\n" + std::to_string(r.body.size()) + "\napplication/json\nx-ms-date:" + date + "\n/api/logs";
      unsigned char mac[32];
      unsigned int len = 0;
      HMAC(EVP_sha256(), "shared-key-for-tests", 20, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
           mac, &len);
      std::string want = "SharedKey ws-1:" + urlx::Base64StdEncode(std::string(reinterpret_cast<char*>(mac), len));
      bool ok = r.Header("Authorization") == want && r.Header("Log-Type") == "MorvelinAudit" &&
                r.Header("Content-Type") == "application/json" && r.Header("time-generated-field") == "time" &&
                r.query.at("api-version") == std::vector<std::string>{"2016-04-01"} && date.ends_with(" GMT");
      if (!ok) return fake::Reply::Json(403, "bad signature");
      std::lock_guard lk(mu);
      if (status == 200) bodies.push_back(r.body);
      return fake::Reply::Json(status, status == 200 ? "" : "accepted");
    });
  }
  Settings settings(std::string enableBatch = "") {
    Settings s;
    s.workspaceID = "ws-1";
    s.workspaceKey = kKey;
    s.enableBatch = std::move(enableBatch);
    s.baseURL = srv->BaseUrl();
    s.batchInterval = 60s;
    return s;
  }
  std::vector<std::string> Bodies() {
    std::lock_guard lk(mu);
    return bodies;
  }
};

TEST(AzureLogAnalytics, SignatureAndDate) {
  EXPECT_EQ(*BuildSignature("ws-1", kKey, 123, "Fri, 03 May 2024 14:37:00 GMT"),
            "SharedKey ws-1:ddOzs0GNFYlaMkZRB/lID9n4hblgw2bB3QJABb9S2Ug=");
  EXPECT_EQ(HttpDate(*ParseRFC3339("2024-05-03T16:37:00+02:00")), "Fri, 03 May 2024 14:37:00 GMT");
  EXPECT_EQ(HttpDate(*ParseRFC3339("2024-12-09T05:06:07Z")), "Mon, 09 Dec 2024 05:06:07 GMT");
}

TEST(AzureLogAnalytics, StartRecordThenOneSignedArrayPerBatch) {
  Collector c;
  auto built = NewAzureLogAnalytics(c.settings());
  ASSERT_TRUE(built) << built.error().Message();
  auto start = c.Bodies();
  ASSERT_EQ(start.size(), 1u);
  EXPECT_NE(start[0].find(R"("level":"info","msg":"Start azure log analytics was set and started","time":")"),
            std::string::npos)
      << start[0];
  EXPECT_TRUE(start[0].starts_with("{") && start[0].ends_with("}\n"));
  built->first->Audit("2024-05-03T14:37:00Z user read <x>");
  built->first->Warnf("slow");
  built->first->Debugf("dropped by the level");
  ASSERT_TRUE(built->second());
  built->first->Errorf("after close");
  auto bodies = c.Bodies();
  ASSERT_EQ(bodies.size(), 2u);
  auto parsed = json::ParseAny(bodies[1]);
  ASSERT_TRUE(parsed);
  ASSERT_NE(parsed->As<AnyList>(), nullptr) << bodies[1];
  EXPECT_EQ(parsed->As<AnyList>()->size(), 2u);
  EXPECT_TRUE(bodies[1].starts_with(
      R"([{"level":"info","msg":"user read \u003cx\u003e","time":"2024-05-03T14:37:00Z"},{"level":"warning","msg":"WARN: slow","time":")"))
      << bodies[1];
}

TEST(AzureLogAnalytics, SingleModePostsEachRecord) {
  Collector c;
  auto built = NewAzureLogAnalytics(c.settings("false"));
  ASSERT_TRUE(built);
  built->first->Audit("2024-05-03T14:37:00Z one");
  built->first->Audit("2024-05-03T14:37:01Z two");
  auto bodies = c.Bodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[1], "{\"level\":\"info\",\"msg\":\"one\",\"time\":\"2024-05-03T14:37:00Z\"}\n");
  EXPECT_EQ(bodies[2], "{\"level\":\"info\",\"msg\":\"two\",\"time\":\"2024-05-03T14:37:01Z\"}\n");
  EXPECT_TRUE(built->second());
}

TEST(AzureLogAnalytics, ConstructionFailures) {
  Collector c;
  struct Case {
    std::string name;
    std::function<void(Settings&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"status other than 200", [&](Settings&) { c.status = 202; },
       "[postAzureRequest]: got error sending log to azure, status=202, respons=accepted"},
      {"key not base64", [&](Settings& s) { s.workspaceKey = "not base64!"; },
       "illegal base64 data at input byte 3"},
      {"wrong key", [&](Settings& s) { s.workspaceKey = urlx::Base64StdEncode("other"); },
       "[postAzureRequest]: got error sending log to azure, status=403, respons=bad signature"},
      {"enable batch", [&](Settings& s) { s.enableBatch = "no"; },
       "[NewHook] failed to parse enable-batch param: strconv.ParseBool: parsing \"no\": invalid syntax"},
      {"unreachable", [&](Settings& s) { s.baseURL = "http://127.0.0.1:1"; },
       "[postAzureRequest]: got error send logs to azure, error="},
  };
  for (const auto& tc : cases) {
    c.status = 200;
    auto s = c.settings();
    tc.change(s);
    auto built = NewAzureLogAnalytics(s);
    ASSERT_FALSE(built) << tc.name;
    EXPECT_TRUE(built.error().Message().starts_with(tc.error)) << tc.name << ": " << built.error().Message();
  }
  EXPECT_TRUE(c.Bodies().empty());
}

}  // namespace
}  // namespace morvelin::azure_analytics
