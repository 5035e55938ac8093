#include "infra/redis_utils/redis_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/testing/refused_syscalls.h"
#include "infra/log/testing.h"
#include "infra/redis_utils/siphash.h"
#include "infra/redis_utils/testing/redis_server.h"
#include "infra/redis_utils/testing/scan_server.h"

namespace morvelin::redis_utils {
namespace {

using redis_testing::RedisServer;

const char* kPass = "test-pass";

std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class RedisClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = redis_testing::TempDir();
    primary = new RedisServer(dir, {.password = kPass});
    other = new RedisServer(dir, {.password = kPass});
    ASSERT_TRUE(primary->Start());
    ASSERT_TRUE(other->Start());
  }
  static void TearDownTestSuite() {
    delete primary;
    delete other;
    redis_testing::RemoveAll(dir);
  }
  void SetUp() override {
    primary->Cli({"FLUSHALL"});
    other->Cli({"FLUSHALL"});
  }
  static std::shared_ptr<RedisClient> client(std::vector<Option> opts = {}) {
    return CreateNewRedisClient(primary->Address(), kPass, std::nullopt, std::move(opts));
  }
  static std::string dir;
  static RedisServer* primary;
  // A second, independent server standing in as the replica endpoint, so a
  // read shows which connection served it.
  static RedisServer* other;
};
std::string RedisClientTest::dir;
RedisServer* RedisClientTest::primary;
RedisServer* RedisClientTest::other;

Ctx bg() { return Ctx::Background(); }

TEST_F(RedisClientTest, ReadsFollowTheRoundRobinBetweenPrimaryAndReplica) {
  primary->Cli({"SET", "k", "P"});
  other->Cli({"SET", "k", "R"});
  struct Case {
    bool readFromMaster;
    int64_t count;
    std::string want;
  } cases[] = {
      {true, 2, "PRRPRRPRR"},
      {true, 0, "PPPP"},
      {true, -1, "PPPP"},
      {false, 2, "RRRR"},
  };
  for (const auto& tc : cases) {
    auto conf = std::make_shared<ReadReplicaConf>(
        ReadReplicaConf{.ReadFromMaster = tc.readFromMaster, .Endpoint = other->Address(), .ReplicaNodesCount = tc.count});
    auto c = client({WithReadReplica(conf)});
    std::string got;
    for (size_t i = 0; i < tc.want.size(); ++i) {
      auto v = c->Get("k");
      ASSERT_TRUE(v) << v.error().Message();
      got += *v;
    }
    EXPECT_EQ(got, tc.want) << tc.readFromMaster << " " << tc.count;
  }
}

TEST_F(RedisClientTest, MasterFallbackOnlyOnMissingKeyAndOnlyWithReplica) {
  primary->Cli({"SET", "only-primary", "v"});
  other->Cli({"SET", "both", "replica"});
  primary->Cli({"SET", "both", "primary"});
  auto conf = std::make_shared<ReadReplicaConf>(ReadReplicaConf{.Endpoint = other->Address()});
  auto withReplica = client({WithReadReplica(conf)});
  EXPECT_EQ(withReplica->GetWithMasterFallbackContext(bg(), "only-primary").value_or("?"), "v");
  EXPECT_EQ(withReplica->GetWithMasterFallbackContext(bg(), "both").value_or("?"), "replica");
  auto missing = withReplica->GetWithMasterFallbackContext(bg(), "nowhere");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsKeyNotExist(missing.error()));

  auto alone = client();
  auto r = alone->GetWithMasterFallbackContext(bg(), "absent");
  ASSERT_FALSE(r);
  EXPECT_TRUE(IsKeyNotExist(r.error()));
  EXPECT_EQ(r.error().Message(), "key absent does not exist");
}

TEST_F(RedisClientTest, RotationCreatesReplacesAndRejects) {
  auto c = client();
  auto rotate = [&](const std::string& tomb, const std::string& expected, const std::string& next, Duration ttl) {
    return c->AtomicRotateWithTombstoneContext(bg(), "rot", tomb, expected, "dead", next, ttl);
  };
  EXPECT_EQ(rotate("tomb1", "", "v1", Seconds(60)).value_or(RotationOutcome(9)), RotationCreated);
  EXPECT_EQ(primary->Cli({"GET", "tomb1"}), "dead");
  EXPECT_EQ(rotate("tomb2", "v1", "v2", Seconds(60)).value_or(RotationOutcome(9)), RotationReplaced);
  EXPECT_EQ(rotate("tomb3", "other", "v3", Seconds(60)).value_or(RotationOutcome(9)), RotationRejected);
  EXPECT_EQ(rotate("tomb2", "v2", "v3", Seconds(60)).value_or(RotationOutcome(9)), RotationRejected);
  EXPECT_EQ(primary->Cli({"GET", "rot"}), "v2");
  EXPECT_EQ(primary->Cli({"EXISTS", "tomb3"}), "0");
  int pttl = std::stoi(primary->Cli({"PTTL", "rot"}));
  EXPECT_GT(pttl, 50000);
  EXPECT_TRUE(Committed(RotationCreated));
  EXPECT_FALSE(Committed(RotationRejected));

  // Below one millisecond the server is still asked for 1 ms (0 would be refused).
  EXPECT_EQ(c->AtomicRotateWithTombstoneContext(bg(), "short", "short-t", "", "x", "y", Nanoseconds(300))
                .value_or(RotationOutcome(9)),
            RotationCreated);

  // A zero time to live fails before any server is contacted.
  auto dead = CreateNewRedisClient("127.0.0.1:" + std::to_string(redis_testing::FreePort()), kPass, std::nullopt, {});
  auto z = dead->AtomicRotateWithTombstoneContext(bg(), "rot", "t", "", "d", "n", Duration(0));
  ASSERT_FALSE(z);
  EXPECT_EQ(z.error().Message(), "ttl must be positive");
}

