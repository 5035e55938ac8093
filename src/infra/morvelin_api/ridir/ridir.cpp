/*
 * Sends the GET requests of the log service and turns their JSON bodies into records. The public
 * calls build their query values, pass them through the private Get and hand the body to Decode;
 * an error in either step ends the call. The two monthly reports have no endpoint of their own:
 * they call UsageObjectsReport and regroup its reports by year and month. Credentials arrive with
 * each call, so the configuration that NewAPI fills before it builds the object is the only state
 * kept between calls.
 */
#include "infra/morvelin_api/ridir/ridir.h"

#include "core/gofmt.h"
#include "core/json.h"
#include "infra/morvelin_api/common/api_error.h"

namespace morvelin::ridir {
namespace {

// The decoder's own error, or an ApiError of code 1 with `message`.
template <class T>
Result<T> Decode(std::string_view body, std::string_view message) {
  // Keys missing from the body leave the defaults of T in place, so a body of {} decodes to an
  // empty reply, not an error.
  T out;
  auto ok = json::Unmarshal(body, out);
  if (!ok) {
    if (message.empty()) return Fail(ok.error());
    return Fail(common::NewError(common::ErrCodeUnmarshal, message, ok.error()));
  }
  return out;
}

class ApiImpl final : public API {
 public:
  explicit ApiImpl(Config cfg) : cfg_(std::move(cfg)) {}

  Result<AnalyticsDataResponse> AllAnalyticsAndUsageReportsData(const std::string& creds) override {
    MORVELIN_TRY(body, Get(creds, "/analytics", {}, "get all analytics and usage reports data"));
    return Decode<AnalyticsDataResponse>(body, "");
  }

  Result<CertificateAnalysisAggregatedReportResponse> CertificateAnalysisAggregatedReport(
      const std::string& creds) override {
    MORVELIN_TRY(body, Get(creds, "/certificates/aggregate", {}, "get certificate analysis report"));
    return Decode<CertificateAnalysisAggregatedReportResponse>(body, "");
  }

  Result<CertificateAnalysisDetailedReportResponse> CertificateAnalysisDetailedReport(
      const std::string& creds, const CertificateAnalysisDetailedReportRequestParams& p) override {
    // Both filters are sent even when empty, while a time bound that is not set is left out
    // altogether.
    urlx::Values q{{"ca", {p.Ca}}, {"risk-level", {p.RiskLevel}}};
    if (p.Timestamp) q["timestamp"] = {std::to_string(p.Timestamp->UnixSeconds())};
    // The upper bound travels under a key of its own.
    if (p.TimestampTo) q["timestamp_to"] = {std::to_string(p.TimestampTo->UnixSeconds())};
    MORVELIN_TRY(body, Get(creds, "/certificates/detailed", q, "get certificate analysis detailed report"));
    return Decode<CertificateAnalysisDetailedReportResponse>(body, "");
  }

  Result<CertificateUsageMonthlyReportResponse> CertificateUsageMonthlyReport(
      const std::string& creds) override {
    auto usage = UsageObjectsReport(creds, {{}, std::string(kCertificateProduct), ""});
    if (!usage) return Fail(Wrapf(usage.error(), "failed to get certificate usage monthly report: {}"));
    // The namespace is needed because, inside this class, the plain name finds the method instead
    // of the record.
    ridir::CertificateUsageMonthlyReport report;
    for (const auto& r : usage->Reports) {
      // The product is checked again on the reply, so figures of another product cannot land in
      // this table.
      if (r.Product != kCertificateProduct) continue;
      // UTC keeps the month independent of the machine's time zone: 1709253000 is 00:30 on 1 March
      // 2024 in UTC but still February in New York.
      auto civil = Time::Unix(r.Time).UTC().Date();
      // Indexing creates the year even when no amount follows, so a year whose reports carry none
      // appears as an empty map.
      auto& months = report.Amount[static_cast<int>(civil.year)];
      // The amount is assigned, not added: 5/3 followed by 7/4 in the same month ends as 7/4, so
      // the last report in reply order wins.
      if (r.Certificates && r.Certificates->Amount) months[civil.month] = *r.Certificates->Amount;
    }
    CertificateUsageMonthlyReportResponse out;
    out.Results = std::move(report);
    return out;
  }

  Result<ClientsUsageReportResponse> ClientsUsageReport(const std::string& creds,
                                                        const ClientsUsageReportRequestParams& p) override {
    urlx::Values q{{"timestamp", {std::to_string(p.Timestamp.UnixSeconds())}},
                   {"product", {p.Product}},
                   {"start", {std::to_string(p.StartIndex)}},
                   {"limit", {std::to_string(p.Limit)}}};
    MORVELIN_TRY(body, Get(creds, "/usage/clients", q, "get clients usage report"));
    return Decode<ClientsUsageReportResponse>(body,
                                              "Failed to unmarshal clients usage report response object");
  }

