/*
 * Tests the cached target fetch, the step from linked target to parent, the text helpers and the
 * host look-up. The cache tests run a real client against a fake platform and switch connectivity
 * or make an operation fail, then count requests to tell a fetch from a cached answer. The look-up
 * test runs in a child with its own network namespace, where a silent DNS server occupies the
 * pool's workers; the child returns a text report that the parent compares whole.
 */
#include "gateway/requests/target_lookup.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>

#include "core/testing/mount_namespace.h"
#include "core/testing/eventually.h"
#include "core/testing/skip.h"
#include "core/testing/thread_count.h"
#include "fake/dns/dns_server.h"
#include "gateway/requests/test_support.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::gateway::requests {
namespace {

using testing::ErrorOf;

// The fake platform keeping a database target, a target linked to it, and
// one whose only parent association is an item; a real client logged in
// there.
constexpr const char* kTargets = R"([
  {"kind": "target", "name": "db", "target_type": "mysql",
   "target_details": {"db_target_details": {"db_user_name": "admin", "db_host_name": "db.local"}}},
  {"kind": "target", "name": "linked", "target_type": "linked",
   "target_items_assoc": [
     {"item_name": "not-a-target", "item_type": "item", "relationship": "parent"},
     {"item_name": "db", "item_type": "target", "relationship": "parent"}]},
  {"kind": "target", "name": "orphan", "target_type": "linked",
   "target_items_assoc": [{"item_name": "not-a-target", "item_type": "item", "relationship": "parent"}]}
])";

// Look-ups against a resolver whose server never answers, in the child
// that InChildNamespaces made; each line tells what a caller saw.
std::string hangingResolverReport() {
  using Clock = std::chrono::steady_clock;
  // `word` when a wait of `took` ended within 3 s of `from`, else how long it was.
  const auto when = [](Clock::duration took, Clock::duration from, const char* word) {
    // The lower bound catches a wait that ended too early, and the three seconds of slack absorb a
    // slow machine. A wait of 350 ms against 300 ms gives the word; one of 200 ms prints its
    // length and fails the comparison.
    if (took >= from && took < from + std::chrono::seconds(3)) return std::string(", ") + word;
    return ", after " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms";
  };
  std::optional<::fake::DnsServer> dns;
  try {
    // The system's resolver sends its queries to port 53, so the fake server has to listen there.
    // A failure to bind becomes the report, which then shows up in the parent's comparison.
    dns.emplace(53);
  } catch (const std::exception& e) {
    return e.what();
  }
  dns->Silence();
  if (std::string err = test_env::ResolverAtLoopback(); !err.empty()) return err;
  // Counted after the fake server is up and before the first look-up, so the difference at the end
  // is what the look-ups started.
  const size_t before = test_env::ThreadCount();
  std::string out;

  const auto start = Clock::now();
  auto timed = LookupHostIPs(http_ex::CancelContext::Background().WithTimeout(Milliseconds(300)),
                             "never.answers.test:5432");
  const auto took = Clock::now() - start;
  out += "deadline: " + ErrorOf(timed) + when(took, std::chrono::milliseconds(300), "at the deadline") + "\n";
  // Shows that the wait came from a query that went out, not from a look-up that failed early. The
  // question carries the name without ":5432", which proves the port was cut off before resolving.
  const bool asked = test_env::Eventually(
      [&] {
        for (const auto& q : dns->Questions())
          if (q.name == "never.answers.test") return true;
        return false;
      },
      test_env::kPollBound, std::chrono::milliseconds(10));
  out += asked ? "the server was asked for never.answers.test\n" : "the server was never asked\n";

  {
    std::stop_source stop;
    // Declared after the stop source, so it is joined before the source is destroyed.
    std::jthread canceller([&stop] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      stop.request_stop();
    });
    // The clock starts after the canceller thread does, so the measured wait can fall short of its
    // 100 ms sleep; hence the lower bound of zero below.
    const auto at = Clock::now();
    auto cancelled = LookupHostIPs(http_ex::CancelContext::Background().WithStop(stop.get_token()), "cancelled.test");
    const auto waited = Clock::now() - at;
    out += "cancel: " + ErrorOf(cancelled) + when(waited, Clock::duration::zero(), "at once") + "\n";
  }

  // More look-ups than the pool has workers, each given up at its deadline:
  // the later ones wait for a worker that never comes free.
  std::set<std::string> seen;
  // The set folds equal messages into one. The report therefore has a single "context deadline
  // exceeded" only if callers holding a worker and callers still waiting for one end the same way.
  for (size_t i = 0; i < kHostLookupThreads + 3; ++i) {
    seen.insert(ErrorOf(LookupHostIPs(http_ex::CancelContext::Background().WithTimeout(Milliseconds(100)),
                                      "hang-" + std::to_string(i) + ".test")));
  }
  out += "every other caller:";
  for (const auto& e : seen) out += " " + e;
  out += "\n";
  // Literals need no worker, so they must be answered while the pool is fully occupied.
  auto literal = LookupHostIPs(http_ex::CancelContext::Background().WithTimeout(Milliseconds(100)), "127.0.0.1:80");
  const std::string address = literal ? (literal->size() == 1 ? literal->front() : "several") : ErrorOf(literal);
  out += "an address meanwhile: " + address + "\n";
  for (const char* six : {"::1", "[::1]:5432"}) {
    auto v6 = LookupHostIPs(http_ex::CancelContext::Background().WithTimeout(Milliseconds(100)), six);
    out += std::string("an IPv6 address meanwhile: ") + (v6 ? (v6->size() == 1 ? v6->front() : "several") : ErrorOf(v6)) + "\n";
  }
  // Three look-ups more than there are workers have been made by now, so the pool has had reason
  // to grow to its limit and must not have passed it.
  out += "threads started: " + std::to_string(test_env::ThreadCount() - before) + "\n";
  return out;
}

