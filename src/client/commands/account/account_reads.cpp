/*
 * Reads account data through the client and reshapes it for display: the settings, the logos and
 * the analytics reports. Each Run fetches first and returns on an error, so no partly filled
 * output is shown. The two helpers turn untyped report cells and version limits into text.
 */
#include "client/commands/account/account_reads.h"

#include <utility>

#include "client/commands/common/util.h"
#include "core/gofmt.h"

namespace morvelin::commands {

// Keeps the order and number of the cells, so columns still line up; an empty row gives an empty
// list.
std::vector<std::string> ToStringArray(const AnyList& datapoint) {
  std::vector<std::string> out;
  out.reserve(datapoint.size());
  for (const auto& v : datapoint) out.push_back(gofmt::FormatV(v));
  return out;
}

// Two values have a special meaning: -1 gives "unlimited" and 0 gives "N/A". Others are printed as
// numbers, so 5 gives "5".
std::string maxVersionsText(int64_t max) {
  if (max == -1) return "unlimited";
  if (max == 0) return "N/A";
  return std::to_string(max);
}

client::RunResult getAccountSettings::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto details = client->GetAccountDetails();
  if (!details) return Error(Wrapf(details.error(), "failed to obtain account details: {}"));
  GetAccountSettingsCommandOutput out;
  out.AccountID = details->AccountID;
  out.CompanyName = details->CustomerName;
  out.CustomerFullAddress = details->CustomerFullAddress;
  out.CustomerPhone = details->CustomerPhone;
  out.CustomerEmail = details->CustomerEmail;
  out.SystemAccessCredsSettings = details->SystemAccessCredsSettings;
  // The version settings may be absent; the output's own defaults then stay in place.
  if (details->ObjectVersionSettingsOutput) {
    const auto& v = details->ObjectVersionSettingsOutput->AccountObjectVersionSettings;
    for (const auto& [type, settings] : v.ObjectSettingsMap)
      out.ObjectVersionSettings.ObjectSettings.push_back({std::string(type), maxVersionsText(settings.MaxVersions)});
    out.ObjectVersionSettings.CreateNewVersionByDefault = v.CreateNewVersionByDefault;
    out.ObjectVersionSettings.ForceNewVersion = v.ForceNewVersion;
  }
  if (details->GeneralSettings) {
    out.GeneralSettings = details->GeneralSettings;
    // An absent domain list is replaced by an empty one in the output's copy, so a consumer finds
    // a list with no entries instead of a missing value.
    if (!out.GeneralSettings->SharingPolicy.AllowedEmailDomains)
      out.GeneralSettings->SharingPolicy.AllowedEmailDomains = std::vector<std::string>{};
  }
  return client::RunResult::Of(std::move(out));
}

client::RunResult getAccountLogo::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(details, client->GetAccountDetails());
  // All four names are present in the result, even when the account has no image for one of them.
  std::map<std::string, std::string> logos{{"light_logo", details.LightLogo},
                                           {"dark_logo", details.DarkLogo},
                                           {"icon_logo", details.IconLogo},
                                           {"avatar", details.Avatar}};
  return client::RunResult::Of(std::move(logos));
}

client::RunResult getAnalyticsData::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(api, getRidirAPI(client));
  MORVELIN_TRY(creds, getRidirCreds(client));
  auto data = api->AllAnalyticsAndUsageReportsData(creds);
  if (!data) return Error(Wrapf(data.error(), "failed to get client analytics data, Error: {}"));
  AllAnalyticsData out;
  out.DateUpdated = data->DateUpdated;
  // These three parts are moved out of the reply as they are, while AnalyticsData needs its rows
  // converted below.
  out.CertificatesExpiryData = std::move(data->CertificatesExpiryData);
  out.UsageReports = std::move(data->UsageReports);
  out.ClientsUsageReports = std::move(data->ClientsUsageReports);
  for (const auto& [report, rows] : data->AnalyticsData) {
    // The lookup creates the entry before any row is converted, so a report without rows still
    // appears, with an empty list.
    auto& converted = out.AnalyticsData[report];
    for (const auto& row : rows) converted.push_back(ToStringArray(row));
  }
  return client::RunResult::Of(std::move(out));
}

}  // namespace morvelin::commands