  Result<OrganizationUsageResponse> OrganizationUsageReport(const std::string& creds) override {
    MORVELIN_TRY(body, Get(creds, "/usage/organization", {}, "get organization usage report"));
    return Decode<OrganizationUsageResponse>(body,
                                             "Failed to unmarshal organization usage report response object");
  }

  Result<SearchResponse> Search(const std::string& creds, SearchRequestParams& p) override {
    // Zero and negative values both become 1000.
    if (p.Max < 1) p.Max = 1000;
    if (p.Direction.empty()) p.Direction = "newer";
    urlx::Values q{{"max", {std::to_string(p.Max)}}, {"direction", {p.Direction}}};
    // Hash and time form one cursor. If the hash is empty or the time is 0, neither is sent and
    // the search runs without a cursor.
    if (!p.LastHash.empty() && p.LastTime != 0) {
      q["last_hash"] = {p.LastHash};
      q["last_time"] = {std::to_string(p.LastTime)};
    }
    if (p.To != 0) q["to"] = {std::to_string(p.To)};
    MORVELIN_TRY(body, Get(creds, "/search", q, "search logs"));
    return Decode<SearchResponse>(body, "Failed to unmarshal search logs response object");
  }

  Result<SecurityHealthPasswordAnalyticsResponse> SecurityHealthPasswordAnalytics(
      const std::string& creds) override {
    MORVELIN_TRY(body,
                 Get(creds, "/security-health/passwords", {}, "get security health password analytics"));
    return Decode<SecurityHealthPasswordAnalyticsResponse>(body, "");
  }

  Result<QJNUsageMonthlyReportResponse> QJNUsageMonthlyReport(const std::string& creds) override {
    // An error is passed on unchanged here, whereas the certificate report puts its own prefix in
    // front.
    MORVELIN_TRY(usage, UsageObjectsReport(creds, {{}, std::string(kQjnProduct), ""}));
    ridir::QJNUsageMonthlyReport report;
    for (const auto& r : usage.Reports) {
      if (r.Product != kQjnProduct) continue;
      auto civil = Time::Unix(r.Time).UTC().Date();
      // The month is created before the check below, so a month without Qjns is present but empty;
      // the certificate report leaves such a month out.
      auto& types = report.Amount[static_cast<int>(civil.year)][civil.month];
      if (!r.Qjns) continue;
      for (const auto& e : r.Qjns->Entries) {
        // The braces follow the field order of QJNUsageAmount, which differs from that of the
        // entry. The casts are required because braces refuse to narrow uint64_t to int64_t. A
        // repeated object type replaces the earlier one.
        types[e.ObjectType] = QJNUsageAmount{static_cast<int64_t>(e.Actual), static_cast<int64_t>(e.Deleted),
                                             static_cast<int64_t>(e.Total)};
      }
    }
    QJNUsageMonthlyReportResponse out;
    out.Results = std::move(report);
    return out;
  }

  Result<UsageReportResponse> UsageObjectsReport(const std::string& creds,
                                                 const UsageReportRequestParams& p) override {
    // Times {1, 2} become "1,2"; an empty list gives an empty string, and the key is sent all the
    // same.
    std::string times;
    for (size_t i = 0; i < p.Times.size(); ++i) {
      if (i > 0) times += ",";
      times += std::to_string(p.Times[i]);
    }
    urlx::Values q{{"times", {times}}, {"product", {p.Product}}, {"accountId", {p.AccountId}}};
    MORVELIN_TRY(body, Get(creds, "/usage", q, "get objects report"));
    return Decode<UsageReportResponse>(body, "Failed to unmarshal objects report response object");
  }

 private:
  Result<std::string> Get(const std::string& creds, std::string_view path, const urlx::Values& q,
                          std::string_view description) const {
    common::Headers h{{"RidirAccessCreds", creds}};
    // 200 is the only status listed as accepted; a 404, for instance, comes back in Err and its
    // body never reaches Decode.
    auto reply =
        common::Request(cfg_.scheme, cfg_.host, "GET", path, &q, "", &h, description, cfg_.apiConfig, {200});
    if (reply.Err) return Fail(*reply.Err);
    return std::move(reply.Body);
  }

  Config cfg_;
};

}  // namespace

Result<std::shared_ptr<API>> NewAPI(const std::string& url, const std::vector<Option>& opts) {
  size_t sep = url.find("://");
  std::string host = sep == std::string::npos ? "" : url.substr(sep + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (sep == std::string::npos || sep == 0 || host.empty()) {
    return Fail(
        Wrapf(Error("parse " + Q(url) + ": missing protocol scheme or host"), "invalid url '{}': {}", url));
  }
  Config cfg;
  cfg.scheme = url.substr(0, sep);
  cfg.host = host;
  // Options run after scheme and host are set, so an option can replace either of them.
  for (const auto& o : opts) o(cfg);
  return std::shared_ptr<API>(std::make_shared<ApiImpl>(std::move(cfg)));
}

}  // namespace morvelin::ridir

// Expands the record list from the header with the instantiating macro, the counterpart of the
// extern expansion there.
MORVELIN_RIDIR_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
