/*
 * Checks the Redis side of the cache against a running Redis server, partly through the cache's
 * own reads and partly through raw commands on the stored keys. The fixture empties the server and
 * builds a fresh cache before each test, so a test meets only its own entries. A value written
 * under key k is looked up raw as the hash "CachedObject-k", with entries in "Index:..." hashes
 * and, for expiring items, in the sorted set RedisCachedItemsSet. The key and field names are
 * spelled out here, so a change to the stored layout fails these tests even when the cache can
 * still read its own writes.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/json.h"
#include "infra/cache/cache_test_support.h"
#include "infra/cache/foreign_records.h"
#include "infra/cache/rbac_matrix_compression_codec.h"
#include "infra/types/classic_keys.h"
#include "infra/types/reverse_rbac.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/secret_values.h"

namespace morvelin::cache {
namespace {

using namespace testing;

class RedisStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These are fatal assertions: when one fails in SetUp, gtest does not run the test body.
    ASSERT_GT(server().Pid(), 0);
    server().Cli({"FLUSHALL"});
    cache = NewRedisCache();
    ASSERT_TRUE(cache->IsRedisCacheEnabled());
    ASSERT_TRUE(cache->HasRedisConnectivity());
  }
  // Close stops and joins the cache's background threads first, so they are not still running
  // while the environment variables are cleared.
  void TearDown() override {
    cache->Close();
    ClearRedisEnv();
  }
  static redis_testing::RedisServer& server() { return RedisEnv::Get().Server(); }
  std::shared_ptr<TrevanicCache> cache;
};

// One client and a current LastModified are enough to see after a round trip that both the map and
// the time survive.
types::ReverseRBACMatrixOutput sampleMatrix() {
  types::ReverseRBACMatrixOutput m;
  types::ReverseRBACClient c;
  c.AuthMethodId = 12;
  c.AuthMethodName = "/am/one";
  m.Clients["/secrets/a"] = c;
  m.LastModified = Time::Now();
  return m;
}

// Stands in for the SDK's client configuration, which sits above this layer.
struct ClientConfigRecord {
  std::string Address;
  void Reflect(reflect::Fields& f) { f("Address", Address, ""); }
};

// Registration works in both directions: from the name to an empty record, through Casting, and
// from a record's C++ type back to the name. A name already bound to a built-in type is refused
// and keeps its type, and so is a name that is not in the list.
TEST(ObjectTypesTest, OnlyTheReservedNameTakesARecordFromAbove) {
  EXPECT_FALSE(RegisterObjectType<ClientConfigRecord>("STATIC_SECRET"));
  EXPECT_FALSE(RegisterObjectType<ClientConfigRecord>("NoSuchName"));
  EXPECT_EQ(getObjectType(Casting("STATIC_SECRET")), "STATIC_SECRET");
  EXPECT_TRUE(RegisterObjectType<ClientConfigRecord>("SdkClientConfig"));
  EXPECT_TRUE(Casting("SdkClientConfig").As<ClientConfigRecord>());
  EXPECT_EQ(getObjectType(Any::Of(ClientConfigRecord{})), "SdkClientConfig");
  // A generic map keeps its own name.
  EXPECT_EQ(getObjectType(Any::Of(AnyMap{})), "MapStringInterface");
}

TEST_F(RedisStoreTest, EveryObjectTypeIsWrittenAndReadBack) {
  // Registering the same type under the reserved name again must succeed, because the test above
  // may have done so in this process.
  ASSERT_TRUE(RegisterObjectType<ClientConfigRecord>("SdkClientConfig"));
  // The count is fixed on purpose of the check: a name added to or dropped from the list fails
  // here until the number is changed too.
  ASSERT_EQ(objectTypeNames().size(), 28u);
  for (const auto& name : objectTypeNames()) {
    Any value = Casting(name);
    ASSERT_EQ(getObjectType(value), name);
    // These fields are filled because an empty record would read back equal even if its content
    // were lost. Version 7 is checked twice below, in the decoded value and as the hash field
    // object_version.
    if (auto* s = value.As<types::GetSecretValueOutput>()) {
      s->Value = "v";
      s->Version = 7;
    }
    using StringMap = std::map<std::string, std::string>;
    if (auto* m = value.As<StringMap>()) (*m)["a"] = "b";
    if (auto* m = value.As<types::ReverseRBACMatrixOutput>()) *m = sampleMatrix();
    ASSERT_TRUE(cache->SetToRedisOnly("obj-" + name, value, nullptr)) << name;
    auto back = cache->GetObjectFromRedisWithContext(Ctx::Background(), "obj-" + name);
    ASSERT_TRUE(back) << name;
    EXPECT_EQ(getObjectType(*back), name);
    EXPECT_EQ(server().Cli({"HGET", "CachedObject-obj-" + name, "object_type"}), name);
  }
  auto s = cache->GetObjectFromRedisWithContext(Ctx::Background(), "obj-STATIC_SECRET");
  EXPECT_EQ(s->As<types::GetSecretValueOutput>()->Version, 7);
  EXPECT_EQ(s->As<types::GetSecretValueOutput>()->Value, "v");
  EXPECT_EQ(server().Cli({"HGET", "CachedObject-obj-STATIC_SECRET", "object_version"}), "7");
  auto m = cache->GetObjectFromRedisWithContext(Ctx::Background(), "obj-MapStringString");
  using StringMap = std::map<std::string, std::string>;
  ASSERT_TRUE(m->As<StringMap>());
  EXPECT_EQ(m->As<StringMap>()->at("a"), "b");
  auto c = cache->GetObjectFromRedisWithContext(Ctx::Background(), "obj-SdkClientConfig");
  ASSERT_TRUE(c->As<ClientConfigRecord>());
  auto k = cache->GetObjectFromRedisWithContext(Ctx::Background(), "obj-K8SAuthMethod");
  EXPECT_TRUE(k->As<K8SAuth>()->IsTokenReviewFactorySet());
  // An empty HGET answer could also mean an absent field, so HEXISTS shows that the field is
  // written, with an empty value.
  EXPECT_EQ(server().Cli({"HGET", "CachedObject-obj-CLASSIC_KEY", "object_key_type"}), "");
  EXPECT_EQ(server().Cli({"HEXISTS", "CachedObject-obj-CLASSIC_KEY", "object_key_type"}), "1");
}

// The same value under two keys must give the same stored text, so neither the cache key nor
// anything random may enter the encryption. A random nonce would fail the last check.
TEST_F(RedisStoreTest, ValuesLeaveTheProcessEncryptedAndDeterministically) {
  types::GetSecretValueOutput v;
  v.Value = "plain-secret-text";
  ASSERT_TRUE(cache->SetToRedisOnly("k1", Any::Of(v), nullptr));
  ASSERT_TRUE(cache->SetToRedisOnly("k2", Any::Of(v), nullptr));
  std::string dump = server().Cli({"HGETALL", "CachedObject-k1"});
  EXPECT_EQ(dump.find("plain-secret-text"), std::string::npos);
  EXPECT_EQ(server().Cli({"HGET", "CachedObject-k1", "object"}), server().Cli({"HGET", "CachedObject-k2", "object"}));
}

// Covers all 16 writer and reader pairs. The setting is changed between the write and the read, so
// the reader has to recognize the encoding from the payload itself; entries written under another
// setting stay readable.
TEST_F(RedisStoreTest, RbacMatrixThroughEveryCodecIsReadByAnyOther) {
  auto m = sampleMatrix();
  for (const char* writer : {"gzip", "zstd", "brotli", "none"}) {
    setenv("RBAC_MATRIX_COMPRESSION", writer, 1);
    ASSERT_TRUE(cache->SetToRedisOnly(std::string("m-") + writer, Any::Of(m), nullptr));
    for (const char* reader : {"gzip", "zstd", "brotli", "none"}) {
      setenv("RBAC_MATRIX_COMPRESSION", reader, 1);
      auto back = cache->GetObjectFromRedisWithContext(Ctx::Background(), std::string("m-") + writer);
      ASSERT_TRUE(back) << writer << "->" << reader;
      const auto* got = back->As<types::ReverseRBACMatrixOutput>();
      ASSERT_TRUE(got);
      EXPECT_EQ(got->Clients.at("/secrets/a")->AuthMethodName, "/am/one");
      // Compared in whole microseconds, as the stored time may lose finer digits: 5,000,999 ns and
      // 5,000,000 ns both give 5000.
      EXPECT_EQ(got->LastModified.UnixNano() / 1000, m.LastModified.UnixNano() / 1000);
    }
  }
}

TEST_F(RedisStoreTest, CodecNamesEncodingsAndRefusesBadPayloads) {
  auto js = json::Marshal(sampleMatrix());
  ASSERT_TRUE(js);
  // An empty err means that decoding must succeed, "?" means that some error is expected whatever
  // its text, and anything else is the exact message. The encoding is reported for failures as
  // well: a lone 0xFB byte is already named brotli although nothing can be decoded from it, and
  // white space alone counts as empty.
  struct Case {
    std::string payload;
    std::string encoding;
    std::string err;
  } cases[] = {
      {*compressRbacMatrixGzip(*js), "gzip", ""},
      {*compressRbacMatrixZstd(*js), "zstd", ""},
      {*compressRbacMatrixBrotli(*js), "brotli", ""},
      {" \n\t" + *js, "uncompressed", ""},
      {"", "empty", "empty RBAC payload"},
      {" \r\n ", "empty", "empty RBAC payload"},
      {"\x1f", "unknown", "?"},
      {"\xfb", "brotli", "?"},
  };
  for (const auto& tc : cases) {
    auto d = decodeReverseRBACMatrixFromDecryptedPayload(tc.payload);
    EXPECT_EQ(d.encoding, tc.encoding);
    if (tc.err.empty()) {
      EXPECT_FALSE(d.err) << tc.encoding << ": " << d.err->Message();
      EXPECT_TRUE(d.matrix);
    } else {
      ASSERT_TRUE(d.err) << tc.encoding;
      if (tc.err != "?") { EXPECT_EQ(d.err->Message(), tc.err); }
    }
  }
  // Brotli data has no signature of its own, so the writer puts this byte in front for the decoder
  // to recognize.
  auto brotli = compressRbacMatrixBrotli(*js);
  EXPECT_EQ(static_cast<unsigned char>((*brotli)[0]), 0xFB);

  LogCapture logs;
  // A null value stands for an unset variable, which gives gzip without a warning. Other values
  // are trimmed and compared without regard to case, so "  ZSTD " gives zstd, while the unlisted
  // "lz4" falls back to gzip and is logged.
  struct Env {
    const char* value;
    std::string codec;
    bool warned;
  } envs[] = {{nullptr, "gzip", false}, {"  ZSTD ", "zstd", false}, {"lz4", "gzip", true}, {"Brotli", "brotli", false}};
  for (const auto& e : envs) {
    // Without this, the warning from the "lz4" case would still be found in the "Brotli" case,
    // which expects none.
    logs->Clear();
    if (e.value) setenv("RBAC_MATRIX_COMPRESSION", e.value, 1);
    else unsetenv("RBAC_MATRIX_COMPRESSION");
    EXPECT_EQ(rbacMatrixCompressionCodec(), e.codec);
    EXPECT_EQ(logs->Has("WARN: [Proactive Cache RBAC] unknown RBAC_MATRIX_COMPRESSION=\"lz4\", using gzip"), e.warned);
  }
  unsetenv("RBAC_MATRIX_COMPRESSION");
}

// The first write stores a real value, so the second has to delete the object field and not merely
// leave it out. A hash without that field reads as a miss, yet its metadata can still be queried.
TEST_F(RedisStoreTest, LockOnReadWriteLeavesMetadataOnly) {
  types::GetSecretValueOutput v;
  v.Value = "earlier";
  ASSERT_TRUE(cache->SetToRedisOnly("lor", Any::Of(v), nullptr));
  ASSERT_EQ(server().Cli({"HEXISTS", "CachedObject-lor", "object"}), "1");
  CacheOptions o;
  o.Metadata = RedisCacheMetadataInput{.ItemName = "/lor", .LockOnRead = true};
  ASSERT_TRUE(cache->SetWithOptions("lor", Any::Of(v), &o));
  EXPECT_EQ(server().Cli({"HEXISTS", "CachedObject-lor", "object"}), "0");
  EXPECT_FALSE(cache->GetObjectFromRedisWithContext(Ctx::Background(), "lor"));
  auto [meta, found] = cache->Metadata("lor");
  EXPECT_TRUE(found);
  EXPECT_TRUE(meta.LockOnRead);
  EXPECT_EQ(meta.ItemName, "/lor");
  // In process the value is replaced by an empty, marked one.
  auto local = cache->GetFromLocalCache("lor");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->As<types::GetSecretValueOutput>()->Value, "");
  EXPECT_TRUE(local->As<types::GetSecretValueOutput>()->LockOnRead);
}

// An index entry holds the full key of the last writer. Both writes use item ID 55, so the entry
// names "CachedObject-second"; taking "first" must leave it alone, and only taking "second", which
// it names, removes it.
TEST_F(RedisStoreTest, IndexEntriesAreRemovedOnlyByCompareAndDelete) {
  CacheOptions o;
  o.Metadata = RedisCacheMetadataInput{.DisplayId = "d1", .ItemID = "55"};
  ASSERT_TRUE(cache->SetToRedisOnly("first", Any::Of(types::GetSecretValueOutput{}), &o));
  ASSERT_TRUE(cache->SetToRedisOnly("second", Any::Of(types::GetSecretValueOutput{}), &o));
  EXPECT_EQ(server().Cli({"HGET", "Index:itemId", "55"}), "CachedObject-second");
  EXPECT_TRUE(cache->TakeFromRedis(Ctx::Background(), "first"));
  EXPECT_EQ(server().Cli({"HGET", "Index:itemId", "55"}), "CachedObject-second");
  auto [m, found] = cache->GetCacheKeyDetailsByIndex("displayId", "d1");
  EXPECT_TRUE(found);
  EXPECT_EQ(m.ItemID, "55");
  EXPECT_TRUE(cache->TakeFromRedis(Ctx::Background(), "second"));
  EXPECT_EQ(server().Cli({"HEXISTS", "Index:itemId", "55"}), "0");
  EXPECT_FALSE(cache->IsCacheIndexExists("displayId", "d1"));
  LogCapture logs;
  // An index type that is not known counts as not found and leaves a warning, so a misspelled type
  // shows up in the log.
  EXPECT_FALSE(cache->IsCacheIndexExists("other", "d1"));
  EXPECT_TRUE(logs->Has("WARN: IsCacheIndexExists: unknown index type \"other\""));
}

TEST_F(RedisStoreTest, ExactlyOneOfTwoThreadsTakesAKey) {
  for (int round = 0; round < 20; ++round) {
    std::string key = "once-" + std::to_string(round);
    ASSERT_TRUE(cache->SetToRedisOnly(key, Any::Of(std::string("x")), nullptr));
    std::atomic<int> wins{0};
    {
      // Both threads are joined at the end of the inner block, so wins is final when it is read. A
      // read followed by a separate delete could let both succeed; the take has to be decided by
      // Redis in one step.
      std::jthread a([&] { wins += cache->TakeFromRedis(Ctx::Background(), key); });
      std::jthread b([&] { wins += cache->TakeFromRedis(Ctx::Background(), key); });
    }
    EXPECT_EQ(wins.load(), 1) << round;
  }
}

// With 1234 expired entries and batches of 500, the cleanup runs over 500, 500 and 234 entries,
// hence exactly three UNLINK and three ZREM calls.
TEST_F(RedisStoreTest, ExpiredEntriesAreRemovedInBatchesOf500) {
  // Entries already past their expiry: written with a score in the past.
  std::vector<redis_utils::Args> cmds;
  for (int i = 0; i < 1234; ++i) {
    std::string full = "CachedObject-exp" + std::to_string(i);
    cmds.push_back({"HSET", full, "object_type", "", "object_item_id", "id" + std::to_string(i)});
    cmds.push_back({"HSET", "Index:itemId", "id" + std::to_string(i), full});
    cmds.push_back({"ZADD", "RedisCachedItemsSet", std::to_string(1000 + i), full});
  }
  ASSERT_TRUE(cache->RedisClient()->GetClient()->Pipeline(Ctx::Background(), cmds));
  CacheOptions live;
  live.ExpirationDuration = Hours(1);
  ASSERT_TRUE(cache->SetToRedisOnly("live", Any::Of(std::string("v")), &live));
  // Clears the command counters after the preparation, so that the numbers below come from the
  // cleanup.
  server().Cli({"CONFIG", "RESETSTAT"});
  ASSERT_TRUE(cache->deleteExpiredItems());
  std::string stats = server().Cli({"INFO", "commandstats"});
  EXPECT_NE(stats.find("cmdstat_unlink:calls=3,"), std::string::npos) << stats;
  EXPECT_NE(stats.find("cmdstat_zrem:calls=3,"), std::string::npos);
  EXPECT_EQ(server().Cli({"ZCARD", "RedisCachedItemsSet"}), "1");
  // The cleanup also removes the index entries of what it deletes. The live entry has no item ID
  // and adds none, so the hash ends up empty.
  EXPECT_EQ(server().Cli({"HLEN", "Index:itemId"}), "0");
  EXPECT_EQ(server().Cli({"EXISTS", "CachedObject-exp0"}), "0");
  EXPECT_EQ(server().Cli({"EXISTS", "CachedObject-live"}), "1");
}

// With this option Redis itself expires the hash, and the key is not put in the sorted set that
// the cleanup works through. Nothing then removes the index entry, so IsCacheIndexExists still
// says yes, while the lookup of the details finds no hash behind it and reports not found.
TEST_F(RedisStoreTest, DeleteImmediatelyOnExpireLeavesTheIndexEntry) {
  CacheOptions o;
  o.Metadata = RedisCacheMetadataInput{.ItemID = "77"};
  o.ExpirationDuration = Milliseconds(300);  // at least one second in Redis
  o.DeleteImmediatelyOnExpire = true;
  ASSERT_TRUE(cache->SetToRedisOnly("short", Any::Of(std::string("v")), &o));
  // The 300 ms are raised to one second, the smallest step of an expiry in seconds. The sleep of
  // 1300 ms below therefore outlasts it.
  EXPECT_EQ(server().Cli({"TTL", "CachedObject-short"}), "1");
  EXPECT_EQ(server().Cli({"ZCARD", "RedisCachedItemsSet"}), "0");
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_EQ(server().Cli({"EXISTS", "CachedObject-short"}), "0");
  EXPECT_TRUE(cache->IsCacheIndexExists("itemId", "77"));
  EXPECT_FALSE(cache->GetCacheKeyDetailsByIndex("itemId", "77").second);
}

// Each hash breaks at a different step of the read: base64, JSON, version, type. The first two
// give a miss with a warning. Whether the log shows the key depends on the key: this one is masked
// whole, while "badjson" appears as it is.
TEST_F(RedisStoreTest, BadHashesReadAsMissesWithMaskedKeys) {
  LogCapture logs;
  server().Cli({"HSET", "CachedObject-client-t-abc", "object_type", "STATIC_SECRET", "object", "%%%not-base64"});
  EXPECT_FALSE(cache->GetObjectFromRedisWithContext(Ctx::Background(), "client-t-abc"));
  EXPECT_TRUE(logs->Has("WARN: failed to Decrypt object data from redis cache, key: ********, Error: "
                        "failed to decode base64 encrypted value"));
  EXPECT_FALSE(logs->Has("client-t-abc"));

  // Encrypted with the cache's own key, so decryption succeeds and the failure comes from parsing.
  auto enc = cache->encrypt("{not json");
  ASSERT_TRUE(enc);
  server().Cli({"HSET", "CachedObject-badjson", "object_type", "STATIC_SECRET", "object", *enc});
  EXPECT_FALSE(cache->GetObjectFromRedisWithContext(Ctx::Background(), "badjson"));
  EXPECT_TRUE(logs->Has("WARN: failed to Unmarshal object value from redis cache, key: CachedObject-badjson"));

  // An object_version that is not a number does not spoil the entry: the value is returned with
  // Version 0.
  auto good = cache->encrypt(R"({"Value":"v"})");
  server().Cli({"HSET", "CachedObject-x7", "object_type", "STATIC_SECRET", "object", *good, "object_version", "x7"});
  auto v = cache->GetObjectFromRedisWithContext(Ctx::Background(), "x7");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->As<types::GetSecretValueOutput>()->Version, 0);

  // An unlisted type reads back as generic JSON.
  auto generic = cache->encrypt(R"({"a":1})");
  server().Cli({"HSET", "CachedObject-gen", "object_type", "", "object", *generic});
  auto g = cache->GetObjectFromRedisWithContext(Ctx::Background(), "gen");
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->As<AnyMap>());
}

// The key decodes to 20 bytes. Set-up does not reject it, and the cache reports Redis as enabled;
// the error comes with the first write, before anything reaches the server, so no unencrypted
// value is stored in its place.
TEST_F(RedisStoreTest, AValueKeyOfTheWrongLengthWritesNothing) {
  ClearRedisEnv();
  setenv("REDIS_ADDR", server().Address().c_str(), 1);
  setenv("REDIS_PASS", kPass, 1);
  setenv("CACHE_ENCRYPTION_KEY", urlx::Base64StdEncode(std::string(20, 'k')).c_str(), 1);
  auto bad = NewTrevanicCache({});
  bad->SetupRedisCache(Ctx::Background());
  ASSERT_TRUE(bad->IsRedisCacheEnabled());
  auto r = bad->SetToRedisOnly("nokey", Any::Of(std::string("v")), nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("failed to encrypt value, Error: ")) << r.error().Message();
  EXPECT_EQ(server().Cli({"EXISTS", "CachedObject-nokey"}), "0");
  bad->Close();
}

TEST_F(RedisStoreTest, CountersAndStringKeys) {
  EXPECT_EQ(cache->RedisIncrWithExpire("Fence:VALUE:/a", Seconds(30)), (std::pair<int64_t, bool>{1, true}));
  EXPECT_EQ(cache->RedisIncrWithExpire("Fence:VALUE:/a", Milliseconds(10)).first, 2);
  // The second call replaced the remaining 30 seconds, so the expiry is set at each increment and
  // not just at the first. Its 10 ms were raised to one second, and the read below has to come
  // before that runs out.
  EXPECT_EQ(server().Cli({"TTL", "Fence:VALUE:/a"}), "1");
  server().Cli({"SET", "empty", ""});
  // A key that holds an empty string is reported like a key that does not exist.
  EXPECT_FALSE(cache->RedisGetString("empty").second);
  EXPECT_EQ(cache->RedisGetString("Fence:VALUE:/a"), (std::pair<std::string, bool>{"2", true}));
  EXPECT_TRUE(cache->RedisDeleteKey("Fence:VALUE:/a"));
  // Deleting a key that is already gone still counts as success; false is left for failures.
  EXPECT_TRUE(cache->RedisDeleteKey("Fence:VALUE:/a"));
}

TEST_F(RedisStoreTest, StoppedRedisGivesMissesAndErrorsNeverACrash) {
  // A server of its own, because stopping the shared one would break the tests that follow.
  redis_testing::RedisServer own(RedisEnv::Get().Dir(), {.password = kPass});
  ASSERT_TRUE(own.Start());
  auto c = NewRedisCache({}, own.Address());
  ASSERT_TRUE(c->Set("k", Any::Of(std::string("v"))));
  own.Stop();
  // Before the flag falls, calls fail on the connection; after, fast.
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(c->GetObjectFromRedisWithContext(Ctx::Background(), "k"));
    EXPECT_FALSE(c->SetToRedisOnly("k2", Any::Of(std::string("v")), nullptr));
    // The local copy outlives both the failed Redis read and the failed take, and it is there in
    // the second round as well.
    EXPECT_EQ(c->Get("k").value_or(Any()).As<std::string>() != nullptr, true);  // in-process copy
    EXPECT_FALSE(c->TakeFromRedis(Ctx::Background(), "k"));
    // Waits up to 80 times 100 ms, or 8 seconds, for the client to notice the loss, so that the
    // second round runs with the flag down.
    for (int w = 0; w < 80 && c->HasRedisConnectivity(); ++w) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  auto r = c->SetToRedisOnly("k3", Any::Of(std::string("v")), nullptr);
  ASSERT_FALSE(r);
  // This text belongs to the fast refusal and not to a connection error, so it proves that the
  // write never tried the network.
  EXPECT_EQ(r.error().Message(), "redis connectivity is not available");
  EXPECT_FALSE(c->TestConnectivity());
  c->Close();
}

}  // namespace
}  // namespace morvelin::cache