TEST_F(RedisClientTest, RotationFallsBackToTheSourceWhenTheServerLostTheScript) {
  auto c = client();
  primary->Cli({"SCRIPT", "FLUSH"});
  EXPECT_EQ(c->AtomicRotateWithTombstoneContext(bg(), "r2", "t2", "", "d", "n", Seconds(5)).value_or(RotationOutcome(9)),
            RotationCreated);
  primary->Cli({"SCRIPT", "FLUSH"});
  EXPECT_EQ(c->AtomicRotateWithTombstoneContext(bg(), "r3", "t3", "", "d", "n", Seconds(5)).value_or(RotationOutcome(9)),
            RotationCreated);
}

TEST_F(RedisClientTest, FourthRateLimitCallInTheWindowIsRefused) {
  auto c = client();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(c->RateLimit(bg(), "rl", 3, Seconds(60))) << i;
  auto r = c->RateLimit(bg(), "rl", 3, Seconds(60));
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrRateLimitReached()));
  EXPECT_EQ(r.error().Message(), "rate limit reached");
  EXPECT_EQ(primary->Cli({"TTL", "rl"}), "60");
}

TEST_F(RedisClientTest, LockIsObtainedOnceRefreshedAndReleasedByItsHolderOnly) {
  auto c = client();
  auto lock = c->GetLock(bg(), "lk", "-UUID-a", Seconds(30));
  ASSERT_TRUE(lock && *lock);
  EXPECT_TRUE((*lock)->Value().ends_with("-UUID-a"));
  EXPECT_EQ(primary->Cli({"GET", "lk"}), (*lock)->Value());

  auto second = c->GetLock(bg(), "lk", "-UUID-b", Seconds(30));
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(*second, nullptr);

  EXPECT_TRUE((*lock)->Refresh(bg(), Seconds(90)));
  EXPECT_GT(std::stoi(primary->Cli({"TTL", "lk"})), 60);

  primary->Cli({"SET", "lk", "someone-else"});
  auto refreshed = (*lock)->Refresh(bg(), Seconds(90));
  ASSERT_FALSE(refreshed);
  EXPECT_FALSE((*lock)->Release(bg()));
  EXPECT_EQ(primary->Cli({"GET", "lk"}), "someone-else");

  primary->Cli({"DEL", "lk"});
  auto third = c->GetLock(bg(), "lk", "-UUID-c", Seconds(30));
  ASSERT_TRUE(third && *third);
  EXPECT_TRUE((*third)->Release(bg()));
  EXPECT_EQ(primary->Cli({"EXISTS", "lk"}), "0");
}

TEST_F(RedisClientTest, ScanFetchesWholeHashesAndChosenFields) {
  auto c = client();
  for (int i = 0; i < 620; ++i) {
    ASSERT_TRUE(c->HSet("CachedObject-k" + std::to_string(i), Duration(0), {"object_type", "T", "n", std::to_string(i)}));
  }
  ASSERT_TRUE(c->HSet("Other-x", Duration(0), {"a", "b"}));
  auto all = c->HGetKeysValues("CachedObject-", 0);
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(all->size(), 620u);
  EXPECT_EQ(all->Fields("CachedObject-k7"), (FieldMap{{"object_type", "T"}, {"n", "7"}}));

  auto everything = c->HGetKeysValues("", 100);
  ASSERT_TRUE(everything);
  EXPECT_EQ(everything->size(), 621u);

  auto skipping = c->HGetKeysValuesSkipping(bg(), "CachedObject-k1", 0,
                                            [](const std::string& k) { return k.starts_with("CachedObject-k10"); });
  ASSERT_TRUE(skipping);
  EXPECT_FALSE(skipping->contains("CachedObject-k10"));
  EXPECT_TRUE(skipping->contains("CachedObject-k11"));

  auto fields = c->HGetKeysFieldsWithContext(bg(), "CachedObject-k5", {"n", "missing"}, 0);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->Fields("CachedObject-k5"), (FieldMap{{"n", "5"}}));

  auto dead = CreateNewRedisClient("127.0.0.1:" + std::to_string(redis_testing::FreePort()), kPass, std::nullopt, {});
  auto none = dead->HGetKeysFieldsWithContext(bg(), "x", {}, 0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "fields are required");
}

