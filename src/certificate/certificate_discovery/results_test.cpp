#include "certificate/certificate_discovery/results.h"

#include <map>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "certificate/certificate_discovery/nginx_testing.h"
#include "core/json.h"
#include "core/testing/skip.h"
#include "infra/log/testing.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::certificate::discovery {
namespace {

using testing::NginxEstate;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Saving against the fake platform through the real client: the items, tags,
// versions and chains the platform keeps, and the requests it received.
class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = log::GetLogger();
    log::SetLogger(std::make_shared<log::testing::RecordingLogger>());
    ResolverHook() = [](std::string_view host) -> std::optional<std::string> {
      if (host.ends_with(".example.test")) return "127.0.0.1";
      return std::nullopt;
    };
    DiscoverSubdomainsHook() = [](const http_ex::CancelContext&, sdk::AdminClient*, const ExcludeFilter*,
                                  ResultChannel&, TargetChannel&, const ScanTarget& t) -> Result<DomainCoverage> {
      return DomainCoverage{.Domain = t.Host, .Completeness = "complete"};
    };
    p_ = std::make_unique<sdk::internal::platformtest::PlatformClient>(Seed(), 2, ItemsPageSize());
    ASSERT_NE(p_->client, nullptr);
  }
  void TearDown() override {
    log::SetLogger(previous_);
    ResolverHook() = nullptr;
  }
  virtual std::string Seed() const { return "[]"; }
  virtual int64_t ItemsPageSize() const { return 1000; }
  static NginxEstate* Estate() {
    static auto estate = NginxEstate::Start();
    return estate ? estate->get() : nullptr;
  }
  std::string P() const { return std::to_string(Estate()->Port()); }
  // a.example.test (A on SNI, B on 127.0.0.2) and the wildcard (127.0.0.1).
  types::CertificateScanInput Request() const {
    types::CertificateScanInput in;
    in.DefaultPortRanges = P();
    in.Targets = {{"a.example.test", ""}, {"127.0.0.1", ""}, {"127.0.0.2", ""}};
    in.Folder = "/scans";
    in.ExpirationEvents = {{.SecondsBefore = 86400}};
    in.ProtectionKey = "my-key";
    in.MaxWorkers = 1;  // sightings arrive in target order
    return in;
  }
  ScanResults Run(const types::CertificateScanInput& in) {
    return RunScanAndSaveResults(http_ex::CancelContext::Background(), p_->client.get(), p_->client.get(), in);
  }
  types::Item Item(const std::string& name) {
    sdk::DescribeItemInput d;
    d.Name = name;
    auto got = p_->client->DescribeItem(d);
    EXPECT_TRUE(got.has_value() && got->Item.has_value()) << name;
    return got && got->Item ? *got->Item : types::Item{};
  }
  // The item writes the platform received (creations and updates).
  std::vector<std::string> Writes() const {
    std::vector<std::string> out;
    for (const auto& r : p_->platform->Account().Server().Requests()) {
      if (r.path == "/item" && (r.method == "POST" || r.method == "PUT")) out.push_back(r.method);
    }
    return out;
  }

  std::unique_ptr<sdk::internal::platformtest::PlatformClient> p_;
  std::shared_ptr<log::LoggerI> previous_;
};

#define NEED_ESTATE()  \
  if (Estate() == nullptr) MORVELIN_SKIP_UNLESS_CI(NginxEstate::Start().error().Message())

