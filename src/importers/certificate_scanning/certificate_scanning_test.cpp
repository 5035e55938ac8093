#include "importers/certificate_scanning/certificate_scanning.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "certificate/certificate_discovery/engine.h"
#include "certificate/certificate_discovery/nginx_testing.h"
#include "core/json.h"
#include "core/testing/skip.h"
#include "importers/testing/runner_testing.h"
#include "sdk/client.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::importer::certificate_scanning {
namespace {

using certificate::discovery::testing::NginxEstate;
using importer::testing::RecordingLog;
using ::testing::UnorderedElementsAre;

template <class T>
std::string errorOf(const Result<T>& r) {
  return r ? "" : r.error().Message();
}

voduv::CertificatePayload payload(const std::string& folder, std::vector<types::CertificateScanTarget> targets) {
  voduv::CertificatePayload p;
  p.Folder = folder;
  p.Targets = std::move(targets);
  return p;
}

TEST(CertificateScanningInit, ChecksThePayloadInOrder) {
  struct {
    std::string name;
    Any payload;
    std::string want;
  } cases[] = {
      {"another type", Any::Of(std::string("x")),
       "invalid payload type for certificate scanning migration: expected *voduv.CertificatePayload, got string"},
      {"no folder and no targets: the folder first", Any::Of(payload("", {})),
       "folder is required for certificate scanning migration"},
      {"no targets", Any::Of(payload("/certs", {})),
       "at least one target is required for certificate scanning migration"},
      {"a folder without /", Any::Of(payload("certs", {{"a.example.test", ""}})),
       "folder must start with '/' (got: certs)"},
  };
  for (const auto& c : cases) {
    CertificateScannerFetcher f;
    EXPECT_EQ(errorOf(f.Init(c.payload)), c.want) << c.name;
    EXPECT_TRUE(f.CertificateScanInput.Folder.empty()) << c.name;
    EXPECT_TRUE(f.Payload.Targets.empty()) << c.name;
  }
}

TEST(CertificateScanningInit, BuildsTheSettingsWithTheirDefaults) {
  CertificateScannerFetcher f;
  auto p = payload("/certs", {{"a.example.test", "8443"}});
  p.ExcludeHosts = {"10.0.0.9"};
  p.ExpirationEvents = {{.SecondsBefore = 86400}};
  ASSERT_TRUE(f.Init(Any::Of(p)));
  const auto& s = f.CertificateScanInput;
  EXPECT_EQ(s.Folder, "/certs");
  EXPECT_EQ(s.DefaultPortRanges, "443");
  EXPECT_EQ(s.MaxWorkers, 3);
  EXPECT_EQ(s.MaxDialTimout, Seconds(5));
  EXPECT_EQ(s.MaxScanDuration, Hours(1));
  EXPECT_EQ(s.ProtectionKey, "");
  EXPECT_EQ(s.ExcludeHosts, std::vector<std::string>{"10.0.0.9"});
  ASSERT_EQ(s.Targets.size(), 1u);
  EXPECT_EQ(s.Targets[0].PortRanges, "8443");
  ASSERT_EQ(s.ExpirationEvents.size(), 1u);

  CertificateScannerFetcher g;
  p.PortRanges = "443,8443";
  p.MaxWorkers = 7;
  p.MaxDialTimeout = 2;
  p.MaxScanDuration = 90;
  ASSERT_TRUE(g.Init(Any::Of(p)));
  EXPECT_EQ(g.CertificateScanInput.DefaultPortRanges, "443,8443");
  EXPECT_EQ(g.CertificateScanInput.MaxWorkers, 7);
  EXPECT_EQ(g.CertificateScanInput.MaxDialTimout, Seconds(2));
  EXPECT_EQ(g.CertificateScanInput.MaxScanDuration, Seconds(90));
}

// A fetcher whose scan is recorded and answered with `outcome`.
struct Recorded {
  std::vector<types::CertificateScanInput> inputs;
  std::vector<std::optional<http_ex::CancelContext::Clock::time_point>> deadlines;
};

std::unique_ptr<CertificateScannerFetcher> recordingFetcher(const std::string& settingsJson, Recorded* rec,
                                                            ScanResults outcome = {}) {
  auto f = std::make_unique<CertificateScannerFetcher>();
  EXPECT_TRUE(json::Unmarshal(settingsJson, *f));
  f->ScanAndSave = [rec, outcome](const http_ex::CancelContext& ctx, sdk::AdminClient*, sdk::AdminClient*,
                                 const types::CertificateScanInput& in) {
    rec->inputs.push_back(in);
    rec->deadlines.push_back(ctx.Deadline());
    return outcome;
  };
  return f;
}

FetcherInput input(RecordingLog* log, const std::string& prefix, const std::string& key) {
  auto in = NewFetcherInput(http_ex::CancelContext::Background(), log, nullptr, 1);
  in.Prefix = prefix;
  in.ProtectionKey = key;
  return in;
}

TEST(CertificateScanningFetch, AFetcherFilledFromJsonTakesTheMigrationPrefix) {
  Recorded rec;
  RecordingLog log;
  auto f = recordingFetcher(R"({"targets":[{"host":"a.example.test","portRanges":""}],"max_scan_duration":-1})", &rec);
  ASSERT_TRUE(f->Fetch(input(&log, "/migrated", "key-1")));
  ASSERT_EQ(rec.inputs.size(), 1u);
  EXPECT_EQ(rec.inputs[0].Folder, "/migrated");
  EXPECT_EQ(rec.inputs[0].ProtectionKey, "key-1");
  EXPECT_FALSE(rec.deadlines[0].has_value());  // a negative duration: no limit
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "INFO Certificate migration fetch started - folder: , prefix: /migrated, targets count: 1",
                             "INFO Folder not specified in payload, using migration prefix as target location: /migrated",
                             "INFO Certificate migration validation passed - using folder: /migrated",
                             "INFO Certificate scan configuration - folder: /migrated, port ranges: 443, max workers: "
                             "3, targets: 1",
                             "INFO Starting certificate scanning migration for folder: /migrated",
                             "INFO Certificate scanning summary: 0 new, 0 updated, 0 hosts scanned"}));

  // A later run reuses the settings and takes only the new protection key.
  f->Payload.Targets.clear();
  ASSERT_TRUE(f->Fetch(input(&log, "/elsewhere", "key-2")));
  ASSERT_EQ(rec.inputs.size(), 2u);
  EXPECT_EQ(rec.inputs[1].Folder, "/migrated");
  EXPECT_EQ(rec.inputs[1].Targets.size(), 1u);
  EXPECT_EQ(rec.inputs[1].ProtectionKey, "key-2");
  EXPECT_NE(log.Joined().find("INFO Certificate scan using pre-populated config - folder: /migrated, targets: 1\n"),
            std::string::npos);
  ASSERT_TRUE(f->Fetch(input(&log, "", "")));
  EXPECT_EQ(rec.inputs[2].ProtectionKey, "key-2");
}