// The rounds a keyspace can need: four times keys / batch + 1, and 100
// more; a batch below 1 counts as 500; no keyspace counts as more than
// 2^32 keys, however large the number given, and none as less than 0.
TEST(RedisScan, TheRoundsAKeyspaceCanNeedStopAtTheLargestKeyspace) {
  struct Case {
    int64_t keys;
    int batch;
    size_t rounds;
  } cases[] = {
      {1000, 500, 4 * 3 + 100},
      {0, 500, 4 * 1 + 100},
      {-7, 500, 4 * 1 + 100},
      {1000, 0, 4 * 3 + 100},
      {1000, -3, 4 * 3 + 100},
      {5000000, 500, 4 * 10001 + 100},
      {int64_t{1} << 32, 500, 4 * (4294967296 / 500 + 1) + 100},
      {int64_t{1} << 40, 500, 4 * (4294967296 / 500 + 1) + 100},
      {INT64_MAX, 1, 4 * (size_t{4294967296} + 1) + 100},
      {INT64_MAX, INT32_MAX, 4 * 3 + 100},
  };
  for (const auto& k : cases) EXPECT_EQ(ScanRoundsFor(k.keys, k.batch), k.rounds) << k.keys << " at " << k.batch;
}

// A server whose cursor never comes back to "0": the scan stops once it has
// taken more rounds than the keyspace the server names can need, never
// more than the largest keyspace (2^32 keys) can need whatever DBSIZE says
// or when DBSIZE gives no size (the message then says why), and sooner when
// the caller's context ends, also one a call scope gives a listing that
// takes no context. A batch of 2^30 keeps the ceiling's rounds few: 2^32
// keys need 5 such rounds, 4 * 5 + 100 = 120 with the bound's room.
TEST(RedisScan, AScanWhoseCursorNeverEndsStopsAtItsKeyspacesNeedOrTheCallersContext) {
  const int huge = 1 << 30;
  struct Case {
    int64_t dbsize;
    std::string dbsizeError;
    int batch;
    std::string message;
    int scans;
  } cases[] = {
      {1000, "", 500, "redis scan: the listing did not end after 112 rounds, more than 1000 keys need at 500 a round",
       112},
      {int64_t{1} << 40, "", huge,
       "redis scan: the listing did not end after 120 rounds, more than 4294967296 keys need at 1073741824 a round",
       120},
      {INT64_MAX, "", huge,
       "redis scan: the listing did not end after 120 rounds, more than 4294967296 keys need at 1073741824 a round",
       120},
      {-1, "", huge,
       "redis scan: the listing did not end after 120 rounds, more than 4294967296 keys need at 1073741824 a round "
       "(DBSIZE gave no size: ERR unknown command)",
       120},
      {-1, "NOPERM this user has no permissions to run the 'dbsize' command", huge,
       "redis scan: the listing did not end after 120 rounds, more than 4294967296 keys need at 1073741824 a round "
       "(DBSIZE gave no size: NOPERM this user has no permissions to run the 'dbsize' command)",
       120},
  };
  for (const auto& k : cases) {
    redis_testing::ScanServer srv({.dbsize = k.dbsize, .dbsizeError = k.dbsizeError, .namesPerRound = 1});
    auto c = CreateNewRedisClient(srv.Address(), kPass, std::nullopt, {});
    auto endless = c->HGetKeysValues("CachedObject-", k.batch);
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error().Message(), k.message);
    EXPECT_EQ(srv.Scans(), k.scans);
    c->Close();
  }

  redis_testing::ScanServer srv({.dbsize = int64_t{1} << 40});
  auto c = CreateNewRedisClient(srv.Address(), kPass, std::nullopt, {});
  std::stop_source stop;
  stop.request_stop();
  auto stopped =
      c->HGetKeysValuesWithContext(Ctx::Background().WithStop(stop.get_token()), "CachedObject-", 500);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().Message(), "context canceled");

  const auto start = std::chrono::steady_clock::now();
  http_ex::ThreadCallScope scope(Ctx::Background().WithTimeout(Milliseconds(50)));
  auto timed = c->HGetKeysValues("CachedObject-", 500);
  ASSERT_FALSE(timed);
  EXPECT_TRUE(timed.error().Is(http_ex::ErrDeadlineExceeded())) << timed.error().Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_LT(srv.Scans(), 10000);
  c->Close();
}

// A keyspace of six million keys scanned 500 slots a round takes some
// 12,000 rounds, each finding one key that matches: the scan follows the
// cursor to its "0", past the page bound of paged listings, and holds
// every key.
TEST(RedisScan, TwelveThousandRoundsOfOneKeyEachEndWhenTheCursorComesBackToZero) {
  redis_testing::ScanServer srv({.dbsize = 6000000, .rounds = 12000, .namesPerRound = 1, .valueBytes = 8});
  auto c = CreateNewRedisClient(srv.Address(), kPass, std::nullopt, {});
  auto all = c->HGetKeysValues("CachedObject-", 500);
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(all->size(), 12000u);
  EXPECT_EQ(all->Fields("CachedObject-k11999"), (FieldMap{{"v", "xxxxxxxx"}}));
  EXPECT_EQ(srv.Scans(), 12001);
  c->Close();
}

