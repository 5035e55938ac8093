#include "certificate/certificate_discovery/subdomains.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "certificate/certificate_discovery/nginx_testing.h"
#include "core/testing/skip.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "infra/morvelin_api/duz/api.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::certificate::discovery {
namespace {

using ::testing::ElementsAre;

// The SQL source's stand-in: answers as the test scripts it.
class ScriptedSource : public DiscoveryService {
 public:
  std::function<Result<types::DomainList>()> next = [] { return Result<types::DomainList>(types::DomainList{}); };
  Result<types::DomainList> DiscoverSubDomainsCtx(const http_ex::CancelContext&, const std::string&) override {
    return next();
  }
  Result<types::DomainList> DiscoverSubDomainsWithPagination(const http_ex::CancelContext&, const std::string&,
                                                             const types::PaginationOptions&) override {
    return types::DomainList{};
  }
};

class SubdomainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rest_ = fake::FakeServer::Start();
    auto& s = DiscoverySourceSettings();
    s.restBaseURL = rest_->BaseUrl() + "/json?&exclude=expired&deduplicate=Y";
    s.politeWait = Duration{};
    s.retryBackoff = Milliseconds(1);
    ResetDiscoveryServices();
    sql_ = std::make_shared<ScriptedSource>();
    SqlSourceFactoryHook() = [this]() -> Result<std::shared_ptr<DiscoveryService>> { return sql_; };
    DiscoveryBudget() = Seconds(5);
    platform_ = std::make_unique<sdk::internal::platformtest::PlatformClient>("[]", 2);
    ASSERT_NE(platform_->client, nullptr);
  }
  void TearDown() override {
    DiscoverySourceSettings() = SourceSettings{};
    ResetDiscoveryServices();
    DiscoveryBudget() = Seconds(60);
  }
  void PlatformPages(std::vector<fake::DomainDiscoveryPage> pages) {
    platform_->platform->ScriptDomainDiscovery("example.test", std::move(pages));
  }
  Answer<subdomainsFound> Lookup() {
    return lookupSubdomains(http_ex::CancelContext::Background(), "example.test", platform_->client.get());
  }

  std::unique_ptr<fake::FakeServer> rest_;
  std::shared_ptr<ScriptedSource> sql_;
  std::unique_ptr<sdk::internal::platformtest::PlatformClient> platform_;
};

Result<types::DomainList> SqlFails() { return Fail(NewSourceError(ErrSourceUnavailable(), "transport", 0, Error("down"))); }

TEST_F(SubdomainTest, CoverageTable) {
  // REST rate-limited, SQL names: complete from the SQL source.
  rest_->Enqueue(fake::Reply::Json(429, ""));
  sql_->next = [] { return Result<types::DomainList>(types::DomainList{.SubDomains = {"a.example.test"}}); };
  auto a = Lookup();
  EXPECT_EQ(a.Source, "lustrel");
  EXPECT_EQ(a.Completeness, "complete");
  EXPECT_EQ(a.Reason, "");
  EXPECT_THAT(a.Value.names, ElementsAre("a.example.test"));

  // REST empty, SQL and platform failing: partial from the REST source.
  rest_->Enqueue(fake::Reply::Json(200, "[]"));
  sql_->next = SqlFails;
  PlatformPages({{.status = 500}});
  auto b = Lookup();
  EXPECT_EQ(b.Source, "lustrelRest");
  EXPECT_EQ(b.Completeness, "partial");
  EXPECT_EQ(b.Reason, "empty_answer");

  // All failing, the first with 503.
  for (int i = 0; i < 3; ++i) rest_->Enqueue(fake::Reply::Json(503, ""));
  auto c = Lookup();
  EXPECT_EQ(c.Source, "lustrelRest");
  EXPECT_EQ(c.Completeness, "unavailable");
  EXPECT_EQ(c.Reason, "http_5xx");

  // The platform complete with nothing.
  rest_->Enqueue(fake::Reply::Json(429, ""));
  PlatformPages({{.completeness = "complete"}});
  auto d = Lookup();
  EXPECT_EQ(d.Source, "morvelin_saas");
  EXPECT_EQ(d.Completeness, "complete");
  EXPECT_TRUE(d.Value.names.empty());

  // Partial, then a complete page: stays partial with the first reason.
  rest_->Enqueue(fake::Reply::Json(429, ""));
  PlatformPages({{.names = {"x.example.test"}, .completeness = "partial", .reason = "slow"},
                 {.names = {"y.example.test"}, .completeness = "complete"}});
  platform_->platform->ClearRequests();
  auto e = Lookup();
  EXPECT_EQ(e.Source, "morvelin_saas");
  EXPECT_EQ(e.Completeness, "partial");
  EXPECT_EQ(e.Reason, "slow");
  EXPECT_THAT(e.Value.names, ElementsAre("x.example.test", "y.example.test"));
  auto reqs = platform_->Received("POST", "/certificate-discovery/domain-discovery");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_NE(reqs[0].body.find(R"("discovery_service":"lustrelRest")"), std::string::npos) << reqs[0].body;
  EXPECT_NE(reqs[0].body.find(R"("Cursor":"")"), std::string::npos) << reqs[0].body;
  EXPECT_NE(reqs[1].body.find(R"("Cursor":"page-1")"), std::string::npos) << reqs[1].body;

  // A page that fails after a first one: the platform is unavailable.
  rest_->Enqueue(fake::Reply::Json(429, ""));
  PlatformPages({{.names = {"x.example.test"}, .completeness = "complete"}, {.status = 503}});
  auto f = Lookup();
  EXPECT_EQ(f.Completeness, "unavailable");
  EXPECT_EQ(f.Reason, "rate_limited");
}

