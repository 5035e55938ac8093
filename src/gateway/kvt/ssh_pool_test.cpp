/*
 * Checks the pool at three levels: the key text, the bookkeeping under a clock the test moves, and
 * whole commands against an sshd. Both fixtures set sweepEvery to zero, which keeps add from
 * starting the sweeper thread, so entries leave the map only through the test's own calls. In the
 * bookkeeping tests a null client means that the connection was closed. The tests against sshd
 * tell connections apart by the parent process id the shell reports, which stays the same for
 * commands that share one.
 */
#include "gateway/kvt/ssh_pool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "core/testing/eventually.h"
#include "gateway/kvt/remote_exec.h"
#include "gateway/kvt/testing/remote_sshd.h"

namespace morvelin::kvt {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using Clock = remoteSessionStore::Clock;

// The baseline for the key tests: it has a scope, the ssh protocol and no signer, so its key is
// not empty. The cases below change a copy of it.
RemoteHost PooledHost() {
  RemoteHost h;
  h.SessionScope = "s1";
  h.Protocol = kRemoteSSH;
  h.Host = "127.0.0.1";
  h.Port = "22";
  h.Username = "alice";
  h.Password = "pw1-Gk3Ry7Wc5P";
  return h;
}

TEST(SessionKey, WhoIsPooled) {
  RemoteHost winrm = PooledHost();
  winrm.Protocol = kRemoteWinRM;
  RemoteHost noScope = PooledHost();
  noScope.SessionScope.clear();
  RemoteHost cert = PooledHost();
  cert.CertSigner = RemoteCertSigner{};
  for (const RemoteHost& h : {winrm, noScope, cert}) EXPECT_EQ(sessionKey(h), "");

  const std::string key = sessionKey(PooledHost());
  // Seven fields, each with its length. The digest is 64 hex digits for 32 bytes, and the closing
  // "0:|" is the fingerprint, which the baseline leaves unset.
  EXPECT_TRUE(std::regex_match(key, std::regex(R"(2:s1\|3:ssh\|9:127\.0\.0\.1\|2:22\|5:alice\|64:[0-9a-f]{64}\|0:\|)")))
      << key;
  EXPECT_EQ(key.find("pw1-Gk3Ry7Wc5P"), std::string::npos);
  EXPECT_EQ(sessionKey(PooledHost()), key);  // one per-process HMAC key
  RemoteHost other = PooledHost();
  other.Password = "pw2";
  EXPECT_NE(sessionKey(other), key);
  RemoteHost keyed = PooledHost();
  keyed.Password.clear();
  keyed.PrivateKey = "pw1-Gk3Ry7Wc5P";
  EXPECT_NE(sessionKey(keyed), key);  // the zero byte keeps password and key apart
  // A pinned fingerprint is part of the key, so a connection opened without the pin is not reused
  // for a host that has one.
  RemoteHost pinned = PooledHost();
  pinned.HostKeyFingerprint = "SHA256:abc";
  EXPECT_TRUE(sessionKey(pinned).ends_with("|10:SHA256:abc|"));
}

// A pool with a clock the test moves and no sweeper; clients that are not
// connected stand in for connections (a closed entry's client is gone).
class PoolTest : public ::testing::Test {
 protected:
  PoolTest() {
    pool.sweepEvery = std::chrono::nanoseconds(0);
    // Reads t at each call, so assigning to t moves the pool's clock.
    pool.now = [this] { return t; };
  }
  // The entry comes back with refs at 1, as if a command were running on it, until the test
  // releases it.
  std::shared_ptr<pooledSSH> Add(const std::string& key) {
    return pool.add(key, std::make_unique<remote::ssh::SSHClient>());
  }
  Clock::time_point t0 = Clock::now(), t = t0;
  remoteSessionStore pool;
};

TEST_F(PoolTest, IdleAndAgeLimits) {
  struct Case {
    Clock::duration idle;
    // Expiry needs more than idleTTL, so an entry idle for exactly 10 minutes is still handed out
    // and one second more ends it.
    bool reused;
  } cases[] = {{minutes(9), true}, {minutes(10), true}, {minutes(10) + seconds(1), false}};
  for (const auto& c : cases) {
    t = t0;
    auto e = Add("k");
    pool.release(e, false);
    t += c.idle;
    auto again = pool.acquire("k");
    // For an expired entry acquire returns null, which differs from e, so one comparison covers
    // both outcomes.
    EXPECT_EQ(again == e, c.reused);
    if (again) {
      pool.release(again, false);
      pool.dropLocked(again);  // next case starts afresh
    } else {
      EXPECT_EQ(e->client, nullptr);  // closed
      EXPECT_TRUE(pool.entries.empty());
    }
  }
  // In use a second ago, but created more than 30 minutes ago.
  t = t0;
  auto e = Add("old");
  pool.release(e, false);
  // The gaps are 8, 8, 8 and 6 minutes, so the idle limit plays no part. The age counts from
  // created, which release does not move: at exactly 30 minutes the entry is still handed out, a
  // second later it is not.
  for (int m : {8, 16, 24, 30}) {
    t = t0 + minutes(m);
    ASSERT_EQ(pool.acquire("old"), e) << m;
    pool.release(e, false);
  }
  t = t0 + minutes(30) + seconds(1);
  EXPECT_EQ(pool.acquire("old"), nullptr);
  EXPECT_EQ(e->client, nullptr);
}

TEST_F(PoolTest, ABusyConnectionIsNotShared) {
  auto first = Add("k");
  // The first entry still has refs at 1, so acquire finds the key but returns null. The add that
  // follows finds the key taken and marks its entry dropped.
  EXPECT_EQ(pool.acquire("k"), nullptr);
  auto second = Add("k");
  EXPECT_TRUE(second->dropped);
  EXPECT_EQ(pool.entries.at("k"), first);
  pool.release(second, false);
  EXPECT_EQ(second->client, nullptr);  // the one-off connection is closed
  pool.release(first, false);
  EXPECT_NE(first->client, nullptr);
  EXPECT_EQ(pool.acquire("k"), first);
}

// A failed release takes the entry out of the map as well as closing it, which leaves the key free
// for the next add to pool a connection under it.
TEST_F(PoolTest, FailedReleaseClosesAndAKeyCanComeBack) {
  auto e = Add("k");
  pool.release(e, true);
  EXPECT_EQ(e->client, nullptr);
  EXPECT_TRUE(pool.entries.empty());
  auto again = Add("k");
  EXPECT_FALSE(again->dropped);
  EXPECT_EQ(pool.entries.at("k"), again);
}

TEST_F(PoolTest, FullOfBusyEntriesGivesAOneOffConnection) {
  std::vector<std::shared_ptr<pooledSSH>> busy;
  // The last of these adds sees 255 entries and still fits. None is released, so for the next one
  // makeRoomLocked finds no entry with refs at 0 to evict.
  for (int i = 0; i < 256; i++) busy.push_back(Add("k" + std::to_string(i)));
  auto extra = Add("k256");
  EXPECT_TRUE(extra->dropped);
  EXPECT_EQ(pool.entries.size(), 256u);
  EXPECT_EQ(pool.entries.count("k256"), 0u);
  pool.release(extra, false);
  EXPECT_EQ(extra->client, nullptr);
  for (const auto& e : busy) EXPECT_NE(e->client, nullptr);
}

TEST_F(PoolTest, TheLeastRecentlyUsedIdleEntryMakesRoom) {
  std::vector<std::shared_ptr<pooledSSH>> all;
  for (int i = 0; i < 256; i++) all.push_back(Add("k" + std::to_string(i)));
  t += seconds(2);
  // Only k7 and k3 are idle, last used at 2 and 3 seconds. The other 254 have an older lastUsed
  // but are busy, so the choice falls on k7.
  pool.release(all[7], false);
  t += seconds(1);
  pool.release(all[3], false);  // idle, but used later than k7
  auto fresh = Add("new");
  EXPECT_FALSE(fresh->dropped);
  EXPECT_EQ(pool.entries.count("k7"), 0u);
  EXPECT_EQ(all[7]->client, nullptr);
  EXPECT_EQ(pool.entries.at("k3"), all[3]);
  EXPECT_EQ(pool.entries.at("new"), fresh);
}

TEST_F(PoolTest, SweepDropsExpiredEntriesBusyOnesAtTheirRelease) {
  auto idle = Add("idle");
  pool.release(idle, false);
  auto busy = Add("busy");
  // Now "idle" and "busy" are both past the limits, while "recent" is added after the jump, so a
  // single sweep meets all three situations.
  t += minutes(31);
  auto recent = Add("recent");
  pool.release(recent, false);
  pool.sweep();
  EXPECT_EQ(pool.entries.count("idle"), 0u);
  EXPECT_EQ(idle->client, nullptr);
  EXPECT_EQ(pool.entries.count("busy"), 0u);
  // The sweep took the entry out of the map and set dropped, but with refs at 1 the client had to
  // stay. The release below brings refs to 0 and closes it.
  EXPECT_NE(busy->client, nullptr);  // still running its command
  pool.release(busy, false);
  EXPECT_EQ(busy->client, nullptr);
  EXPECT_EQ(pool.entries.at("recent"), recent);
}

TEST(PoolSweeper, StartsAtTheFirstAddAndRuns) {
  // With sweepEvery at zero no detached thread holds a pointer to this pool, which is destroyed at
  // the end of the test.
  remoteSessionStore quiet;
  quiet.sweepEvery = std::chrono::nanoseconds(0);
  quiet.release(quiet.add("k", std::make_unique<remote::ssh::SSHClient>()), false);
  EXPECT_FALSE(quiet.sweeperStarted());

  // The sweeper lives as long as the process: so does its pool.
  auto* pool = new remoteSessionStore();
  pool->sweepEvery = std::chrono::milliseconds(20);
  // Shared with the clock function, because the sweeper goes on calling it after the test has
  // returned and a local variable would be gone. It is atomic since the test writes it while that
  // thread reads. A shift of 11 minutes puts both entries past the 10-minute idle limit at once.
  auto shift = std::make_shared<std::atomic<int64_t>>(0);
  pool->now = [shift] { return Clock::now() + std::chrono::minutes(*shift); };
  EXPECT_FALSE(pool->sweeperStarted());
  auto e = pool->add("k", std::make_unique<remote::ssh::SSHClient>());
  EXPECT_TRUE(pool->sweeperStarted());
  pool->release(e, false);
  pool->release(pool->add("k2", std::make_unique<remote::ssh::SSHClient>()), false);
  *shift = 11;
  EXPECT_TRUE(test_env::Eventually(
      [&] {
        // The sweeper thread may be erasing entries at this moment, so the map is read under the
        // lock.
        std::lock_guard lock(pool->mu);
        return pool->entries.empty();
      },
      test_env::kPollBound, std::chrono::milliseconds(10)));
}

// ---- against sshd ----

class PoolRunTest : public testing::RemoteSshdTest {
 protected:
  void SetUp() override {
    RemoteSshdTest::SetUp();
    // The pool is destroyed with the fixture, and a detached sweeper would go on using it.
    pool.sweepEvery = std::chrono::nanoseconds(0);
  }
  RemoteHost host() {
    RemoteHost h = keyHost();
    h.SessionScope = "agent-session-1";
    return h;
  }
  // The process id of the server side of the connection that ran it.
  std::string Ppid(const http_ex::CancelContext& ctx = http_ex::CancelContext::Background(),
                   const std::string& extra = "") {
    RemoteHost h = host();
    // The extra text runs in the same shell, ahead of the echo. A failure comes back as text
    // beginning with "error", which callers check before they compare ids.
    auto r = pool.runSSH(ctx, sessionKey(h), h, extra + "echo $PPID");
    return r ? r->Stdout : "error: " + r.error().Message();
  }
  remoteSessionStore pool;
};

TEST_F(PoolRunTest, CommandsOfOneSessionShareTheConnection) {
  const std::string first = Ppid();
  ASSERT_FALSE(first.starts_with("error")) << first;
  EXPECT_EQ(Ppid(), first);
  // A non-zero exit keeps it pooled.
  RemoteHost h = host();
  // The exit code arrives inside a result and not as an error, so release is told that nothing
  // failed.
  auto r = pool.runSSH(http_ex::CancelContext::Background(), sessionKey(h), h, "exit 1");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->ExitCode, 1);
  EXPECT_EQ(Ppid(), first);
  EXPECT_EQ(pool.entries.size(), 1u);
  // Through the command path: another scope is another connection.
  h.SessionScope = "agent-session-2";
  EXPECT_NE(sessionKey(h), sessionKey(host()));
}