// The same against a real server: 12,000 keys one slot a round.
TEST_F(RedisClientTest, AScanOfMoreRoundsThanThePageBoundEndsWithTheServersCursor) {
  primary->Cli({"EVAL", "for i = 1, 12000 do redis.call('HSET', 'CachedObject-k' .. i, 'n', i) end", "0"});
  ASSERT_EQ(primary->Cli({"DBSIZE"}), "12000");
  auto c = client();
  auto all = c->HGetKeysValues("CachedObject-", 1);
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(all->size(), 12000u);
  EXPECT_EQ(all->Fields("CachedObject-k12000"), (FieldMap{{"n", "12000"}}));
}

// A server handing out 500 new keys a round, each a hash of 16 KiB: the
// scan stops once what it holds reaches its bound in bytes, within an
// address space of 2 GiB (left to run, it would take all the memory there
// is). Not built in the sanitizers' trees: their programs map terabytes of
// shadow memory, and no address-space limit leaves them room to run.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(RedisScan, NewKeysWithLargeValuesStopAtTheBoundOfWhatTheScanHolds) {
  redis_testing::ScanServer srv({.dbsize = int64_t{1} << 40, .namesPerRound = 500, .valueBytes = 16384});
  auto c = CreateNewRedisClient(srv.Address(), kPass, std::nullopt, {});
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = rlim_t{2} << 30;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
  auto r = c->HGetKeysValues("CachedObject-", 500);
  setrlimit(RLIMIT_AS, &before);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "redis scan: the listing did not end after 1073741824 bytes");
  // 1 GiB of 16 KiB hashes is some 65,000 keys: 130 rounds of 500.
  EXPECT_GE(srv.Scans(), 120);
  EXPECT_LE(srv.Scans(), 140);
  c->Close();
}
#endif

// A user whose ACL refuses DBSIZE (NOPERM) still lists a keyspace that
// takes more rounds than the page bound of paged listings: 12,000 keys one
// slot a round.
TEST_F(RedisClientTest, AUserRefusedDbsizeListsTheKeyspaceInFull) {
  primary->Cli({"EVAL", "for i = 1, 12000 do redis.call('HSET', 'CachedObject-k' .. i, 'n', i) end", "0"});
  primary->Cli({"ACL", "SETUSER", "default", "-dbsize"});
  struct Restore {
    ~Restore() { primary->Cli({"ACL", "SETUSER", "default", "+dbsize"}); }
  } restore;
  ASSERT_NE(primary->Cli({"DBSIZE"}).find("NOPERM"), std::string::npos);
  auto c = client();
  auto all = c->HGetKeysValues("CachedObject-", 1);
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(all->size(), 12000u);
  EXPECT_EQ(all->Fields("CachedObject-k1"), (FieldMap{{"n", "1"}}));
  EXPECT_EQ(all->Fields("CachedObject-k12000"), (FieldMap{{"n", "12000"}}));
}

// The result of a scan: a key handed out twice keeps its first place and
// takes the later fields; keys and values are bytes of any kind and size;
// a small hash is held in a few dozen bytes.
TEST(KeyFieldMap, HoldsEachHashOnceInItsOrderAndFindsItByKey) {
  KeyFieldMap m;
  m.Put("a", {{"f", "1"}});
  m.Put(std::string_view("b\0\r\n", 4), {});
  const std::string big(300000, 'v');
  m.Put("c", {{"big", big}, {"", ""}});
  m.Put("a", {{"f", "2"}, {"g", ""}});
  ASSERT_EQ(m.size(), 3u);
  std::vector<std::pair<std::string, FieldMap>> seen;
  for (const auto& [key, fields] : m) seen.emplace_back(std::string(key), fields);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, FieldMap>>{{"a", {{"f", "2"}, {"g", ""}}},
                                                                  {std::string("b\0\r\n", 4), {}},
                                                                  {"c", {{"", ""}, {"big", big}}}}));
  EXPECT_TRUE(m.contains(std::string_view("b\0\r\n", 4)));
  EXPECT_FALSE(m.contains("b"));
  EXPECT_EQ(m.Fields("missing"), FieldMap{});

  KeyFieldMap many;
  for (int i = 0; i < 200000; ++i) {
    const std::string n = std::to_string(i);
    many.Put("CachedObject-" + n, {{"n", n}});
  }
  ASSERT_EQ(many.size(), 200000u);
  for (int i = 0; i < 200000; i += 997) {
    EXPECT_EQ(many.Fields("CachedObject-" + std::to_string(i)), (FieldMap{{"n", std::to_string(i)}}));
  }
  // Blocks of 1 MiB, eight bytes a key for its place, at most four slots
  // of four bytes a key: 80 bytes a key is room for all.
  EXPECT_LT(many.HeldBytes(), size_t{200000} * 80);
  EXPECT_GT(many.HeldBytes(), size_t{200000} * 30);
}