TEST(CertificateScanningFetch, TheScanLimitDefaultsToOneHour) {
  Recorded rec;
  RecordingLog log;
  auto f = recordingFetcher(R"({"folder":"/c","targets":[{"host":"h","portRanges":""}]})", &rec);
  const auto before = http_ex::CancelContext::Clock::now();
  ASSERT_TRUE(f->Fetch(input(&log, "", "")));
  ASSERT_TRUE(rec.deadlines[0].has_value());
  const auto limit = *rec.deadlines[0] - before;
  EXPECT_GE(limit, std::chrono::minutes(59));
  EXPECT_LE(limit, std::chrono::minutes(61));
}

TEST(CertificateScanningFetch, SettingsThatCannotScan) {
  struct {
    std::string settings, prefix, want, logged;
  } cases[] = {
      {R"({"targets":[{"host":"h","portRanges":""}]})", "",
       "folder is required for certificate scanning migration (must be specified in payload or migration prefix)",
       "ERROR Certificate migration validation failed: folder is required (either in payload or migration prefix)"},
      {R"({"targets":[{"host":"h","portRanges":""}]})", "certs", "folder must start with '/' (got: certs)",
       "ERROR Certificate migration validation failed: folder must start with '/' (got: certs)"},
      {R"({"folder":"/c","targets":[]})", "", "at least one target is required for certificate scanning migration",
       "ERROR Certificate migration validation failed: at least one target is required"},
  };
  for (const auto& c : cases) {
    Recorded rec;
    RecordingLog log;
    auto f = recordingFetcher(c.settings, &rec);
    EXPECT_EQ(errorOf(f->Fetch(input(&log, c.prefix, ""))), c.want);
    EXPECT_EQ(log.Lines().back(), c.logged);
    EXPECT_TRUE(rec.inputs.empty());
    // Not left running: the next run gets past the guard.
    EXPECT_EQ(errorOf(f->Fetch(input(&log, c.prefix, ""))), c.want);
  }
}

TEST(CertificateScanningFetch, OutcomesWithErrors) {
  ScanResults partial{.CountNew = 0, .CountExisting = 2, .CountHosts = 3, .CountFailed = 1};
  partial.Error = certificate::discovery::RunError(Error("1 target failed"));
  Recorded rec;
  RecordingLog log;
  auto f = recordingFetcher(R"({"folder":"/c","targets":[{"host":"h","portRanges":""}]})", &rec, partial);
  EXPECT_TRUE(f->Fetch(input(&log, "", "")));
  auto lines = log.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            "INFO Certificate scanning completed with errors: 0 new, 2 updated, 3 hosts scanned, 1 failed");
  EXPECT_EQ(lines.back(), "INFO Error details: 1 target failed");
  ASSERT_TRUE(f->GetLastScanResults());
  EXPECT_EQ(f->GetLastScanResults()->CountExisting, 2);

  ScanResults failed;
  failed.Error = certificate::discovery::RunError(Error("no host answered"));
  RecordingLog log2;
  auto g = recordingFetcher(R"({"folder":"/c","targets":[{"host":"h","portRanges":""}]})", &rec, failed);
  EXPECT_EQ(errorOf(g->Fetch(input(&log2, "", ""))), "no host answered");
  EXPECT_EQ(log2.Lines().back(), "INFO Certificate scanning failed: no host answered");
}