TEST_F(PoolRunTest, ACancelledCommandDropsTheConnection) {
  const std::string first = Ppid();
  ASSERT_FALSE(first.starts_with("error")) << first;
  // Keeps the entry alive after it has left the map, so that its client can be looked at.
  auto pooled = pool.entries.begin()->second;
  std::stop_source stop;
  // Stopped before the command starts: the run fails with the context done, so runSSH returns that
  // error instead of dialing again, and the release drops the entry.
  stop.request_stop();
  EXPECT_EQ(Ppid(http_ex::CancelContext::Background().WithStop(stop.get_token())),
            "error: ssh command on 127.0.0.1:" + sshd().port() + " failed: context canceled");
  EXPECT_TRUE(pool.entries.empty());
  EXPECT_EQ(pooled->client, nullptr);
}

int ranFiles = 0;  // the runs of the test below in this program

TEST_F(PoolRunTest, ADeadPooledConnectionIsReplacedAndTheCommandRunsOnce) {
  const std::string first = Ppid();
  ASSERT_FALSE(first.starts_with("error")) << first;
  auto dead = pool.entries.begin()->second;
  // The pool is not told, so the entry still looks idle and fresh. acquire hands it out, and the
  // failure to open a session on it sends runSSH on to dial.
  dead->client->Abort();
  // The server's folder is the whole program's: each run of the test
  // counts its command's runs in a file of its own, removed at its end.
  const std::string ranFile = dir() + "/ran-" + std::to_string(++ranFiles);
  std::filesystem::remove(ranFile);
  RemoteHost h = host();
  auto r = pool.runSSH(http_ex::CancelContext::Background(), sessionKey(h), h, "echo once >> " + ranFile + "; echo $PPID");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_NE(r->Stdout, first);
  EXPECT_EQ(dead->client, nullptr);
  ASSERT_EQ(pool.entries.size(), 1u);
  EXPECT_NE(pool.entries.begin()->second, dead);
  EXPECT_EQ(Ppid(), r->Stdout);
  std::ifstream ran(ranFile);
  // A single line shows that the command ran on the new connection alone.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ran), {}), "once\n");
  std::filesystem::remove(ranFile);
}