TEST_F(SaveTest, FirstRunCreatesSecondWritesNothingOneMoreHostUpdatesTags) {
  NEED_ESTATE();
  auto first = Run(Request());
  ASSERT_FALSE(first.Error.has_value()) << first.Error->Err.Message();
  EXPECT_EQ(first.CountNew, 3);
  EXPECT_EQ(first.CountExisting, 0);
  EXPECT_EQ(first.CountHosts, 3);
  EXPECT_EQ(first.CountFailed, 0);
  EXPECT_THAT(first.ItemNames, UnorderedElementsAre("/scans/~.example.test", "/scans/a.example.test (Issuer A)",
                                                    "/scans/a.example.test (Issuer B)"));
  auto a = Item("/scans/a.example.test (Issuer A)");
  EXPECT_EQ(a.ItemType.str(), "CERTIFICATE");
  EXPECT_THAT(a.Tags, ElementsAre("a.example.test:" + P(), "127.0.0.1"));
  EXPECT_EQ(a.LastVersion, 1);
  EXPECT_EQ(a.ItemMetadata, "");  // the certificate alone: no description
  auto uploads = p_->Received("GET", "/upload-certificate-creds");
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_EQ(uploads[0].query["protection_key_name"], std::vector<std::string>{"my-key"});
  ASSERT_TRUE(a.ItemGeneralInfo->CertificateChainInfo.has_value());
  const auto& chain = *a.ItemGeneralInfo->CertificateChainInfo;
  EXPECT_EQ(chain.CommonName, "a.example.test");
  ASSERT_FALSE(chain.CertificateChain.empty());
  EXPECT_EQ(chain.CertificateChain[0].Issuer.CommonName, "Issuer A");
  EXPECT_EQ(chain.ExpirationEvents.size(), 1u);
  EXPECT_EQ(chain.CertificateFormat, "pem");
  EXPECT_TRUE(chain.CertificatePem.starts_with("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_THAT(Item("/scans/~.example.test").Tags, ElementsAre("127.0.0.1:" + P()));
  EXPECT_THAT(Item("/scans/a.example.test (Issuer B)").Tags, ElementsAre("127.0.0.2:" + P()));

  p_->platform->ClearRequests();
  auto second = Run(Request());
  ASSERT_FALSE(second.Error.has_value());
  EXPECT_EQ(second.CountNew, 0);
  EXPECT_EQ(second.CountExisting, 3);
  EXPECT_TRUE(Writes().empty());

  p_->platform->ClearRequests();
  auto in = Request();
  in.Targets.push_back({"x.example.test", ""});  // the wildcard once more
  auto third = Run(in);
  ASSERT_FALSE(third.Error.has_value());
  EXPECT_EQ(third.CountExisting, 3);
  EXPECT_EQ(Writes(), std::vector<std::string>{"PUT"});
  auto wildcard = Item("/scans/~.example.test");
  EXPECT_THAT(wildcard.Tags, ElementsAre("127.0.0.1:" + P(), "x.example.test:" + P(), "127.0.0.1"));
  EXPECT_EQ(wildcard.LastVersion, 1);  // no new version for new tags
}

TEST_F(SaveTest, RenewedCertificateGetsANewVersion) {
  NEED_ESTATE();
  auto in = Request();
  in.Targets = {{"a.example.test", ""}};
  ASSERT_EQ(Run(in).CountNew, 1);
  const std::string before = Item("/scans/a.example.test").ItemGeneralInfo->CertificateChainInfo->CertificateChain.at(0).SerialNumber;
  ASSERT_TRUE(Estate()->RenewA());
  p_->platform->ClearRequests();
  auto renewed = Run(in);
  ASSERT_FALSE(renewed.Error.has_value()) << renewed.Error->Err.Message();
  EXPECT_EQ(renewed.CountExisting, 1);
  EXPECT_EQ(renewed.CountNew, 0);
  EXPECT_EQ(Writes(), std::vector<std::string>{"PUT"});
  auto item = Item("/scans/a.example.test");
  EXPECT_EQ(item.LastVersion, 2);
  ASSERT_TRUE(item.ItemGeneralInfo->CertificateChainInfo.has_value());
  const auto& chain = *item.ItemGeneralInfo->CertificateChainInfo;
  EXPECT_NE(chain.CertificateChain.at(0).SerialNumber, before);
  EXPECT_EQ(chain.ExpirationEvents.size(), 1u);
  EXPECT_THAT(item.Tags, ElementsAre("a.example.test:" + P(), "127.0.0.1"));
}

TEST_F(SaveTest, FailedWritesAreRecordedPerCertificate) {
  NEED_ESTATE();
  auto in = Request();
  in.Targets = {{"127.0.0.1", ""}};
  ASSERT_TRUE(p_->platform->FailOperation("CreateItem", 500));
  auto failed = Run(in);
  ASSERT_TRUE(failed.Error.has_value());
  EXPECT_EQ(failed.Error->Err.Message(), "1 targets failed to process: *.example.test");
  ASSERT_EQ(failed.FailedTargets.size(), 1u);
  EXPECT_TRUE(failed.FailedTargets[0].Error.starts_with("failed to create certificate: ")) << failed.FailedTargets[0].Error;
  EXPECT_EQ(failed.FailedTargets[0].Host, "*.example.test");
  EXPECT_EQ(failed.CountFailed, 1);
  EXPECT_EQ(failed.CountNew, 0);
}

TEST_F(SaveTest, StatisticsAndAFailingListing) {
  NEED_ESTATE();
  types::CertificateScanInput in;
  in.DefaultPortRanges = P() + ",1";
  in.Targets = {{"a.example.test", ""}, {"127.0.0.0/30", ""}};
  in.Folder = "/scans/";
  ASSERT_TRUE(p_->platform->FailOperation("ListItemsInPath", 500));
  auto got = Run(in);
  ASSERT_TRUE(got.Error.has_value());
  EXPECT_TRUE(got.Error->Err.Message().starts_with("failed to list items in folder: ")) << got.Error->Err.Message();
  EXPECT_EQ(got.CountHosts, 4);
  EXPECT_EQ(got.CountFailed, 3);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(SaveTest, Ipv6PairsAndTagsAreBracketed) {
  NEED_ESTATE();
  if (!Estate()->HasIpv6()) MORVELIN_SKIP_UNLESS_CI("no IPv6 loopback on this machine");
  types::CertificateScanInput in;
  in.DefaultPortRanges = P();
  in.Targets = {{"::1", ""}};
  in.Folder = "/v6";
  auto got = Run(in);
  ASSERT_FALSE(got.Error.has_value());
  EXPECT_EQ(got.CountHosts, 1);
  EXPECT_EQ(got.CountFailed, 0);
  EXPECT_THAT(Item("/v6/~.example.test").Tags, ElementsAre("[::1]:" + P()));
}

TEST_F(SaveTest, NothingFoundCallsNothing) {
  types::CertificateScanInput in;
  in.DefaultPortRanges = "1";
  in.Targets = {{"127.0.0.1", ""}, {"127.0.0.1", "2,3"}};
  p_->platform->ClearRequests();
  auto got = Run(in);
  EXPECT_FALSE(got.Error.has_value());
  EXPECT_EQ(got.CountHosts, 3);
  EXPECT_EQ(got.CountFailed, 3);
  for (const auto& r : p_->platform->Account().Server().Requests()) ADD_FAILURE() << r.method << " " << r.path;
}

TEST_F(SaveTest, BadPortListFailsTheScan) {
  types::CertificateScanInput in;
  in.DefaultPortRanges = "9-1";
  in.Targets = {{"127.0.0.1", ""}};
  p_->platform->ClearRequests();
  auto got = Run(in);
  ASSERT_TRUE(got.Error.has_value());
  EXPECT_EQ(got.Error->Err.Message(),
            "scan failed: invalid port range 9-1: start port must be less than or equal to end port");
  EXPECT_EQ(got.CountHosts, 0);
  EXPECT_TRUE(p_->platform->Account().Server().Requests().empty());
  auto json = json::Marshal(got);
  ASSERT_TRUE(json.has_value());
  EXPECT_NE(json->find(R"("Error":{})"), std::string::npos) << *json;
  EXPECT_EQ(json->find("DomainCoverage"), std::string::npos) << *json;
}

// An item of another type holds the name: the listing of certificates does
// not show it, and the platform refuses the creation with 409.
class SaveOverATakenNameTest : public SaveTest {
 protected:
  std::string Seed() const override {
    return R"([{"kind": "item", "name": "/scans/~.example.test", "item_type": "STATIC_SECRET"}])";
  }
};

TEST_F(SaveOverATakenNameTest, RefusedCreationCountsAsExisting) {
  NEED_ESTATE();
  auto in = Request();
  in.Targets = {{"127.0.0.1", ""}};
  auto refused = Run(in);
  EXPECT_FALSE(refused.Error.has_value()) << refused.Error->Err.Message();
  EXPECT_EQ(refused.CountExisting, 1);
  EXPECT_EQ(refused.CountNew, 0);
  EXPECT_THAT(refused.ItemNames, ElementsAre("/scans/~.example.test"));
  EXPECT_TRUE(refused.FailedTargets.empty()) << refused.FailedTargets[0].Error;
  EXPECT_EQ(Item("/scans/~.example.test").ItemType.str(), "STATIC_SECRET");
}

// The platform lists the folder one item a page: every page is read, so
// the certificates of the later pages are found as existing too (and a
// renewal among them is saved as their new version).
class SaveOverPagesTest : public SaveTest {
 protected:
  int64_t ItemsPageSize() const override { return 1; }
};

TEST_F(SaveOverPagesTest, CertificatesOnLaterPagesAreFoundAsExisting) {
  NEED_ESTATE();
  auto first = Run(Request());
  ASSERT_FALSE(first.Error.has_value()) << first.Error->Err.Message();
  ASSERT_EQ(first.CountNew, 3);
  p_->platform->ClearRequests();
  auto second = Run(Request());
  ASSERT_FALSE(second.Error.has_value()) << second.Error->Err.Message();
  EXPECT_EQ(second.CountNew, 0);
  EXPECT_EQ(second.CountExisting, 3);
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(p_->Received("GET", "/items-in-path").size(), 3u);
}

TEST(FormatCoverageSummary, Lines) {
  EXPECT_EQ(FormatCoverageSummary({}), "");
  EXPECT_EQ(FormatCoverageSummary({{.Domain = "a.example.test", .Completeness = "complete"},
                                   {.Domain = "b.example.test", .Completeness = "partial", .Reason = "truncated"},
                                   {.Domain = "c.example.test", .Completeness = "unavailable", .Reason = "transport"}}),
            "Public domain coverage: 1 complete, 1 partial, 1 unavailable (b.example.test: truncated; "
            "c.example.test: transport)");
  EXPECT_EQ(FormatCoverageSummary({{.Domain = "a.example.test", .Completeness = "whatever"}}),
            "Public domain coverage: 1 complete, 0 partial, 0 unavailable");
}

}  // namespace
}  // namespace morvelin::certificate::discovery

namespace morvelin::certificate::discovery {
namespace {

TEST(DebugSetting, SendsLaterLinesToStandardOutput) {
  auto previous = log::GetLogger();
  types::CertificateScanInput in;
  in.DefaultPortRanges = "x";
  in.Targets = {{"127.0.0.1", ""}};
  in.Debug = true;
  ::testing::internal::CaptureStdout();
  (void)RunScanAndSaveResults(http_ex::CancelContext::Background(), nullptr, nullptr, in);
  log::Debugf("a later line");
  std::string out = ::testing::internal::GetCapturedStdout();
  log::SetLogger(previous);
  EXPECT_NE(out.find("[certificate scanner] starting certificate scan: targets=1, folder="), std::string::npos) << out;
  EXPECT_NE(out.find("failed to parse default port ranges 'x'"), std::string::npos) << out;
  EXPECT_NE(out.find("a later line"), std::string::npos) << out;
  EXPECT_NE(out.find("certificate-scanner"), std::string::npos) << out;
}

}  // namespace
}  // namespace morvelin::certificate::discovery
