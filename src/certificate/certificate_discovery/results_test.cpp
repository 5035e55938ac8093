#include "certificate/certificate_discovery/results.h"

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "certificate/certificate_discovery/nginx_testing.h"
#include "core/json.h"
#include "core/testing/skip.h"
#include "infra/log/testing.h"
#include "sdk/testing/client_stub.h"

namespace morvelin::certificate::discovery {
namespace {

using testing::NginxEstate;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Certificate items kept in memory, as the platform keeps them: a listing
// shows names, types and tags; a description adds the chain.
class ItemStore : public sdk::testing::ClientStub {
 public:
  std::map<std::string, types::Item> items;
  std::vector<std::string> calls;
  std::optional<std::string> listError;
  std::optional<std::string> createError;
  std::vector<types::UpdateCertificateValueInput> updates;
  std::vector<types::CreateCertificateInput> creates;

  Result<types::ListItemsInPathOutput> ListItemsInPath(const types::ListItemsInPathInput& in) override {
    calls.push_back("list " + in.Path);
    if (listError) return Fail(Error(*listError));
    types::ListItemsInPathOutput out;
    for (const auto& [name, item] : items) {
      if (!name.starts_with(in.Path)) continue;
      types::Item listed;
      listed.ItemName = item.ItemName;
      listed.ItemType = item.ItemType;
      listed.Tags = item.Tags;
      out.Items.push_back(listed);
    }
    return out;
  }
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput& in) override {
    calls.push_back("describe " + in.Name);
    auto it = items.find(in.Name);
    if (it == items.end()) return Fail(Error("item not found"));
    return types::DescribeItemOutput{.Item = it->second};
  }
  Result<types::CreateCertificateOutput> CreateCertificate(const types::CreateCertificateInput& in) override {
    calls.push_back("create " + in.Name);
    creates.push_back(in);
    if (createError) return Fail(Error(*createError));
    if (items.contains(in.Name)) return Fail(Error("status 409: AlreadyExists"));
    types::Item item;
    item.ItemName = in.Name;
    item.ItemID = static_cast<int64_t>(items.size()) + 1;
    item.ItemType = types::ItemType("CERTIFICATE");
    item.Tags = in.Tags;
    item.LastVersion = 1;
    Fill(item, *in.Body);
    items[in.Name] = item;
    return types::CreateCertificateOutput{.ItemId = item.ItemID};
  }
  Result<void> UpdateCertificateValue(const types::UpdateCertificateValueInput& in) override {
    calls.push_back(std::string(in.Body ? "new version " : "tags ") + in.Name);
    updates.push_back(in);
    auto it = items.find(in.Name);
    if (it == items.end()) return Fail(Error("item not found"));
    auto& tags = it->second.Tags;
    for (const auto& t : in.RemoveTags) std::erase(tags, t);
    tags.insert(tags.end(), in.AddTags.begin(), in.AddTags.end());
    if (in.Body) {
      ++it->second.LastVersion;
      Fill(it->second, *in.Body);
    }
    return {};
  }

