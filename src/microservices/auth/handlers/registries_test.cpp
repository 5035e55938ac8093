/*
 * Pins start-up tables, text patterns and a stored record form of several services, so that a
 * change to one of these values shows up as a failing test. The pattern tests run rows of text and
 * expected verdict, the record test compares exact JSON and reads it back, and the table tests
 * compare sets, messages, capacities and expiries.
 */
#include "microservices/auth/handlers/registries.h"

#include <gtest/gtest.h>

#include "core/json.h"

#include "microservices/bis/operations/registries.h"
#include "microservices/common/cert_issuers/domain.h"
#include "microservices/common/email_sequencing/company_sizes.h"
#include "microservices/rotator/home_prefixes.h"
#include "microservices/common/usage_reports/caches.h"
#include "microservices/common/par/request_id.h"
#include "microservices/ridir/logs/fields.h"

namespace morvelin::auth_handlers {
namespace {

// One input and whether the pattern should accept it.
struct Row {
  std::string text;
  bool ok;
};

// A domain needs no dot, as x@localhost shows. The last two rows sit on either side of the label
// limit: 64 characters fail and 63 pass.
TEST(StartupPatterns, EmailAddresses) {
  for (const auto& r : std::vector<Row>{
           {"ann@example.com", true},
           {"a.b+tag!#$%&'*/=?^_`{|}~-@sub.example.co", true},
           {"x@localhost", true},
           {"@example.com", false},
           {"ann@", false},
           {"ann@-example.com", false},
           {"ann@example-.com", false},
           {"ann@exa mple.com", false},
           {"ann@example..com", false},
           {"ann@" + std::string(64, 'a') + ".com", false},
           {"ann@" + std::string(63, 'a') + ".com", true},
       }) {
    EXPECT_EQ(IsEmailAddress(r.text), r.ok) << r.text;
  }
}

TEST(StartupPatterns, UniversalIdentityTokens) {
  // 57 + 3 = 60 characters, with the three symbols of the Base64 alphabet included.
  const std::string sixty = std::string(57, 'A') + "+/=";
  for (const auto& r : std::vector<Row>{
           {"u-" + sixty, true},
           {"u-" + std::string(59, 'a'), false},
           {"u-" + std::string(61, 'a'), false},
           {"u-" + std::string(59, 'a') + "-", false},
           {"U-" + sixty, false},
           {"x u-" + sixty, false},
       }) {
    EXPECT_EQ(IsUniversalIdentityToken(r.text), r.ok) << r.text << " (" << r.text.size() << ")";
  }
}

// A wildcard counts only as the whole first label, so "*.example.com" passes while "*example.com"
// and "a.*.example.com" fail. One trailing dot is allowed, two are not.
TEST(StartupPatterns, DomainNames) {
  for (const auto& r : std::vector<Row>{
           {"example.com", true},
           {"*.example.com", true},
           {"example.com.", true},
           {"a", true},
           {"xn--bcher-kva.example", true},
           {"-example.com", false},
           {"example-.com", false},
           {"sub.-x.com", false},
           {"example..com", false},
           {"a.*.example.com", false},
           {"*example.com", false},
           {"**.example.com", false},
           {"example.com..", false},
       }) {
    EXPECT_EQ(cert_issuers::IsDomainName(r.text), r.ok) << r.text;
  }
}

// An empty id is refused, and so is one with a space or a slash in it.
TEST(StartupPatterns, PushedRequestIds) {
  for (const auto& r : std::vector<Row>{{"abc_DEF-123", true}, {"", false}, {"a b", false}, {"a/b", false}}) {
    EXPECT_EQ(par::IsRequestId(r.text), r.ok) << r.text;
  }
}

TEST(PushedRequests, RecordJsonAndItsOmissions) {
  par::GatewayRecord g;
  g.Record.CodeChallenge = "ch";
  g.Record.CodeChallengeMethod = "S256";
  g.Record.State = "st";
  g.Record.RedirectURI = "http://127.0.0.1:5/cb";
  g.Record.AccessID = "p-1";
  g.Record.CreatedAt = 1700000000;
  // Fields left unset, such as tenant, expires_at and enforce_client_type, are missing from the
  // JSON instead of being written as empty values.
  EXPECT_EQ(*json::Marshal(g),
            R"({"record":{"code_challenge":"ch","code_challenge_method":"S256","state":"st",)"
            R"("redirect_uri":"http://127.0.0.1:5/cb","access_id":"p-1","created_at":1700000000}})");
  g.Record.Tenant = "t";
  g.Record.GatewayRelayURL = "https://gw";
  g.Record.ExpiresAt = 1700000600;
  g.EnforceClientType = true;
  // Key order does not follow the order of assignment: Tenant is set after CreatedAt, yet tenant
  // comes out before created_at.
  EXPECT_EQ(*json::Marshal(g),
            R"({"record":{"code_challenge":"ch","code_challenge_method":"S256","state":"st",)"
            R"("redirect_uri":"http://127.0.0.1:5/cb","access_id":"p-1","tenant":"t","gateway_relay_url":"https://gw",)"
            R"("created_at":1700000000,"expires_at":1700000600},"enforce_client_type":true})");
  par::GatewayRecord back;
  ASSERT_TRUE(json::Unmarshal(*json::Marshal(g), back));
  EXPECT_EQ(back.Record.ExpiresAt, 1700000600);
  EXPECT_TRUE(back.EnforceClientType);
  // AccessInfo was never set, so it has to be empty still after the round trip.
  EXPECT_FALSE(back.AccessInfo);
}

TEST(StartupTables, AuthenticationServiceValues) {
  const auto& origins = PortalOrigins();
  ASSERT_FALSE(origins.empty());
  // An even size keeps origins[i + 1] in range in the loop below, which moves on by pairs.
  ASSERT_EQ(origins.size() % 2, 0u);
  for (size_t i = 0; i < origins.size(); i += 2) {
    EXPECT_EQ(origins[i + 1], origins[i] + "/*");
    EXPECT_TRUE(origins[i].starts_with("https://")) << origins[i];
  }
  EXPECT_EQ(kTokenSigningMethod, "HS256");
  EXPECT_EQ(kRequestFunnelTimeout, Seconds(10));
  std::vector<std::pair<size_t, Duration>> caches;
  // Names are left out of the comparison; order, capacity and expiry count.
  for (const auto& c : Caches()) caches.emplace_back(c.capacity, c.expiry);
  EXPECT_EQ(caches, (std::vector<std::pair<size_t, Duration>>{{100, Duration()},
                                                              {100, Duration()},
                                                              {100, Duration()},
                                                              {10000, Duration()},
                                                              {5000, Duration()},
                                                              {5000, Duration()}}));
}

TEST(StartupTables, LogFieldsAndUsageOperations) {
  EXPECT_EQ(ridir_logs::LogFieldNames(),
            (std::set<std::string, std::less<>>{"account_id", "access_id", "action", "remote_addr", "status",
                                                "request_parameters"}));
  EXPECT_EQ(bis_operations::ErrReportPageLockBusy().Message(),
            "qjn usage items report page processing is in progress (lock busy)");
  // Both errors carry the same text, so the message does not tell which one was returned.
  EXPECT_EQ(bis_operations::ErrReportLockBusy().Message(),
            "qjn usage items report page processing is in progress (lock busy)");
  EXPECT_EQ(email_sequencing::CompanySizes(),
            (std::set<std::string, std::less<>>{"1-50", "50-250", "250-1000", "1000-5000", "5000+"}));
  EXPECT_EQ(rotator::HomeFolderPrefixes(), (std::vector<std::string_view>{"~/", "$HOME/", "${HOME}/"}));
  for (const auto& c : usage_reports::Caches()) {
    EXPECT_EQ(c.capacity, 500u);
    EXPECT_EQ(c.expiry, Minutes(30));
  }
  // The loop above would pass on an empty table, so the count is checked as well.
  EXPECT_EQ(usage_reports::Caches().size(), 2u);
  // Stops the test before [0] is read from an empty table.
  ASSERT_EQ(limits::Caches().size(), 1u);
  EXPECT_EQ(limits::Caches()[0].capacity, 5000u);
  EXPECT_EQ(limits::Caches()[0].expiry, Duration());
  ASSERT_EQ(bis_operations::Caches().size(), 1u);
  EXPECT_EQ(bis_operations::Caches()[0].capacity, 200u);
  EXPECT_EQ(bis_operations::Caches()[0].expiry, Minutes(5));
}

}  // namespace
}  // namespace morvelin::auth_handlers