// Names chosen so that the standard library's fixed hash gives them all the
// same low twelve bits (one slot of a table of 4,096, where 1,500 keys are
// held): a table over that hash would hold them in one run of 1,500 slots,
// each Put walking it. Under the table's own keyed hash they spread as any
// names do, and each is found.
TEST(KeyFieldMap, NamesThatCollideUnderAFixedHashDoNotShareOneRunOfSlots) {
  std::vector<std::string> names;
  for (uint64_t i = 0; names.size() < 1500; ++i) {
    std::string n = "CachedObject-" + std::to_string(i);
    if ((std::hash<std::string_view>{}(n) & 4095) == 0) names.push_back(std::move(n));
  }
  KeyFieldMap m;
  for (const auto& n : names) m.Put(n, {{"n", n}});
  ASSERT_EQ(m.size(), 1500u);
  for (const auto& n : names) EXPECT_EQ(m.Fields(n), (FieldMap{{"n", n}})) << n;
  // At a load of 37%, the longest run a random hash gives is some ten
  // slots; a hundred is far beyond chance.
  EXPECT_LT(m.LongestProbe(), 100u);
  EXPECT_GE(m.LongestProbe(), 1u);
}

// The hash's output as the published vectors give it, byte by byte (the
// hash's 64-bit result written little-endian), under the key 00 01 .. 0f,
// of the messages 00, 00 01, .. 00 01 .. 3e (the n-th message is the bytes
// 0 to n-1): SipHash-2-4's is the reference table of 64 published with the
// algorithm (its sixteenth row is the worked example of the algorithm's
// paper); SipHash-1-3's, which the scan table uses, is the first row of the
// table of 1-3 results published for the same key and messages. The round
// counts are parameters of one code: 2-4 holds its rounds, padding, length
// byte and finish, 1-3 the counts the table runs with.
TEST(SipHash, GivesThePublishedVectors) {
  const uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  const auto bytes = [](uint64_t h) {
    std::array<uint8_t, 8> out{};
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(h >> (8 * i));
    return out;
  };
  std::string message;
  for (int n = 0; n < 64; ++n) message += static_cast<char>(n);
  const std::array<std::array<uint8_t, 8>, 64> sip24 = {{
      {0x31, 0x0e, 0x0e, 0xdd, 0x47, 0xdb, 0x6f, 0x72}, {0xfd, 0x67, 0xdc, 0x93, 0xc5, 0x39, 0xf8, 0x74},
      {0x5a, 0x4f, 0xa9, 0xd9, 0x09, 0x80, 0x6c, 0x0d}, {0x2d, 0x7e, 0xfb, 0xd7, 0x96, 0x66, 0x67, 0x85},
      {0xb7, 0x87, 0x71, 0x27, 0xe0, 0x94, 0x27, 0xcf}, {0x8d, 0xa6, 0x99, 0xcd, 0x64, 0x55, 0x76, 0x18},
      {0xce, 0xe3, 0xfe, 0x58, 0x6e, 0x46, 0xc9, 0xcb}, {0x37, 0xd1, 0x01, 0x8b, 0xf5, 0x00, 0x02, 0xab},
      {0x62, 0x24, 0x93, 0x9a, 0x79, 0xf5, 0xf5, 0x93}, {0xb0, 0xe4, 0xa9, 0x0b, 0xdf, 0x82, 0x00, 0x9e},
      {0xf3, 0xb9, 0xdd, 0x94, 0xc5, 0xbb, 0x5d, 0x7a}, {0xa7, 0xad, 0x6b, 0x22, 0x46, 0x2f, 0xb3, 0xf4},
      {0xfb, 0xe5, 0x0e, 0x86, 0xbc, 0x8f, 0x1e, 0x75}, {0x90, 0x3d, 0x84, 0xc0, 0x27, 0x56, 0xea, 0x14},
      {0xee, 0xf2, 0x7a, 0x8e, 0x90, 0xca, 0x23, 0xf7}, {0xe5, 0x45, 0xbe, 0x49, 0x61, 0xca, 0x29, 0xa1},
      {0xdb, 0x9b, 0xc2, 0x57, 0x7f, 0xcc, 0x2a, 0x3f}, {0x94, 0x47, 0xbe, 0x2c, 0xf5, 0xe9, 0x9a, 0x69},
      {0x9c, 0xd3, 0x8d, 0x96, 0xf0, 0xb3, 0xc1, 0x4b}, {0xbd, 0x61, 0x79, 0xa7, 0x1d, 0xc9, 0x6d, 0xbb},
      {0x98, 0xee, 0xa2, 0x1a, 0xf2, 0x5c, 0xd6, 0xbe}, {0xc7, 0x67, 0x3b, 0x2e, 0xb0, 0xcb, 0xf2, 0xd0},
      {0x88, 0x3e, 0xa3, 0xe3, 0x95, 0x67, 0x53, 0x93}, {0xc8, 0xce, 0x5c, 0xcd, 0x8c, 0x03, 0x0c, 0xa8},
      {0x94, 0xaf, 0x49, 0xf6, 0xc6, 0x50, 0xad, 0xb8}, {0xea, 0xb8, 0x85, 0x8a, 0xde, 0x92, 0xe1, 0xbc},
      {0xf3, 0x15, 0xbb, 0x5b, 0xb8, 0x35, 0xd8, 0x17}, {0xad, 0xcf, 0x6b, 0x07, 0x63, 0x61, 0x2e, 0x2f},
      {0xa5, 0xc9, 0x1d, 0xa7, 0xac, 0xaa, 0x4d, 0xde}, {0x71, 0x65, 0x95, 0x87, 0x66, 0x50, 0xa2, 0xa6},
      {0x28, 0xef, 0x49, 0x5c, 0x53, 0xa3, 0x87, 0xad}, {0x42, 0xc3, 0x41, 0xd8, 0xfa, 0x92, 0xd8, 0x32},
      {0xce, 0x7c, 0xf2, 0x72, 0x2f, 0x51, 0x27, 0x71}, {0xe3, 0x78, 0x59, 0xf9, 0x46, 0x23, 0xf3, 0xa7},
      {0x38, 0x12, 0x05, 0xbb, 0x1a, 0xb0, 0xe0, 0x12}, {0xae, 0x97, 0xa1, 0x0f, 0xd4, 0x34, 0xe0, 0x15},
      {0xb4, 0xa3, 0x15, 0x08, 0xbe, 0xff, 0x4d, 0x31}, {0x81, 0x39, 0x62, 0x29, 0xf0, 0x90, 0x79, 0x02},
      {0x4d, 0x0c, 0xf4, 0x9e, 0xe5, 0xd4, 0xdc, 0xca}, {0x5c, 0x73, 0x33, 0x6a, 0x76, 0xd8, 0xbf, 0x9a},
      {0xd0, 0xa7, 0x04, 0x53, 0x6b, 0xa9, 0x3e, 0x0e}, {0x92, 0x59, 0x58, 0xfc, 0xd6, 0x42, 0x0c, 0xad},
      {0xa9, 0x15, 0xc2, 0x9b, 0xc8, 0x06, 0x73, 0x18}, {0x95, 0x2b, 0x79, 0xf3, 0xbc, 0x0a, 0xa6, 0xd4},
      {0xf2, 0x1d, 0xf2, 0xe4, 0x1d, 0x45, 0x35, 0xf9}, {0x87, 0x57, 0x75, 0x19, 0x04, 0x8f, 0x53, 0xa9},
      {0x10, 0xa5, 0x6c, 0xf5, 0xdf, 0xcd, 0x9a, 0xdb}, {0xeb, 0x75, 0x09, 0x5c, 0xcd, 0x98, 0x6c, 0xd0},
      {0x51, 0xa9, 0xcb, 0x9e, 0xcb, 0xa3, 0x12, 0xe6}, {0x96, 0xaf, 0xad, 0xfc, 0x2c, 0xe6, 0x66, 0xc7},
      {0x72, 0xfe, 0x52, 0x97, 0x5a, 0x43, 0x64, 0xee}, {0x5a, 0x16, 0x45, 0xb2, 0x76, 0xd5, 0x92, 0xa1},
      {0xb2, 0x74, 0xcb, 0x8e, 0xbf, 0x87, 0x87, 0x0a}, {0x6f, 0x9b, 0xb4, 0x20, 0x3d, 0xe7, 0xb3, 0x81},
      {0xea, 0xec, 0xb2, 0xa3, 0x0b, 0x22, 0xa8, 0x7f}, {0x99, 0x24, 0xa4, 0x3c, 0xc1, 0x31, 0x57, 0x24},
      {0xbd, 0x83, 0x8d, 0x3a, 0xaf, 0xbf, 0x8d, 0xb7}, {0x0b, 0x1a, 0x2a, 0x32, 0x65, 0xd5, 0x1a, 0xea},
      {0x13, 0x50, 0x79, 0xa3, 0x23, 0x1c, 0xe6, 0x60}, {0x93, 0x2b, 0x28, 0x46, 0xe4, 0xd7, 0x06, 0x66},
      {0xe1, 0x91, 0x5f, 0x5c, 0xb1, 0xec, 0xa4, 0x6c}, {0xf3, 0x25, 0x96, 0x5c, 0xa1, 0x6d, 0x62, 0x9f},
      {0x57, 0x5f, 0xf2, 0x8e, 0x60, 0x38, 0x1b, 0xe5}, {0x72, 0x45, 0x06, 0xeb, 0x4c, 0x32, 0x8a, 0x95},
  }};
  for (size_t n = 0; n < sip24.size(); ++n)
    EXPECT_EQ(bytes(SipHash<2, 4>(k0, k1, std::string_view(message).substr(0, n))), sip24[n]) << n << " bytes";
  EXPECT_EQ((SipHash<2, 4>(k0, k1, std::string_view(message).substr(0, 15))), 0xa129ca6149be45e5ULL);
  const std::array<uint8_t, 8> sip13Empty = {0xdc, 0xc4, 0x0f, 0x05, 0x58, 0x01, 0xac, 0xab};
  EXPECT_EQ(bytes(SipHash<1, 3>(k0, k1, "")), sip13Empty);
}

