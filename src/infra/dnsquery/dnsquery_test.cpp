/*
 * Runs the public look-ups against a fake DNS server on the loopback address and checks decoding,
 * the split between "none" and an error, and what happens when the server stays silent. The
 * fixture redirects the resolver for the length of each test, and the look-ups still pass through
 * the real worker pool, which the tests in this process share.
 */
#include "infra/dnsquery/dnsquery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "core/testing/thread_count.h"
#include "fake/dns/dns_server.h"
#include "infra/dnsquery/lookup_pool.h"

namespace morvelin::dnsquery {
namespace {

http_ex::CancelContext bg() { return http_ex::CancelContext::Background(); }

// dns_ is built before SetUp and destroyed after TearDown, so the override is gone before the
// server it names.
class AgainstTestServer : public ::testing::Test {
 protected:
  void SetUp() override { SetNameServerPortForTesting(dns_.Port()); }
  void TearDown() override { SetNameServerPortForTesting(std::nullopt); }
  fake::DnsServer dns_;
};

TEST_F(AgainstTestServer, SrvRecordsComeInTheAnswersOrderWithTheirTargets) {
  // Stored in mixed case and asked for in lower case below: names must match whatever their case.
  // This target ends in a dot and the next does not, yet both must come back without one.
  dns_.AddSRV("_mongodb._tcp.Cluster0.Example.test", 0, 5, 27017, "node-a.example.test.");
  dns_.AddSRV("_mongodb._tcp.cluster0.example.test", 10, 0, 27018, "node-b.example.test");
  dns_.AddTXT("_mongodb._tcp.cluster0.example.test", {"not an srv record"});
  auto got = LookupSRV(bg(), "_mongodb._tcp.cluster0.example.test");
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].target, "node-a.example.test");
  EXPECT_EQ((*got)[0].port, 27017);
  EXPECT_EQ((*got)[0].weight, 5);
  EXPECT_EQ((*got)[1].target, "node-b.example.test");
  EXPECT_EQ((*got)[1].port, 27018);
  EXPECT_EQ((*got)[1].priority, 10);
  // Asked as given: no search domain appended.
  ASSERT_EQ(dns_.Questions().size(), 1u);
  EXPECT_EQ(dns_.Questions()[0].name, "_mongodb._tcp.cluster0.example.test");
  EXPECT_EQ(dns_.Questions()[0].type, fake::DnsServer::kSRV);
}

TEST_F(AgainstTestServer, TxtRecordsJoinTheirStrings) {
  // Two strings in one record become one text with nothing put between them, while the second
  // record stays a separate entry.
  dns_.AddTXT("cluster0.example.test", {"authSource=admin&", "replicaSet=rs0"});
  dns_.AddTXT("cluster0.example.test", {"second"});
  auto got = LookupTXT(bg(), "cluster0.example.test");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, (std::vector<std::string>{"authSource=admin&replicaSet=rs0", "second"}));
}

TEST_F(AgainstTestServer, AMissingNameOrRecordGivesNoneAndAFailureAnError) {
  // The name exists but has no SRV record, which must look the same to the caller as a name that
  // does not exist.
  dns_.AddTXT("only-txt.example.test", {"x"});
  dns_.FailName("broken.example.test");
  auto missing = LookupSRV(bg(), "nowhere.example.test");
  ASSERT_TRUE(missing) << missing.error().Message();
  EXPECT_TRUE(missing->empty());
  auto noSrv = LookupSRV(bg(), "only-txt.example.test");
  ASSERT_TRUE(noSrv) << noSrv.error().Message();
  EXPECT_TRUE(noSrv->empty());
  auto broken = LookupTXT(bg(), "broken.example.test");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Message(),
            "lookup TXT broken.example.test: no answer from the name server (server failure or time-out)");
}

// A name server that never answers: the look-up ends with its caller's
// context, well before the resolver would give up, and holds a worker of the
// look-up pool, not a thread of its own.
TEST_F(AgainstTestServer, ALookUpTheServerNeverAnswersEndsWithItsCaller) {
  dns_.Silence();
  const size_t before = test_env::ThreadCount();
  for (const char* kind : {"SRV", "TXT"}) {
    const auto start = std::chrono::steady_clock::now();
    // Made inside the loop, so each kind gets its full 300 ms.
    const auto ctx = bg().WithTimeout(Milliseconds(300));
    std::string err;
    if (std::string_view(kind) == "SRV") {
      auto got = LookupSRV(ctx, "_mongodb._tcp.hangs.test");
      err = got ? "answered" : got.error().Message();
    } else {
      auto got = LookupTXT(ctx, "hangs.test");
      err = got ? "answered" : got.error().Message();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(err, "context deadline exceeded") << kind;
    // The lower bound shows that the caller waited for its deadline, the upper one that it left
    // before the resolver's two one-second tries were over.
    EXPECT_GE(took, std::chrono::milliseconds(300)) << kind;
    EXPECT_LT(took, std::chrono::milliseconds(1500)) << kind;
  }
  std::stop_source stop;
  // Stopped before the call, so the look-up must report cancellation and not a deadline.
  stop.request_stop();
  auto cancelled = LookupSRV(bg().WithStop(stop.get_token()), "_mongodb._tcp.hangs.test");
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().Message(), "context canceled");
  // Earlier tests may have started the pool already, so the growth is only bounded from above, by
  // the pool's worker count.
  EXPECT_LE(test_env::ThreadCount() - before, kLookupThreads);
  // Polls for up to about a second, as the server notes questions on its own time; seeing the name
  // proves that the look-up reached the server and was not merely left in the queue.
  bool asked = false;
  for (int i = 0; i < 100 && !asked; ++i) {
    for (const auto& q : dns_.Questions()) asked = asked || q.name == "hangs.test";
    if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(asked);
  // The look-ups end on their workers once the resolver gives up.
  EXPECT_TRUE(LookupPool().Drain(Seconds(30)));
}

}  // namespace
}  // namespace morvelin::dnsquery
