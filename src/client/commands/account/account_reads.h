// Read-only reports on the caller's account: get-account-settings (the
// account details as a settings view), get-account-logo (registry only) and
// get-analytics-data (the log-search service's analytics and usage reports).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "core/any.h"
#include "infra/morvelin_api/ridir/ridir.h"
#include "infra/types/account_details.h"
#include "infra/types/account_settings.h"

namespace morvelin::commands {

// MaxVersions is text rather than a number, so a row can carry a word as well as a count.
// maxVersionsText makes texts of this kind: -1 gives "unlimited", 0 gives "N/A" and 25 gives "25".
struct ObjectVersionSettingsOutput {
  std::string ItemType;
  std::string MaxVersions;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemType", ItemType, R"(json:"item-type")");
    f("MaxVersions", MaxVersions, R"(json:"max-versions")");
  }
};

// One row per item type, next to two account-wide switches. Both switches start as false, so a
// view built from an account without version settings still has definite values for them.
struct AccountObjectVersionSettingsOutput {
  std::vector<ObjectVersionSettingsOutput> ObjectSettings;
  bool CreateNewVersionByDefault = false;
  bool ForceNewVersion = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ObjectSettings", ObjectSettings, R"(json:"items")");
    f("CreateNewVersionByDefault", CreateNewVersionByDefault, R"(json:"default-versioning")");
    // This key is spelled with underscores while its neighbour uses hyphens. The tags are what
    // readers of the JSON see, so the spelling has to stay even if the C++ field is renamed.
    f("ForceNewVersion", ForceNewVersion, R"(json:"force_new_versions")");
  }
};

struct GetAccountSettingsCommandOutput {
  std::string AccountID;
  std::string CompanyName;
  types::CustomerFullAddress CustomerFullAddress;
  std::string CustomerPhone;
  std::string CustomerEmail;
  types::SystemAccessCredsSettings SystemAccessCredsSettings;
  AccountObjectVersionSettingsOutput ObjectVersionSettings;
  // An empty optional means there is no general-settings record, which differs from a record whose
  // fields all hold defaults. The tag has no omitempty, unlike the map tags in AllAnalyticsData.
  std::optional<types::AccountGeneralSettings> GeneralSettings;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccountID", AccountID, R"(json:"account_id")");
    f("CompanyName", CompanyName, R"(json:"company_name")");
    f("CustomerFullAddress", CustomerFullAddress, R"(json:"address")");
    f("CustomerPhone", CustomerPhone, R"(json:"phone")");
    f("CustomerEmail", CustomerEmail, R"(json:"email")");
    f("SystemAccessCredsSettings", SystemAccessCredsSettings, R"(json:"system_access_creds_settings")");
    f("ObjectVersionSettings", ObjectVersionSettings, R"(json:"object_version_settings")");
    f("GeneralSettings", GeneralSettings, R"(json:"general_settings")");
  }
};

// Gathers several reports under one update time. The three maps are tagged omitempty and so drop
// out of the JSON when they hold nothing; the date and the certificate data carry no such tag.
struct AllAnalyticsData {
  int64_t DateUpdated = 0;
  // Three levels: the report's key, its rows, and the cells of each row as text. ToStringArray
  // yields one such row from one datapoint.
  std::map<std::string, std::vector<std::vector<std::string>>> AnalyticsData;
  std::optional<ridir::CertificateAnalyticAggregation> CertificatesExpiryData;
  std::map<std::string, ridir::UsageReportSummary> UsageReports;
  std::map<std::string, ridir::ClientsUsageReport> ClientsUsageReports;
  void Reflect(reflect::DeferredFields auto& f) {
    f("DateUpdated", DateUpdated, R"(json:"date_updated")");
    f("AnalyticsData", AnalyticsData, R"(json:"analytics_data,omitempty")");
    f("CertificatesExpiryData", CertificatesExpiryData, R"(json:"certificates_expiry_data")");
    f("UsageReports", UsageReports, R"(json:"usage_reports,omitempty")");
    f("ClientsUsageReports", ClientsUsageReports, R"(json:"clients_usage_reports,omitempty")");
  }
};

// One row of a report as the service sends it; each value in its default
// text form (a double in Go's shortest %v form: 1e+06).
std::vector<std::string> ToStringArray(const AnyList& datapoint);
// -1 "unlimited", 0 "N/A", any other count in decimal.
std::string maxVersionsText(int64_t max);

// A runner with a place in the command tree, which is why it derives from RunnerCommand and
// supplies Name, Desc and Text. It adds no flags of its own: what it accepts comes from the
// embedded Profile and Cmd.
struct getAccountSettings : client::Command<getAccountSettings>, client::RunnerCommand, client::Profile, client::Cmd {
  void Reflect(reflect::DeferredFields auto& f) {
    // The cast yields a reference to the base part of this same object, so parsed values land in
    // the command that later runs and not in a copy.
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "get-account-settings"; }
  std::string Endpoint() const { return "get-account-settings"; }
  std::string Desc() const override { return "Get account settings"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

// In the registry only: no node in the command tree.
struct getAccountLogo : client::Command<getAccountLogo>, client::Profile, client::Cmd {
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  // The same text as the registry name in RegisterAccountCommands. The two are written separately,
  // so a rename has to touch both.
  std::string Endpoint() const { return "get-account-logo"; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

// Has the same shape as getAccountSettings: the inherited Profile and Cmd are its whole input, and
// the result leaves through the value that Run returns.
struct getAnalyticsData : client::Command<getAnalyticsData>, client::RunnerCommand, client::Profile, client::Cmd {
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "get-analytics-data"; }
  std::string Endpoint() const { return "get-analytics-data"; }
  std::string Desc() const override { return "Get analytics data"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

}  // namespace morvelin::commands