// The system's resolver takes no context: a look-up it never answers ends
// with its caller's context all the same, and however many such look-ups
// there are, they hold the pool's workers and start no thread more. The
// child must find the look-ups' pool not yet started: it is a fresh run of
// the program, whatever look-ups the tests before this one made.
TEST(ProducerUtils, AHostLookupTheResolverNeverAnswersEndsWithItsCaller) {
  const std::string got = test_env::InFreshChildNamespaces(hangingResolverReport, {.network = true});
  // Without the right to create namespaces the child cannot run at all, which says nothing about
  // the look-ups, so this outcome is kept apart from a wrong report.
  if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
  EXPECT_EQ(got, "deadline: context deadline exceeded, at the deadline\n"
                 "the server was asked for never.answers.test\n"
                 "cancel: context canceled, at once\n"
                 "every other caller: context deadline exceeded\n"
                 "an address meanwhile: 127.0.0.1\n"
                 "an IPv6 address meanwhile: ::1\n"
                 "an IPv6 address meanwhile: ::1\n"
                 "threads started: " +
                     std::to_string(kHostLookupThreads) + "\n");
}

// Counts the requests that reached the fake platform for any target, so an unchanged count means
// the answer came from the cache.
size_t Fetches(const sdk::internal::platformtest::PlatformClient& p) {
  return p.Received("GET", "/target-secret-access-creds").size();
}

// Walks one target through three states in order: fetched and remembered, served while offline,
// and served after a failed fetch. The later steps rely on the copy stored by the first.
TEST(TargetLookup, CachedCopyServesWhenThePlatformCannot) {
  sdk::internal::platformtest::PlatformClient p(kTargets);
  ASSERT_TRUE(p.client);
  testing::InstalledCache installed;
  cache::testing::LogCapture logs;
  // While the platform is reachable, considerCache does not skip the fetch; this call makes the
  // first request and fills the cache.
  auto fetched = GetTargetWithCacheConsideration(*p.client, "db", true);
  ASSERT_TRUE(fetched) << fetched.error().Message();
  EXPECT_EQ(fetched->Target->TargetType, "mysql");
  EXPECT_EQ(fetched->Value->DbTargetDetails->DbUserName, "admin");
  EXPECT_EQ(Fetches(p), 1u);

  installed.SetOnline(false);
  auto offline = GetTargetWithCacheConsideration(*p.client, "db", true);
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->Value->DbTargetDetails->DbHostName, "db.local");
  EXPECT_EQ(Fetches(p), 1u);  // not fetched
  EXPECT_TRUE(logs->Has("[GetObjectWithCacheConsideration] get object from cache, name: cache-target-name-db"));

  // Reachable but failing: the copy hides the failure, whatever the switch.
  installed.SetOnline(true);
  ASSERT_TRUE(p.platform->FailOperation("GetTargetSecretAccessCredentials", 500));
  // With false the cache is not consulted before the fetch, yet the fallback after a failed fetch
  // ignores the switch. The request count going from 1 to 2 shows the platform was really asked.
  auto failed = GetTargetWithCacheConsideration(*p.client, "db", false);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->Target->TargetName, "db");
  EXPECT_EQ(Fetches(p), 2u);
  // The two spaces after the bracket belong to the message of the fallback after a failed fetch;
  // the offline hit above logs one space.
  EXPECT_TRUE(logs->Has("[GetObjectWithCacheConsideration]  get object from cache, name: cache-target-name-db"));

  // Nothing cached: the platform's refusal, named.
  std::string err = ErrorOf(GetTargetWithCacheConsideration(*p.client, "other", true));
  EXPECT_TRUE(err.starts_with("unable to find target=other, error=")) << err;
  EXPECT_NE(err.find("500"), std::string::npos) << err;
  // An empty function is refused before it is called, so the caller gets an error instead of a
  // std::bad_function_call.
  std::function<Result<int>()> none;
  EXPECT_EQ(ErrorOf(GetObjectWithCacheConsideration(none, "k", false)), "unable to fetch data with empty fetchFunc");
}