// Where the kernel's random source cannot be read, the table's key is made
// of the clock and the process's addresses: the log says so once, however
// many tables are filled, and every key is found as before. (A process of
// its own: the key is made once a process.)
TEST(KeyFieldMap, WithoutTheKernelsRandomSourceTheKeysFallbackIsSaidOnce) {
  const std::string got = test_env::InFreshChild(
      [] {
        log::testing::ScopedRecordingLogger rec;
        KeyFieldMap a, b;
        for (int i = 0; i < 3000; ++i) a.Put("CachedObject-" + std::to_string(i), {{"n", std::to_string(i)}});
        b.Put("x", {});
        std::string out;
        for (const auto& l : rec.logger->Lines()) out += l + "\n";
        bool found = b.contains("x");
        for (int i = 0; i < 3000; ++i)
          found = found && a.Fields("CachedObject-" + std::to_string(i)) == FieldMap{{"n", std::to_string(i)}};
        return out + (found ? "every key found" : "a key lost");
      },
      {{SYS_getrandom, ENOSYS}});
  EXPECT_EQ(
      got,
      "WARN: the kernel's random source cannot be read (Function not implemented): the key of the scanned "
      "keys' hash table is made from the clock and the process's addresses\n"
      "every key found");
}

// The test server reads each bulk string by its length: bytes that look
// like a line end inside one are its bytes; a length that does not match,
// or a header it does not expect, is answered with a protocol error and
// the connection is closed.
TEST(RedisScanServer, ReadsEachBulkStringByItsLengthAndAnswersAMalformedCommandWithAnError) {
  redis_testing::ScanServer srv({.dbsize = 3});
  const int port = std::stoi(srv.Address().substr(srv.Address().rfind(':') + 1));
  const auto exchange = [&](const std::string& sent) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return std::string("no connection");
    }
    EXPECT_EQ(write(fd, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    shutdown(fd, SHUT_WR);
    std::string got;
    char buf[256];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    close(fd);
    return got;
  };
  struct Case {
    std::string sent;
    std::string answer;
  } cases[] = {
      {"*1\r\n$4\r\nPING\r\n*1\r\n$6\r\nDBSIZE\r\n", "+PONG\r\n:3\r\n"},
      {"*2\r\n$4\r\nECHO\r\n$4\r\na\r\nb\r\n*1\r\n$4\r\nPING\r\n", "-ERR unknown command\r\n+PONG\r\n"},
      {"*1\r\n$3\r\nPING\r\n", "-ERR Protocol error: a bulk string not followed by CRLF after its length\r\n"},
      {"*1\r\n$5\r\nPING\r\n\r\n", "-ERR Protocol error: a bulk string not followed by CRLF after its length\r\n"},
      {"*x\r\n", "-ERR Protocol error: expected '*' and a count of at most 1024\r\n"},
      {"*99999999999999999999\r\n", "-ERR Protocol error: expected '*' and a count of at most 1024\r\n"},
      {"*0\r\n", "-ERR Protocol error: an empty command\r\n"},
      {"*1\r\n:4\r\nPING\r\n", "-ERR Protocol error: expected '$' and a length of at most 1048576\r\n"},
      {"*1\r\n$-1\r\n", "-ERR Protocol error: expected '$' and a length of at most 1048576\r\n"},
      {"*1\r\n$4\r\nPING\r\nPING\r\n", "+PONG\r\n-ERR Protocol error: expected '*' and a count of at most 1024\r\n"},
  };
  for (const auto& k : cases) EXPECT_EQ(exchange(k.sent), k.answer) << k.sent;
}