TEST(HostNames, Table) {
  EXPECT_THAT(filterSubdomains({"*.example.test", "Example.test.", "A.Example.test.", "a.example.test", " b.example.test ",
                                "other.test", "badexample.test", "", "x.y.EXAMPLE.TEST"},
                               "example.test"),
              ElementsAre("a.example.test", "b.example.test", "x.y.example.test"));
}

TEST_F(SubdomainTest, PlatformCertificatesAreReportedWithPortZero) {
  static auto estate = testing::NginxEstate::Start();
  if (!estate) MORVELIN_SKIP_UNLESS_CI(estate.error().Message());
  std::ifstream in((*estate)->Dir() + "/aA.crt");
  std::stringstream pem;
  pem << in.rdbuf();
  auto certs = types::ParseCertificateChainToX509(pem.str());
  ASSERT_TRUE(certs.has_value());
  const auto& raw = certs->front().Raw();
  rest_->Enqueue(fake::Reply::Json(429, ""));
  sql_->next = SqlFails;
  types::CertResult known{.Domains = {"A.example.test."}, .RawCert = std::vector<uint8_t>(raw.begin(), raw.end())};
  types::CertResult broken{.Domains = {"broken.example.test"}, .RawCert = std::vector<uint8_t>{0, 0, 0}};
  PlatformPages({{.names = {"a.example.test", "elsewhere.test"}, .certificates = {known, broken},
                  .completeness = "complete"}});
  ResolverHook() = [](std::string_view host) -> std::optional<std::string> {
    if (host.ends_with("example.test")) return "127.0.0.1";
    return std::nullopt;
  };
  DiscoverSubdomainsHook() = discoverSubdomains;
  auto set = RunScan(http_ex::CancelContext::Background(), platform_->client.get(), std::to_string((*estate)->Port()),
                     {ScanTarget{.Host = "example.test", .TargetType = "domain"}}, {}, 1, Duration{});
  ResolverHook() = nullptr;
  ASSERT_TRUE(set.has_value());
  ASSERT_EQ(set->Coverage.size(), 1u);
  EXPECT_EQ(set->Coverage[0].Source, "morvelin_saas");
  auto& item = set->FoundCertificates.at(std::string("a.example.test|") + testing::kIssuerA).SameCNCertificates.at("21");
  // The platform's sighting (the bare name) and the scan's (name:port, then
  // the address that answered) come from two threads: either may arrive
  // first, so only the scan's own pair keeps its order.
  const std::string scanned = "a.example.test:" + std::to_string((*estate)->Port());
  EXPECT_THAT(item.Occurrences, ::testing::UnorderedElementsAre("a.example.test", scanned, "127.0.0.1"));
  auto at = std::find(item.Occurrences.begin(), item.Occurrences.end(), scanned);
  ASSERT_NE(at, item.Occurrences.end());
  ASSERT_NE(at + 1, item.Occurrences.end());
  EXPECT_EQ(*(at + 1), "127.0.0.1");
  // broken.example.test (unparsable certificate) was scanned instead: the
  // wildcard answers it.
  auto& wild = set->FoundCertificates.at(std::string("*.example.test|") + testing::kIssuerA).SameCNCertificates.at("20");
  EXPECT_THAT(wild.Occurrences, ::testing::Contains("broken.example.test:" + std::to_string((*estate)->Port())));
}

}  // namespace
}  // namespace morvelin::certificate::discovery