 private:
  static void Fill(types::Item& item, const types::SetCertificateInfo& body) {
    types::CertificateChainInfo chain;
    chain.CertificateChain = body.CertificateChain;
    chain.CommonName = body.CertificateChain.empty() ? "" : body.CertificateChain[0].Subject.CommonName;
    chain.ExpirationEvents = body.ExpirationEvents;
    chain.CertificatePem = body.CertificatePem;
    item.ItemGeneralInfo.CertificateChainInfo = chain;
  }
};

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
  }
  void TearDown() override {
    log::SetLogger(previous_);
    ResolverHook() = nullptr;
  }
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
    return RunScanAndSaveResults(http_ex::CancelContext::Background(), &store_, &store_, in);
  }

  ItemStore store_;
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
  EXPECT_THAT(store_.items.at("/scans/a.example.test (Issuer A)").Tags,
              ElementsAre("a.example.test:" + P(), "127.0.0.1"));
  EXPECT_THAT(store_.items.at("/scans/~.example.test").Tags, ElementsAre("127.0.0.1:" + P()));
  const auto& create = store_.creates.front();
  EXPECT_EQ(create.ProtectionKey, "my-key");
  ASSERT_TRUE(create.Body.has_value());
  EXPECT_TRUE(create.Body->SetCertificate);
  EXPECT_TRUE(create.Body->SetEvents);
  EXPECT_EQ(create.Body->CertificateFormat.str(), "pem");
  EXPECT_EQ(create.Body->ExpirationEvents.size(), 1u);
  EXPECT_TRUE(create.Body->CertificatePem.starts_with("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_TRUE(create.Metadata.empty());
  EXPECT_FALSE(create.ItemProtected.has_value());

  store_.calls.clear();
  auto second = Run(Request());
  ASSERT_FALSE(second.Error.has_value());
  EXPECT_EQ(second.CountNew, 0);
  EXPECT_EQ(second.CountExisting, 3);
  for (const auto& c : store_.calls) {
    EXPECT_TRUE(c.starts_with("list ") || c.starts_with("describe ")) << c;
  }

  store_.calls.clear();
  auto in = Request();
  in.Targets.push_back({"x.example.test", ""});  // the wildcard once more
  auto third = Run(in);
  ASSERT_FALSE(third.Error.has_value());
  EXPECT_EQ(third.CountExisting, 3);
  EXPECT_THAT(store_.updates.back().AddTags, ElementsAre("127.0.0.1:" + P(), "x.example.test:" + P(), "127.0.0.1"));
  int writes = 0;
  for (const auto& c : store_.calls) writes += c.starts_with("tags ") || c.starts_with("new version ") || c.starts_with("create ");
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(store_.calls.back(), "tags /scans/~.example.test");
  EXPECT_FALSE(store_.updates.back().Body.has_value());
}

TEST_F(SaveTest, RenewedCertificateGetsANewVersion) {
  NEED_ESTATE();
  auto in = Request();
  in.Targets = {{"a.example.test", ""}};
  ASSERT_EQ(Run(in).CountNew, 1);
  ASSERT_TRUE(Estate()->RenewA());
  auto renewed = Run(in);
  ASSERT_FALSE(renewed.Error.has_value());
  EXPECT_EQ(renewed.CountExisting, 1);
  const auto& update = store_.updates.back();
  EXPECT_EQ(update.Name, "/scans/a.example.test");
  EXPECT_EQ(update.CreateNewVersion, std::optional<bool>(true));
  ASSERT_TRUE(update.Body.has_value());
  EXPECT_EQ(update.Body->CertificateChain.at(0).SerialNumber, "65");  // 101
  EXPECT_EQ(update.Body->ExpirationEvents.size(), 1u);
  EXPECT_EQ(update.ProtectionKey, "my-key");
  EXPECT_EQ(store_.items.at("/scans/a.example.test").LastVersion, 2);
}

TEST_F(SaveTest, RefusedCreationCountsAsExistingOtherFailuresAreRecorded) {
  NEED_ESTATE();
  auto in = Request();
  in.Targets = {{"127.0.0.1", ""}};
  store_.createError = "create failed: status 409";
  auto refused = Run(in);
  EXPECT_FALSE(refused.Error.has_value());
  EXPECT_EQ(refused.CountExisting, 1);
  EXPECT_THAT(refused.ItemNames, ElementsAre("/scans/~.example.test"));

  store_.createError = "boom";
  auto failed = Run(in);
  ASSERT_TRUE(failed.Error.has_value());
  EXPECT_EQ(failed.Error->Err.Message(), "1 targets failed to process: *.example.test");
  ASSERT_EQ(failed.FailedTargets.size(), 1u);
  EXPECT_EQ(failed.FailedTargets[0].Error, "failed to create certificate: boom");
  EXPECT_EQ(failed.CountFailed, 1);
}

TEST_F(SaveTest, StatisticsAndAFailingListing) {
  NEED_ESTATE();
  types::CertificateScanInput in;
  in.DefaultPortRanges = P() + ",1";
  in.Targets = {{"a.example.test", ""}, {"127.0.0.0/30", ""}};
  in.Folder = "/scans/";
  store_.listError = "status 500";
  auto got = Run(in);
  ASSERT_TRUE(got.Error.has_value());
  EXPECT_EQ(got.Error->Err.Message(), "failed to list items in folder: status 500");
  EXPECT_EQ(got.CountHosts, 4);
  EXPECT_EQ(got.CountFailed, 3);
  EXPECT_THAT(store_.calls, ElementsAre("list /scans/"));
}

TEST_F(SaveTest, Ipv6PairsAndTagsAreBracketed) {
  NEED_ESTATE();
  if (!Estate()->HasIpv6()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  types::CertificateScanInput in;
  in.DefaultPortRanges = P();
  in.Targets = {{"::1", ""}};
  in.Folder = "/v6";
  auto got = Run(in);
  ASSERT_FALSE(got.Error.has_value());
  EXPECT_EQ(got.CountHosts, 1);
  EXPECT_EQ(got.CountFailed, 0);
  EXPECT_THAT(store_.items.at("/v6/~.example.test").Tags, ElementsAre("[::1]:" + P()));
}

TEST_F(SaveTest, NothingFoundCallsNothing) {
  types::CertificateScanInput in;
  in.DefaultPortRanges = "1";
  in.Targets = {{"127.0.0.1", ""}, {"127.0.0.1", "2,3"}};
  auto got = Run(in);
  EXPECT_FALSE(got.Error.has_value());
  EXPECT_EQ(got.CountHosts, 3);
  EXPECT_EQ(got.CountFailed, 3);
  EXPECT_TRUE(store_.calls.empty());
}

TEST_F(SaveTest, BadPortListFailsTheScan) {
  types::CertificateScanInput in;
  in.DefaultPortRanges = "9-1";
  in.Targets = {{"127.0.0.1", ""}};
  auto got = Run(in);
  ASSERT_TRUE(got.Error.has_value());
  EXPECT_EQ(got.Error->Err.Message(),
            "scan failed: invalid port range 9-1: start port must be less than or equal to end port");
  EXPECT_EQ(got.CountHosts, 0);
  EXPECT_TRUE(store_.calls.empty());
  auto json = json::Marshal(got);
  ASSERT_TRUE(json.has_value());
  EXPECT_NE(json->find(R"("Error":{})"), std::string::npos) << *json;
  EXPECT_EQ(json->find("DomainCoverage"), std::string::npos) << *json;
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