TEST_F(RedisClientTest, PlainCommands) {
  auto c = client();
  ASSERT_TRUE(c->Set("s", "1", Seconds(100)));
  EXPECT_EQ(c->TTL(bg(), "s").value_or(Duration(0)), Seconds(100));
  EXPECT_EQ(c->TTL(bg(), "nope").value_or(Duration(0)), Duration(-2));
  EXPECT_EQ(c->SetNXWithContext(bg(), "s", "2", Duration(0)).value_or(true), false);
  EXPECT_EQ(c->SetNXWithContext(bg(), "n", "2", Duration(0)).value_or(false), true);
  EXPECT_EQ(c->TTL(bg(), "n").value_or(Duration(0)), Duration(-1));
  EXPECT_TRUE(c->Exist(bg(), "s").value_or(false));
  ASSERT_TRUE(c->HSet("h", Seconds(50), {"a", "1", "b", "2"}));
  EXPECT_EQ(c->HGetAll("h").value_or(FieldMap{}), (FieldMap{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(c->HGetAll("missing").value_or(FieldMap{{"x", "y"}}), FieldMap{});
  EXPECT_EQ(primary->Cli({"TTL", "h"}), "50");
  ASSERT_TRUE(c->Delete({"s", "n", "h"}));
  EXPECT_EQ(primary->Cli({"DBSIZE"}), "0");
  EXPECT_TRUE(c->Publish(bg(), "ch", "m"));
  EXPECT_TRUE(c->CheckConnectivity());
}

TEST_F(RedisClientTest, ConnectivityFlagFollowsThePrimary) {
  RedisServer own(dir, {.password = kPass});
  ASSERT_TRUE(own.Start());
  auto c = CreateNewRedisClient(own.Address(), kPass, std::nullopt, {});
  EXPECT_TRUE(c->HasConnectivity());
  ASSERT_TRUE(c->Set("a", "1", Duration(0)));
  own.Stop();
  auto waitFor = [&](bool want) {
    for (int i = 0; i < 90; ++i) {
      if (c->HasConnectivity() == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  EXPECT_TRUE(waitFor(false));
  auto err = c->CheckConnectivity();
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Message(), "redis client has connectivity issues");
  EXPECT_FALSE(c->Get("a"));
  ASSERT_TRUE(own.Start());
  EXPECT_TRUE(waitFor(true));
  // The pool reconnects by itself.
  EXPECT_TRUE(c->Set("a", "2", Duration(0)));
  c->Close();
}

TEST_F(RedisClientTest, WrongPasswordLeavesTheFlagDown) {
  auto c = CreateNewRedisClient(primary->Address(), "wrong", std::nullopt, {});
  EXPECT_FALSE(c->HasConnectivity());
  auto r = c->Get("k");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("WRONGPASS"), std::string::npos);
}

TEST_F(RedisClientTest, SentinelNamesTheMasterAndAReplicaFollowsIt) {
  RedisServer replica(dir, {.password = kPass, .replicaOf = "127.0.0.1 " + std::to_string(primary->Port())});
  ASSERT_TRUE(replica.Start());
  RedisServer sentinel(dir, {.password = kPass, .sentinel = true, .masterName = "mymaster",
                             .masterAddress = "127.0.0.1 " + std::to_string(primary->Port())});
  ASSERT_TRUE(sentinel.Start());
  auto conf = std::make_shared<ReadReplicaConf>(ReadReplicaConf{.Endpoint = replica.Address()});
  auto c = CreateNewRedisClient(sentinel.Address(), kPass, std::nullopt,
                                {WithSentinel({.IsEnabled = true, .MasterName = "mymaster"}), WithReadReplica(conf)});
  EXPECT_TRUE(c->HasConnectivity());
  ASSERT_TRUE(c->Set("via-sentinel", "yes", Duration(0)));
  EXPECT_EQ(primary->Cli({"GET", "via-sentinel"}), "yes");
  // The replica catches up; until then the fallback reads the primary.
  EXPECT_EQ(c->GetWithMasterFallbackContext(bg(), "via-sentinel").value_or(""), "yes");
  std::string seen;
  for (int i = 0; i < 300 && seen != "yes"; ++i) {
    auto got = c->Get("via-sentinel");
    seen = got ? *got : got.error().Message();
    if (seen != "yes") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(seen, "yes");

  auto unknown = CreateNewRedisClient(sentinel.Address(), kPass, std::nullopt,
                                      {WithSentinel({.IsEnabled = true, .MasterName = "nobody"})});
  EXPECT_FALSE(unknown->HasConnectivity());
  EXPECT_FALSE(unknown->Set("x", "y", Duration(0)));
}

TEST_F(RedisClientTest, TLSWithAndWithoutClientCertificate) {
  redis_testing::TLSFiles files;
  ASSERT_TRUE(redis_testing::MakeTLSFiles(dir, files));
  RedisServer open(dir, {.password = kPass, .tls = &files, .tlsAuthClients = false});
  RedisServer strict(dir, {.password = kPass, .tls = &files, .tlsAuthClients = true});
  ASSERT_TRUE(open.Start());
  ASSERT_TRUE(strict.Start());
  TLSConfig trustOnly{.caPem = readFile(files.ca)};
  TLSConfig withCert{.caPem = readFile(files.ca), .certPem = readFile(files.clientCert), .keyPem = readFile(files.clientKey)};

  auto a = CreateNewRedisClient(open.Address(), kPass, trustOnly, {});
  EXPECT_TRUE(a->HasConnectivity());
  ASSERT_TRUE(a->Set("t", "1", Duration(0)));
  EXPECT_EQ(a->Get("t").value_or(""), "1");

  auto b = CreateNewRedisClient(strict.Address(), kPass, trustOnly, {});
  EXPECT_FALSE(b->HasConnectivity());
  EXPECT_FALSE(b->Set("t", "1", Duration(0)));

  auto c = CreateNewRedisClient(strict.Address(), kPass, withCert, {});
  EXPECT_TRUE(c->HasConnectivity());
  ASSERT_TRUE(c->Set("t", "2", Duration(0)));
  EXPECT_EQ(c->Get("t").value_or(""), "2");

  // A server whose certificate does not chain to the trusted roots is refused.
  auto d = CreateNewRedisClient(open.Address(), kPass, TLSConfig{}, {});
  auto r = d->Get("t");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("certificate"), std::string::npos) << r.error().Message();

  // A plain connection to a TLS port fails.
  auto e = CreateNewRedisClient(open.Address(), kPass, std::nullopt, {});
  EXPECT_FALSE(e->HasConnectivity());
}

TEST_F(RedisClientTest, ConcurrentCallsShareTheClient) {
  auto c = client();
  std::vector<std::jthread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        std::string k = "c" + std::to_string(t) + "-" + std::to_string(i);
        if (c->Set(k, k, Duration(0)) && c->Get(k).value_or("") == k) ++ok;
      }
    });
  }
  threads.clear();
  EXPECT_EQ(ok.load(), 400);
}

}  // namespace
}  // namespace morvelin::redis_utils
