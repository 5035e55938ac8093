/*
 * Runs the Azure target against the fake collector from sinks_testing and judges it by the bodies
 * that arrive there. A test that needs a target takes its settings from a collector of its own, so
 * the start record is the first body wherever construction succeeds. The cases cover the signing
 * helpers, batch and single mode, and construction that must fail.
 */
#include "log_forwarding/sinks/azure_analytics.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <mutex>

#include "core/json.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "log_forwarding/sinks/sinks_testing.h"

namespace morvelin::azure_analytics {
namespace {

using sinks_testing::kAzureKey;
using Collector = sinks_testing::AzureCollector;

using namespace std::chrono_literals;

TEST(AzureLogAnalytics, SignatureAndDate) {
  // Pins the whole authorization value for known input, so a change to the signed text or the key
  // decoding shows here.
  EXPECT_EQ(*BuildSignature("ws-1", kAzureKey, 123, "Fri, 03 May 2024 14:37:00 GMT"),
            "SharedKey ws-1:ddOzs0GNFYlaMkZRB/lID9n4hblgw2bB3QJABb9S2Ug=");
  // An offset is turned into GMT first: 16:37 at +02:00 gives 14:37.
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
  // Closing releases the two held entries, so the test need not wait for the interval.
  ASSERT_TRUE(built->second());
  built->first->Errorf("after close");
  auto bodies = c.Bodies();
  ASSERT_EQ(bodies.size(), 2u);
  auto parsed = json::ParseAny(bodies[1]);
  ASSERT_TRUE(parsed);
  ASSERT_NE(parsed->As<AnyList>(), nullptr) << bodies[1];
  EXPECT_EQ(parsed->As<AnyList>()->size(), 2u);
  // The time that leads the audit text becomes the record's time; the warning carries none, so the
  // expected text stops before its value.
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
  // Read before the closer runs: each record must have been posted by the time its Audit call
  // returned.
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
  // The first case changes the collector, the others the settings. Byte 3 of "not base64!" is the
  // space, the first character outside the Base64 alphabet.
  const std::vector<Case> cases = {
      {"status other than 200", [&](Settings&) { c.Status(202); },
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
    // Undoes the 202 that the first case leaves on the shared collector.
    c.Status(200);
    auto s = c.settings();
    tc.change(s);
    auto built = NewAzureLogAnalytics(s);
    ASSERT_FALSE(built) << tc.name;
    EXPECT_TRUE(built.error().Message().starts_with(tc.error)) << tc.name << ": " << built.error().Message();
  }
  // No failed construction left a body behind, not even the one answered 202.
  EXPECT_TRUE(c.Bodies().empty());
}

}  // namespace
}  // namespace morvelin::azure_analytics
