/*
 * Checks which host a remote call gets by comparing the chosen host, port and entry, or the whole
 * text of the refusal. Most cases build their input with tvx, whose lookups go to a FakeResolver
 * that records them, so a test can tell a match by name from a match by address. One test leaves
 * the resolver unset and depends on the machine's own. The rest cover a target's endpoint combined
 * with linked hosts, and the cleaning of prompt text.
 */
#include "gateway/kvt/host_policy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace morvelin::kvt {
namespace {

// Expected refusals are compared in full, so this prefix goes in front of the text of each case.
const std::string kClient = "target query client input: ";
// The call shape that ends a refusal for more than one host; both placeholders stay literal.
const std::string kExample = R"({"tool":"run","arguments":{"command":"<command>","host":"<host>"}})";

// A resolver over a fixed table that records every name it was asked for.
struct FakeResolver {
  // A name that is not a key here gives a lookup error, not an empty address list.
  std::map<std::string, std::vector<std::string>> table;
  // Keeps the order of lookups and any repeats, failed names included.
  std::vector<std::string> asked;
  // The returned function holds a pointer to this object, so the resolver must outlive the input
  // built from it and stay where it is.
  HostLookup lookup() {
    return [this](const http_ex::CancelContext&, const std::string& host) -> Result<std::vector<std::string>> {
      asked.push_back(host);
      auto it = table.find(host);
      if (it == table.end()) return Fail(Error("lookup " + host + ": no such host"));
      return it->second;
    };
  }
};

// Keeps a pointer to the resolver inside the returned input; the caller owns the resolver and must
// keep it alive through the select call.
RemoteHostInput tvx(std::vector<std::string> hosts, std::string requested, FakeResolver& resolver) {
  RemoteHostInput in;
  in.TVXHosts = std::move(hosts);
  in.Call.Host = std::move(requested);
  in.LookupHost = resolver.lookup();
  return in;
}

const auto ctx = http_ex::CancelContext::Background();

TEST(HostPolicy, ChoiceAmongAllowedHosts) {
  struct Case {
    std::vector<std::string> hosts;
    std::string requested;
    std::string wantHost, wantPort, wantEntry;  // empty wantHost: wantErr
    std::string wantErr;
    bool lookups;  // whether the resolver may be asked
  };
  // With web1 and web1:22 allowed, a request for web1 matches both, but they share host and port
  // 22, so the first entry wins. With no host named, the same pair counts as two choices. web1:22
  // and web1:2200 differ in port, so a bare web1 stays ambiguous. A port written in the entry
  // beats the default 22, and the refusal lists web1:2222 before web2:22 although web2 was given
  // first.
  const Case cases[] = {
      {{"web1"}, "", "web1", "22", "web1", "", false},
      {{" web1:2200 "}, "", "web1", "2200", "web1:2200", "", false},
      {{"web2", "web1:2222"}, "", "", "", "", "this item runs on more than one host, so the payload must name one of: web1:2222, web2:22. Send " + kExample, false},
      {{"Web1.Corp", "db1"}, "WEB1.corp", "Web1.Corp", "22", "Web1.Corp", "", false},
      {{"web1", "db1"}, "web1:22", "web1", "22", "web1", "", false},
      {{"web1", "db1"}, "web1:2222", "", "", "", "host web1:2222 is not allowed for this item", true},
      {{"gone.corp", "web1.corp"}, "10.0.0.5", "web1.corp", "22", "web1.corp", "", true},
      {{"web1.corp"}, "10.9.9.9", "", "", "", "host 10.9.9.9 is not allowed for this item", true},
      {{"web1", "web1:22"}, "web1", "web1", "22", "web1", "", false},
      {{"web1", "web1:22"}, "", "", "", "", "this item runs on more than one host, so the payload must name one of: web1:22, web1:22. Send " + kExample, false},
      {{"web1:22", "web1:2200"}, "web1", "", "", "", "this item runs on more than one host, so the payload must name one of: web1:22, web1:2200. Send " + kExample, false},
      {{"web1"}, "fe80::1", "", "", "", "IPv6 literals are not supported in host", false},
      {{"web1"}, "[::1]:22", "", "", "", "IPv6 literals are not supported in host", false},
      {{"web1"}, "web1:", "", "", "", "host \"web1:\" is not host or host:port", false},
      {{"web1"}, ":22", "", "", "", "host \":22\" is not host or host:port", false},
      {{"bad::entry", "[::1]", "", "web1:"}, "", "", "", "", "this item has no trellant hosts configured, so no host is allowed", false},
  };
  for (const Case& c : cases) {
    FakeResolver resolver;
    resolver.table = {{"10.0.0.5", {"10.0.0.5"}}, {"web1.corp", {"10.0.0.7", "10.0.0.5"}}, {"10.9.9.9", {"10.9.9.9"}},
                      {"web1", {"10.0.0.1"}}, {"db1", {"10.0.0.2"}}};
    auto got = selectTVXHost(ctx, "22", tvx(c.hosts, c.requested, resolver));
    const std::string label = c.requested + " among " + std::to_string(c.hosts.size()) + " hosts";
    if (c.wantHost.empty()) {
      // ASSERT ends the test at once, which keeps the next line from reading an error out of a
      // success.
      ASSERT_FALSE(got.has_value()) << label;
      EXPECT_EQ(got.error().Message(), kClient + c.wantErr) << label;
    } else {
      ASSERT_TRUE(got.has_value()) << label << ": " << got.error().Message();
      EXPECT_EQ(got->host, c.wantHost) << label;
      EXPECT_EQ(got->port, c.wantPort) << label;
      EXPECT_EQ(got->entry, c.wantEntry) << label;
    }
    // A false flag proves the text alone decided the case; a true one only permits lookups and
    // does not demand them.
    if (!c.lookups) { EXPECT_TRUE(resolver.asked.empty()) << label; }
  }
}

TEST(HostPolicy, AddressMatchSkipsHostsThatDoNotResolve) {
  FakeResolver resolver;
  resolver.table = {{"10.0.0.5", {"10.0.0.5"}}, {"web1.corp", {"10.0.0.5"}}};
  auto got = selectTVXHost(ctx, "22", tvx({"gone.corp", "web1.corp"}, "10.0.0.5", resolver));
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->host, "web1.corp");
  // The requested name is resolved first, then the candidates in their given order; the failure of
  // gone.corp does not stop the search.
  EXPECT_EQ(resolver.asked, (std::vector<std::string>{"10.0.0.5", "gone.corp", "web1.corp"}));