TEST_F(PoolRunTest, TwoCommandsAtOnceUseThePooledAndAOneOffConnection) {
  const std::string first = Ppid();
  ASSERT_FALSE(first.starts_with("error")) << first;
  // The first command holds its connection until the second one has run:
  // it tells it runs (a file), then waits for the test's word (another).
  const std::string held = dir() + "/held", go = dir() + "/go";
  std::filesystem::remove(held);
  std::filesystem::remove(go);
  auto slow = std::async(std::launch::async, [&] {
    // The loop gives up after 6000 waits of 0.01 seconds, about a minute, so a test that stops
    // early does not leave the command waiting forever.
    return Ppid(http_ex::CancelContext::Background(),
                ": > " + held + "; for i in $(seq 6000); do [ -e " + go + " ] && break; sleep 0.01; done; ");
  });
  EXPECT_TRUE(test_env::Eventually([&] { return std::ifstream(held).good(); }, std::chrono::seconds(60)));
  // The only entry is busy, so this command dials a one-off connection. It is closed at release,
  // which is why the map still holds one entry afterwards.
  const std::string meanwhile = Ppid();
  std::ofstream{go};
  EXPECT_EQ(slow.get(), first);
  EXPECT_NE(meanwhile, first);
  ASSERT_FALSE(meanwhile.starts_with("error")) << meanwhile;
  EXPECT_EQ(pool.entries.size(), 1u);
  EXPECT_EQ(Ppid(), first);
}