TEST(CertificateScanningFetch, OneScanAtATimeAndTheLastOutcomeMeanwhile) {
  CertificateScannerFetcher f;
  ASSERT_TRUE(json::Unmarshal(R"({"folder":"/c","targets":[{"host":"h","portRanges":""}]})", f));
  std::promise<void> started, release;
  auto releaseFuture = release.get_future().share();
  int64_t runs = 0;
  f.ScanAndSave = [&](const http_ex::CancelContext&, sdk::AdminClient*, sdk::AdminClient*,
                      const types::CertificateScanInput&) {
    ++runs;
    if (runs == 2) {
      started.set_value();
      releaseFuture.wait();
    }
    return ScanResults{.CountNew = runs};
  };
  RecordingLog log;
  EXPECT_FALSE(f.GetLastScanResults());
  ASSERT_TRUE(f.Fetch(input(&log, "", "")));
  auto second = std::async(std::launch::async, [&] { return f.Fetch(input(&log, "", "")); });
  started.get_future().wait();
  RecordingLog log2;
  EXPECT_EQ(errorOf(f.Fetch(input(&log2, "", ""))), "scan already in progress");
  EXPECT_EQ(log2.Lines().back(), "ERROR Certificate scan already in progress, skipping this run");
  ASSERT_TRUE(f.GetLastScanResults());
  EXPECT_EQ(f.GetLastScanResults()->CountNew, 1);  // the previous outcome
  release.set_value();
  EXPECT_TRUE(second.get());
  EXPECT_EQ(f.GetLastScanResults()->CountNew, 2);
  EXPECT_EQ(runs, 2);
}

TEST(CertificateScanningRegistry, RegisterImportersAddsIt) {
  RegisterImporters();
  auto f = NewFetcher("certificate");
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)->GetFetcherType(), "Certificate Scanning");
  EXPECT_NE(dynamic_cast<CertificateScannerFetcher*>(f->get()), nullptr);
}

// A real scan of nginx on loopback, saved into the fake platform.
TEST(CertificateScanningAgainstNginx, CreatesTheItemsAndLogsTheSummaryAndCoverage) {
  static auto estate = NginxEstate::Start();
  if (!estate) MORVELIN_SKIP_UNLESS_CI(estate.error().Message());
  namespace discovery = certificate::discovery;
  discovery::ResolverHook() = [](std::string_view host) -> std::optional<std::string> {
    if (host.ends_with(".example.test")) return "127.0.0.1";
    return std::nullopt;
  };
  discovery::DiscoverSubdomainsHook() = [](const http_ex::CancelContext&, sdk::AdminClient*,
                                           const discovery::ExcludeFilter*, discovery::ResultChannel&,
                                           discovery::TargetChannel&,
                                           const discovery::ScanTarget& t) -> Result<discovery::DomainCoverage> {
    return discovery::DomainCoverage{.Domain = t.Host, .Completeness = "complete"};
  };
  sdk::internal::platformtest::PlatformClient p("[]", 2);
  ASSERT_NE(p.client, nullptr);
  const std::string port = std::to_string((*estate)->Port());
  CertificateScannerFetcher f;
  ASSERT_TRUE(json::Unmarshal(R"({"folder":"/scans","port_ranges":")" + port +
                                  R"(","max_workers":1,"targets":[{"host":"a.example.test","portRanges":""},
                                  {"host":"127.0.0.2","portRanges":""}]})",
                              f));
  RecordingLog log;
  auto in = NewFetcherInput(http_ex::CancelContext::Background(), &log, p.client.get(), 1);
  in.ProtectionKey = "my-key";
  auto d = importer::testing::RunAndDrain(f, in);
  discovery::ResolverHook() = nullptr;
  discovery::DiscoverSubdomainsHook() = nullptr;
  ASSERT_TRUE(d.result) << d.result.error().Message() << "\n" << log.Joined();
  EXPECT_TRUE(d.certificates.empty());  // saved directly, nothing queued
  auto results = f.GetLastScanResults();
  ASSERT_TRUE(results);
  EXPECT_THAT(results->ItemNames,
              UnorderedElementsAre("/scans/a.example.test (Issuer A)", "/scans/a.example.test (Issuer B)"));
  auto lines = log.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "INFO Certificate scanning summary: 2 new, 0 updated, 2 hosts scanned");
  EXPECT_EQ(lines.back(), "INFO Public domain coverage: 1 complete, 0 partial, 0 unavailable");
  EXPECT_EQ(p.Received("POST", "/item").size(), 2u);  // both created on the platform
  auto uploads = p.Received("GET", "/upload-certificate-creds");
  ASSERT_FALSE(uploads.empty());
  EXPECT_EQ(uploads[0].query["protection_key_name"], std::vector<std::string>{"my-key"});
}

}  // namespace
}  // namespace morvelin::importer::certificate_scanning