  // A requested name that does not resolve matches nothing; the candidates
  // are not looked up then.
  FakeResolver none;
  auto refused = selectTVXHost(ctx, "22", tvx({"web1.corp"}, "nowhere", none));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), kClient + "host nowhere is not allowed for this item");
  EXPECT_EQ(none.asked, (std::vector<std::string>{"nowhere"}));
}

// Without a resolver of its own the item's hosts are looked up through the
// system's resolver.
TEST(HostPolicy, SystemResolverMatchesAnAddress) {
  RemoteHostInput in;
  // The .invalid domain is reserved and does not resolve, so the search has to get past a failed
  // lookup. The machine must resolve localhost to 127.0.0.1.
  in.TVXHosts = {"no-such-host.invalid", "localhost"};
  in.Call.Host = "127.0.0.1";
  auto got = selectTVXHost(ctx, "22", in);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->entry, "localhost");
}

TEST(HostPolicy, CandidateWithoutPortTakesTheRequestedOne) {
  FakeResolver resolver;
  // The empty default leaves web1 without a port, so the 2200 of the request is accepted and
  // becomes the port of the result.
  auto got = selectTVXHost(ctx, "", tvx({"web1"}, "web1:2200", resolver));
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->port, "2200");
}

TEST(HostPolicy, TargetHosts) {
  types::RotatedSecretValue rotated;
  types::RotatedSecretValue own;
  own.Username = "ops";
  rotated.LinkedHosts["zeta:2022"] = own;
  rotated.LinkedHosts["alpha"] = own;
  rotated.LinkedHosts["[::1]"] = own;  // skipped: not host or host:port
  auto linked = linkedHostCandidates(rotated, "22");
  ASSERT_EQ(linked.size(), 2u);
  EXPECT_EQ(linked[0].entry, "alpha");
  EXPECT_EQ(linked[0].port, "22");
  ASSERT_TRUE(linked[0].creds.has_value());
  EXPECT_EQ(linked[0].creds->Username, "ops");
  EXPECT_EQ(linked[1].entry, "zeta:2022");
  EXPECT_EQ(linked[1].port, "2022");
  EXPECT_TRUE(linkedHostCandidates(std::nullopt, "22").empty());

  // The endpoint has an empty entry, since it comes from the target itself and not from a list of
  // allowed hosts.
  const hostCandidate endpoint{"own.corp", "22", "", std::nullopt};
  RemoteHostInput in;
  // A linked item ignores the endpoint, so with no linked hosts own.corp is refused too.
  in.Linked = true;
  auto none = selectTargetHost(ctx, endpoint, in, {});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), kClient + "this linked target has no hosts, so no host is allowed");

  in.Linked = false;
  auto own1 = selectTargetHost(ctx, endpoint, in, {});
  ASSERT_TRUE(own1.has_value());
  EXPECT_EQ(own1->host, "own.corp");

  auto both = selectTargetHost(ctx, endpoint, in, linked);
  ASSERT_FALSE(both.has_value());
  // The endpoint is considered ahead of the linked hosts, yet the message lists the three in
  // sorted order.
  EXPECT_EQ(both.error().Message(),
            kClient + "this item runs on more than one host, so the payload must name one of: alpha:22, own.corp:22, "
                      "zeta:2022. Send " + kExample);
}

TEST(HostPolicy, PromptField) {
  // Each unwanted byte becomes one blank and runs are not merged: the line end and < give two,
  // then >, carriage return and tab give three.
  EXPECT_EQ(promptField("web1\n<b>\r\tx\x7f"), "web1  b   x ");
  EXPECT_EQ(promptField("caf\xc3\xa9"), "caf\xc3\xa9");
  // The text is 1025 bytes long, and a cut at 1024 would split the two-byte last character, so
  // that character is dropped whole.
  const std::string longText = std::string(1023, 'a') + "\xc3\xa9";
  EXPECT_EQ(promptField(longText), std::string(1023, 'a'));  // never cut inside a character
  EXPECT_EQ(promptField(std::string(2000, 'b')), std::string(1024, 'b'));
}

}  // namespace
}  // namespace morvelin::kvt