TEST(TargetLookup, LinkedTargetsResolveToTheirParent) {
  sdk::internal::platformtest::PlatformClient p(kTargets);
  ASSERT_TRUE(p.client);
  testing::InstalledCache installed;
  auto linked = GetTargetWithCacheConsideration(*p.client, "linked", true);
  ASSERT_TRUE(linked) << linked.error().Message();
  // The "linked" fixture lists an item parent ahead of the target parent, so reaching "db" shows
  // that the item type is checked too.
  auto parent = GetTargetDetailsFromLinkedTargetParent(*p.client, *linked, true);
  ASSERT_TRUE(parent) << parent.error().Message();
  EXPECT_EQ(parent->Target->TargetName, "db");
  EXPECT_EQ(parent->Value->DbTargetDetails->DbUserName, "admin");

  auto orphan = GetTargetWithCacheConsideration(*p.client, "orphan", true);
  ASSERT_TRUE(orphan);
  // The orphan itself is fetched without trouble; the failure comes from its associations, before
  // any parent is requested.
  EXPECT_EQ(ErrorOf(GetTargetDetailsFromLinkedTargetParent(*p.client, *orphan, true)),
            "failed to get parent target, Linked Target: orphan is not associate to a Parent Target");
  std::string missing = ErrorOf(GetTargetWithCacheConsideration(*p.client, "missing", true));
  EXPECT_TRUE(missing.starts_with("unable to find target=missing, error=")) << missing;
}

TEST(ProducerUtils, QueryHelperErrorsAndHostLookup) {
  // The tail checked here shows that the second {{name}} is replaced like the first, and that a
  // placeholder without a value stays as written.
  EXPECT_EQ(QueryHelper("CREATE USER {{name}} IDENTIFIED BY '{{password}}'; GRANT ALL TO {{name}}; {{other}}",
                        {{"name", "u1"}, {"password", "p{{name}}"}})
                .find("GRANT ALL TO u1; {{other}}") != std::string::npos,
            true);
  Error cause("AccessDenied");
  Error e = AWSBuildError("create user", cause);
  EXPECT_EQ(e.Message(), "Failed to create user. Error: AccessDenied");
  // Wrapping keeps the cause reachable, so callers can still test for it after the text was added.
  EXPECT_TRUE(e.Is(cause));
  // Bare IPv6 forms sit beside bracketed ones because their colons could be mistaken for a port
  // separator; "2001:db8::7" must come back whole.
  const std::pair<std::string, std::string> literals[] = {
      {"127.0.0.1:5432", "127.0.0.1"}, {"127.0.0.1", "127.0.0.1"}, {"::1", "::1"},
      {"[::1]:5432", "::1"},           {"[::1]", "::1"},           {"2001:db8::7", "2001:db8::7"},
      {"[2001:db8::7]:443", "2001:db8::7"},
  };
  for (const auto& [host, address] : literals) {
    auto ips = LookupHostIPs(http_ex::CancelContext::Background(), host);
    ASSERT_TRUE(ips) << host << ": " << ips.error().Message();
    EXPECT_EQ(*ips, std::vector<std::string>{address}) << host;
  }
  auto local = LookupHostIPs(http_ex::CancelContext::Background(), "localhost:80");
  ASSERT_TRUE(local);
  // What localhost resolves to depends on the machine, so only a non-empty answer is required.
  EXPECT_FALSE(local->empty());
}

}  // namespace
}  // namespace morvelin::gateway::requests
