/*
 * Runs the Chronicle target against a fake server and checks the bodies it received. Each test
 * builds a logger, writes entries, then calls the closer, which sends the batch still held; only
 * after that are the bodies read, so no test waits for the batch interval. The cases cover
 * batching by count and by bytes, JSON compaction, a bad key and a refusing server.
 */
#include "log_forwarding/sinks/chronicle.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <mutex>

#include "core/json.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "log_forwarding/sinks/sinks_testing.h"

namespace morvelin::google_chronicle {
namespace {

using sinks_testing::Chronicle;

using namespace std::chrono_literals;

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
  // The leading timestamp becomes the entry's time, which makes the first encoded entry
  // predictable down to the microsecond.
  built->first->Audit("2024-05-03T14:37:00.123456789Z user read <x>");
  // Starts at 1 because the audit line is the first entry: 1 + 149 = 150, sent as 100 and 50.
  for (int i = 1; i < 150; ++i) built->first->Info("entry");
  built->first->Debugf("below the lowest level");
  ASSERT_TRUE(built->second());
  built->first->Info("after close");
  auto bodies = c.Bodies();
  ASSERT_EQ(bodies.size(), 2u);
  std::vector<size_t> sizes{CountEntries(bodies[0]), CountEntries(bodies[1])};
  // Sorted in descending order, since the two batches may arrive in either order.
  std::sort(sizes.rbegin(), sizes.rend());
  EXPECT_EQ(sizes, (std::vector<size_t>{100, 50}));
  const std::string& first = CountEntries(bodies[0]) == 100 ? bodies[0] : bodies[1];
  EXPECT_TRUE(first.starts_with(
      R"({"customer_id":"c-1","log_type":"GATEWAY","entries":[{"log_text":"[info] user read \u003cx\u003e","ts_epoch_microseconds":1714747020123456},{"log_text":"[info] INFO: entry","ts_epoch_microseconds":)"))
      << first.substr(0, 300);
}

// An entry counts the bytes of its own JSON encoding; a batch is released
// before the entry that would bring it to 1,048,524 bytes or more.
TEST(Chronicle, ABatchClosesBeforeTheEntryThatReachesTheByteCap) {
  const std::string prefix = R"({"customer_id":"c-1","log_type":"GATEWAY","entries":[)";
  // {"log_text":"[info] <text>","ts_epoch_microseconds":1714747020123456}
  auto encoded = [](size_t textSize) { return textSize + 63; };
  auto entry = [](size_t textSize) { return "2024-05-03T14:37:00.123456Z " + std::string(textSize, 'x'); };
  struct Case {
    size_t second;  // text size of the second entry
    std::vector<size_t> batches;
  };
  const size_t first = 524199;  // 524,262 bytes encoded
  // Both sides of the limit: a second text of 524,199 bytes brings the sum to 1,048,524 and splits
  // the batch, while 524,198 gives 1,048,523 and stays in one.
  for (const auto& c : {Case{1048524 - 524262 - 63, {1, 1}}, Case{1048523 - 524262 - 63, {2}}}) {
    Chronicle chr;
    auto built = NewGoogleChronicleLogger(chr.Config());
    ASSERT_TRUE(built);
    built->first->Audit(entry(first));
    built->first->Audit(entry(c.second));
    ASSERT_TRUE(built->second());
    auto bodies = chr.Bodies();
    std::vector<size_t> counts;
    for (const auto& b : bodies) counts.push_back(CountEntries(b));
    EXPECT_EQ(counts, c.batches) << c.second;
    if (bodies.size() == 2) {
      // Each body holds one entry exactly as counted.
      std::vector<size_t> lengths{bodies[0].size() - prefix.size() - 2, bodies[1].size() - prefix.size() - 2};
      std::sort(lengths.begin(), lengths.end());
      EXPECT_EQ(lengths, (std::vector<size_t>{encoded(c.second), encoded(first)}));
      EXPECT_EQ(encoded(first) + encoded(c.second), 1048524u);
    }
  }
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
  // Returns a copy, because the parsed document that owns the string ends with the call. Indexing
  // by position works since all three entries are in one batch, in the order written.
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
  // No server is needed: the key is parsed before anything else is built.
  HookConfig c;
  c.ServiceAccountCredsRaw = "{not json";
  auto built = NewGoogleChronicleLogger(c);
  ASSERT_FALSE(built);
  EXPECT_TRUE(built.error().Message().starts_with("failed to parse config from JSON key: invalid credentials file: "))
      << built.error().Message();
}

TEST(Chronicle, RefusedBatchesAreLostWithoutStoppingTheWriter) {
  Chronicle c;
  c.Status(500);
  auto built = NewGoogleChronicleLogger(c.Config());
  ASSERT_TRUE(built);
  built->first->Info("refused");
  ASSERT_TRUE(built->second());
  // The fake server records the body even when it answers 500, so a count of one also shows that
  // the batch wasn't sent again.
  EXPECT_EQ(c.Bodies().size(), 1u);
}

}  // namespace
}  // namespace morvelin::google_chronicle