// ExecuteRemoteCommand goes through the process-wide pool for hosts with a
// session scope only.
TEST_F(PoolRunTest, TheCommandPathPoolsOnlyHostsWithAScope) {
  auto ppid = [](const RemoteHost& h) {
    RemoteCall call;
    call.Tool = "run";
    call.Command = "echo $PPID";
    auto rows = ExecuteRemoteCommand(http_ex::CancelContext::Background(), &h, call);
    return rows ? testing::Text(rows->front(), "stdout") : "error: " + rows.error().Message();
  };
  RemoteHost scoped = host();
  scoped.SessionScope = "command-path";
  const std::string first = ppid(scoped);
  ASSERT_FALSE(first.starts_with("error")) << first;
  EXPECT_EQ(ppid(scoped), first);
  RemoteHost unscoped = keyHost();
  const std::string a = ppid(unscoped), b = ppid(unscoped);
  EXPECT_NE(a, b);
  EXPECT_NE(a, first);
}

TEST_F(PoolRunTest, ADialFailureLeavesThePoolAlone) {
  RemoteHost h = host();
  // The right length for an unpadded base64 SHA-256 digest, but not that of the server's key. The
  // dial fails before add is reached, so no entry is made.
  h.HostKeyFingerprint = "SHA256:" + std::string(43, 'A');
  auto r = pool.runSSH(http_ex::CancelContext::Background(), sessionKey(h), h, "true");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "target query client input: ssh host key of 127.0.0.1:" + sshd().port() +
                                     " does not match host_key_fingerprint");
  EXPECT_TRUE(pool.entries.empty());
}

}  // namespace
}  // namespace morvelin::kvt
