// The log and analytics service client: log search and the usage,
// certificate and password-health reports. Every operation is a GET with
// the caller's log-service credentials in "RidirAccessCreds".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/gotime.h"
#include "core/reflect.h"
#include "infra/morvelin_api/common/request.h"

namespace morvelin::ridir {

// ---- requests (query values) ----

struct SearchRequestParams {
  // Any value below 1 is replaced by 1000 when Search runs, and the caller sees the new value
  // afterwards.
  int Max = 0;
  std::string Direction;  // "newer" by default
  // Half of the paging cursor: it is sent only together with LastHash, and 0 counts as not set.
  int64_t LastTime = 0;
  // The other half of the cursor; an empty hash also keeps LastTime out of the query.
  std::string LastHash;
  // Sent as "to" unless it is 0, so a bound of exactly 0 cannot be expressed.
  int64_t To = 0;
};

struct UsageReportRequestParams {
  // Joined with commas into a single "times" value, in the order given and without removing
  // duplicates.
  std::vector<int64_t> Times;
  std::string Product;
  // Sent as "accountId" even when empty, as both monthly reports do.
  std::string AccountId;
};

struct ClientsUsageReportRequestParams {
  // Travels as Unix seconds, so any fraction of a second is lost. Unlike the bounds of the
  // detailed certificate report it is not optional and is sent on each call.
  Time Timestamp;
  std::string Product;
  // Sent as "start", including when it is 0.
  int StartIndex = 0;
  // Sent as it stands. There is no default here, unlike Max in SearchRequestParams, so the caller
  // has to choose a value.
  int Limit = 0;
};

struct CertificateAnalysisDetailedReportRequestParams {
  // Each bound can be given without the other; an empty optional keeps its key out of the query.
  std::optional<Time> Timestamp;
  std::optional<Time> TimestampTo;
  // An empty Ca or RiskLevel still travels, as a key with an empty value.
  std::string Ca;
  std::string RiskLevel;
};

// ---- replies ----

struct Log {
  // A field may share the name of its struct only while the struct declares no constructor, so
  // adding one here would stop this from compiling.
  std::string Log;
  // Within this struct the name Time now means this number, not the time type used by other
  // records.
  int64_t Time = 0;
  std::string Hash;
  std::string Host;
  int64_t SeqNum = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Log", Log, R"(json:"log")");
    f("Time", Time, R"(json:"time")");
    f("Hash", Hash, R"(json:"hash")");
    f("Host", Host, R"(json:"host")");
    f("SeqNum", SeqNum, R"(json:"seq_num")");
  }
};

struct SearchMetadata {
  int64_t LogsPerSecondRate = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("LogsPerSecondRate", LogsPerSecondRate, R"(json:"logs_per_second_rate")");
  }
  // A rate of 0 is also the default, so a reply that omits the rate and one that sends 0 look the
  // same here.
  bool IsZero() const { return LogsPerSecondRate == 0; }
};

struct SearchResponse {
  std::vector<ridir::Log> Logs;
  // The type is written with its namespace because the field takes the same name; the bare name
  // would change its meaning inside the struct.
  ridir::SearchMetadata SearchMetadata;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Logs", Logs, R"(json:"logs")");
    f("SearchMetadata", SearchMetadata, R"(json:"search_metadata,omitempty")");
  }
};

struct UsageSecretsReportEntry {
  std::string ObjectType;
  // Unsigned, as is Limit, unlike the client counts in the next record, so take care when
  // subtracting one from the other: 3 minus 5 wraps to a huge number.
  uint64_t Amount = 0;
  uint64_t Limit = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ObjectType", ObjectType, R"(json:"object_type")");
    f("Amount", Amount, R"(json:"amount,omitempty")");
    f("Limit", Limit, R"(json:"limit,omitempty")");
  }
};

struct UsageClientsReportEntry {
  std::string AccessType;
  int64_t Count = 0;
  int64_t ExceededCount = 0;
  // Its tag carries no omitempty, unlike the two counts above.
  std::vector<std::string> ExceededAccessIds;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessType", AccessType, R"(json:"access_type")");
    f("Count", Count, R"(json:"count,omitempty")");
    f("ExceededCount", ExceededCount, R"(json:"exceeded_count,omitempty")");
    f("ExceededAccessIds", ExceededAccessIds, R"(json:"exceeded_access_ids")");
  }
};

// Plan details attached to a usage report. UsageReport holds them as an optional, so a null in the
// reply differs from a tier whose numbers are all 0.
struct TierInfo {
  std::string Tier;
  std::string SlaName;
  std::string TvxMode;
  int IncludedClients = 0;
  int IncludedSecrets = 0;
  int64_t IncludedTransactions = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Tier", Tier, R"(json:"tier")");
    f("SlaName", SlaName, R"(json:"sla_name")");
    f("TvxMode", TvxMode, R"(json:"tvx_mode")");
    f("IncludedClients", IncludedClients, R"(json:"included_clients")");
    f("IncludedSecrets", IncludedSecrets, R"(json:"included_secrets")");
    f("IncludedTransactions", IncludedTransactions, R"(json:"included_transactions")");
  }
};

struct UsageQJNReportEntry {
  std::string ObjectType;
  // The order here is Total, Actual, Deleted, while QJNUsageAmount has Actual, Deleted, Total.
  // Copy field by field, as the monthly report does, never by position.
  uint64_t Total = 0, Actual = 0, Deleted = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ObjectType", ObjectType, R"(json:"object_type")");
    f("Total", Total, R"(json:"total,omitempty")");
    f("Actual", Actual, R"(json:"actual,omitempty")");
    f("Deleted", Deleted, R"(json:"deleted,omitempty")");
  }
};

struct UsageQJNReport {
  uint64_t Limit = 0;
  // The monthly report walks this list and keys the result by ObjectType, so of two entries with
  // the same type in one month the later one remains.
  std::vector<UsageQJNReportEntry> Entries;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Limit", Limit, R"(json:"limit,omitempty")");
    f("Entries", Entries, R"(json:"entries")");
  }
};

struct CertificateUsageReportAmount {
  // The order matters to code that fills the record with braces: {7, 4} means a total of 7 and an
  // actual of 4.
  int64_t Total = 0, Actual = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Total", Total, R"(json:"total,omitempty")");
    f("Actual", Actual, R"(json:"actual,omitempty")");
  }
  // Compares both fields, which lets whole records be checked in one expression.
  bool operator==(const CertificateUsageReportAmount&) const = default;
};

struct CertificateUsageReport {
  uint64_t Limit = 0;
  // Empty when the reply has null or no amount. The monthly report then records the year but not
  // the month, so a missing figure is not mistaken for 0.
  std::optional<CertificateUsageReportAmount> Amount;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Limit", Limit, R"(json:"limit,omitempty")");
    f("Amount", Amount, R"(json:"amount")");
  }
};

// A plain pair of counts shared by several parts of KMSUsageReport that have no breakdown; a
// change to its keys affects all of them.
struct KMSComponentAmount {
  int64_t Total = 0, Actual = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Total", Total, R"(json:"total,omitempty")");
    f("Actual", Actual, R"(json:"actual,omitempty")");
  }
};

struct KMSTokenizerBreakdownEntry {
  std::string Type;
  // Actual comes before Total here, the reverse of KMSComponentAmount, and both are int64_t, so a
  // swap in a braced initializer would compile unnoticed.
  int64_t Actual = 0, Total = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Type", Type, R"(json:"type")");
    f("Actual", Actual, R"(json:"actual")");
    f("Total", Total, R"(json:"total")");
  }
};

struct KMSTokenizersReport {
  // Both sums are read from the reply; nothing here checks them against Breakdown.
  int64_t Total = 0, Actual = 0;
  std::vector<KMSTokenizerBreakdownEntry> Breakdown;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Total", Total, R"(json:"total")");
    f("Actual", Actual, R"(json:"actual")");
    f("Breakdown", Breakdown, R"(json:"breakdown")");
  }
};

// One server's share of the client counts. The cluster id has no omitempty while the host name
// does, so ClusterId is the steadier key for a row.
struct KMSKmipClientsServerBreakdown {
  std::string ClusterId;
  std::string Hostname;
  int64_t Total = 0, Actual = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClusterId", ClusterId, R"(json:"cluster_id")");
    f("Hostname", Hostname, R"(json:"hostname,omitempty")");
    f("Total", Total, R"(json:"total,omitempty")");
    f("Actual", Actual, R"(json:"actual,omitempty")");
  }
};

struct KMSKmipClientsReport {
  int64_t Total = 0, Actual = 0;
  // May be empty while the sums above are not, because its key can be absent from the reply.
  std::vector<KMSKmipClientsServerBreakdown> ByServer;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Total", Total, R"(json:"total,omitempty")");
    f("Actual", Actual, R"(json:"actual,omitempty")");
    f("ByServer", ByServer, R"(json:"by_server,omitempty")");
  }
};

struct KMSCloudTargetProviderAmount {
  // Actual precedes Total, as in the tokenizer breakdown but not in KMSComponentAmount.
  int64_t Actual = 0, Total = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Actual", Actual, R"(json:"actual,omitempty")");
    f("Total", Total, R"(json:"total,omitempty")");
  }
};

struct KMSCloudTargetsBreakdown {
  // Each provider is optional on its own, so check before reading. Total has the same shape as the
  // providers and is a separate figure from the reply, not a sum made here; adding all five would
  // count it along with its parts.
  std::optional<KMSCloudTargetProviderAmount> Aws, Azure, Gcp, Salesforce, Total;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Aws", Aws, R"(json:"aws,omitempty")");
    f("Azure", Azure, R"(json:"azure,omitempty")");
    f("Gcp", Gcp, R"(json:"gcp,omitempty")");
    f("Salesforce", Salesforce, R"(json:"salesforce,omitempty")");
    f("Total", Total, R"(json:"total,omitempty")");
  }
};

struct KMSTransactionBreakdownEntry {
  std::string Type;
  int64_t Amount = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Type", Type, R"(json:"type")");
    f("Amount", Amount, R"(json:"amount")");
  }
};

struct KMSTransactionsReport {
  // Comes from the reply as its own number, and can be present when Breakdown is empty.
  int64_t Total = 0;
  std::vector<KMSTransactionBreakdownEntry> Breakdown;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Total", Total, R"(json:"total")");
    f("Breakdown", Breakdown, R"(json:"breakdown,omitempty")");
  }
};

struct KMSUsageReport {
  // An empty optional means that the reply had no such part, which differs from a part present
  // with counts of 0. Readers must test each one before use.
  std::optional<KMSTokenizersReport> Tokenizers;
  std::optional<KMSComponentAmount> KmipServers;
  std::optional<KMSKmipClientsReport> KmipClients;
  std::optional<KMSComponentAmount> CodeSigning;
  std::optional<KMSComponentAmount> Tde;
  std::optional<KMSCloudTargetsBreakdown> CloudKmsTargets;
  std::optional<KMSTransactionsReport> Transactions;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Tokenizers", Tokenizers, R"(json:"tokenizers,omitempty")");
    f("KmipServers", KmipServers, R"(json:"kmip_servers,omitempty")");
    f("KmipClients", KmipClients, R"(json:"kmip_clients,omitempty")");
    f("CodeSigning", CodeSigning, R"(json:"code_signing,omitempty")");
    f("Tde", Tde, R"(json:"tde,omitempty")");
    f("CloudKmsTargets", CloudKmsTargets, R"(json:"cloud_kms_targets,omitempty")");
    f("Transactions", Transactions, R"(json:"transactions,omitempty")");
  }
};

// The usage of one product at one time. The lists and optional parts sit side by side, and a
// report may fill only some of them: a certificate report, for example, can arrive without
// Certificates, so Product alone does not prove that the matching part is there.
struct UsageReport {
  int64_t Time = 0;  // Unix seconds
  std::string Product;
  std::vector<UsageSecretsReportEntry> Secrets;
  std::vector<UsageClientsReportEntry> Clients;
  // Qualified for the same reason as SearchMetadata above: field and type share a name.
  std::optional<ridir::TierInfo> TierInfo;
  int64_t LastUpdated = 0;
  // Empty for a null or missing key; the monthly report then keeps the month with no object types
  // in it.
  std::optional<UsageQJNReport> Qjns;
  std::optional<CertificateUsageReport> Certificates;
  std::optional<KMSUsageReport> Kms;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Time", Time, R"(json:"time")");
    f("Product", Product, R"(json:"product")");
    f("Secrets", Secrets, R"(json:"secrets")");
    f("Clients", Clients, R"(json:"clients")");
    f("TierInfo", TierInfo, R"(json:"tier_info")");
    f("LastUpdated", LastUpdated, R"(json:"last_updated")");
    f("Qjns", Qjns, R"(json:"qjns")");
    f("Certificates", Certificates, R"(json:"certificates")");
    f("Kms", Kms, R"(json:"kms")");
  }
};

struct UsageReportResponse {
  // The key is "Reports" with a capital letter, unlike the snake_case keys elsewhere; changing the
  // tag to match them would break reading the reply.
  std::vector<UsageReport> Reports;
  // Kept as the text that was received, with no parsing into a time; null leaves it empty.
  std::optional<std::string> ContractStartDate;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Reports", Reports, R"(json:"Reports")");
    f("ContractStartDate", ContractStartDate, R"(json:"contract_start_date")");
  }
};

struct ClientUsageInfo {
  // Four strings in a row have the same type, so a braced initializer with two of them swapped
  // would still compile.
  std::string AuthMethodName, AccessId, AccessType, ClientUniqueId;
  int64_t ExceededClients = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AuthMethodName", AuthMethodName, R"(json:"auth_method_name")");
    f("AccessId", AccessId, R"(json:"access_id")");
    f("AccessType", AccessType, R"(json:"access_type")");
    f("ClientUniqueId", ClientUniqueId, R"(json:"client_unique_id")");
    f("ExceededClients", ExceededClients, R"(json:"exceeded_clients")");
  }
};

struct ClientsUsageReport {
  std::string AccountId;
  std::string Product;
  // Here Time is a real time value, whereas UsageReport and UsageReportSummary carry Unix numbers
  // under the same name. The full type name is needed because the field hides it.
  morvelin::Time Time;
  int TotalClients = 0;
  // May hold just a part of the clients, since the request carries a start and a limit.
  std::vector<ClientUsageInfo> Clients;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccountId", AccountId, R"(json:"account_id,omitempty")");
    f("Product", Product, R"(json:"product,omitempty")");
    f("Time", Time, R"(json:"time,omitempty")");
    f("TotalClients", TotalClients, R"(json:"total_clients,omitempty")");
    f("Clients", Clients, R"(json:"clients,omitempty")");
  }
};

struct ClientsUsageReportResponse {
  // Not optional, so a reply without "results" gives an empty report that cannot be told from one
  // sent empty.
  ClientsUsageReport Results;
  void Reflect(reflect::DeferredFields auto& f) { f("Results", Results, R"(json:"results")"); }
};

struct AccountOverview {
  std::string AccountId;
  std::string Name;
  int64_t TotalClients = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccountId", AccountId, R"(json:"account_id")");
    f("Name", Name, R"(json:"name,omitempty")");
    f("TotalClients", TotalClients, R"(json:"total_clients")");
  }
};

struct OrganizationUsageResponse {
  std::string UserAccountId;
  // One row per account, each with its own client total; no sum over the accounts is kept.
  std::vector<AccountOverview> Accounts;
  void Reflect(reflect::DeferredFields auto& f) {
    f("UserAccountId", UserAccountId, R"(json:"user_account_id")");
    f("Accounts", Accounts, R"(json:"accounts")");
  }
};

struct CertificateAnalyticAggregation {
  std::string AccountId;
  // Counts by risk level name. A level absent from the map had no entry in the reply, so use find
  // or at on a const map rather than expect each level to be there.
  std::map<std::string, int32_t> RiskCounts;
  std::map<std::string, int32_t> CaCounts;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccountId", AccountId, R"(json:"account_id")");
    f("RiskCounts", RiskCounts, R"(json:"risk_counts,omitempty")");
    f("CaCounts", CaCounts, R"(json:"ca_counts,omitempty")");
  }
};

struct CertificateAnalyticLine {
  int64_t ItemId = 0;
  std::string CommonName, ItemName;
  // Has no omitempty, unlike most text fields around it.
  Time NotAfter;
  int64_t CertIssuerItemId = 0;
  std::string CertIssuerItemName, TargetName, TargetType, RiskLevel;
  std::string AccountId;  // never in JSON
  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemId", ItemId, R"(json:"item_id,omitempty")");
    f("CommonName", CommonName, R"(json:"common_name,omitempty")");
    f("ItemName", ItemName, R"(json:"item_name,omitempty")");
    f("NotAfter", NotAfter, R"(json:"not_after")");
    f("CertIssuerItemId", CertIssuerItemId, R"(json:"cert_issuer_item_id,omitempty")");
    f("CertIssuerItemName", CertIssuerItemName, R"(json:"cert_issuer_item_name,omitempty")");
    f("TargetName", TargetName, R"(json:"target_name,omitempty")");
    f("TargetType", TargetType, R"(json:"target_type,omitempty")");
    f("RiskLevel", RiskLevel, R"(json:"risk_level,omitempty")");
    // The "-" tag keeps the field out of JSON both ways, so after decoding it is empty until some
    // code sets it.
    f("AccountId", AccountId, R"(json:"-")");
  }
};

struct CertificateAnalyticReport {
  CertificateAnalyticAggregation Aggregation;
  std::vector<CertificateAnalyticLine> Lines;
  void Reflect(reflect::DeferredFields auto& f) {
    // Aggregation is registered through Embed without a JSON key of its own, whereas Lines has
    // one. Giving it a tag would change the layout of the report.
    f.Embed("CertificateAnalyticAggregation", Aggregation);
    f("Lines", Lines, R"(json:"lines,omitempty")");
  }
};

struct CertificateAnalysisAggregatedReportResponse {
  // Test this before reading: a reply of {} decodes without error and leaves it empty.
  std::optional<CertificateAnalyticAggregation> Results;
  void Reflect(reflect::DeferredFields auto& f) { f("Results", Results, R"(json:"results,omitempty")"); }
};

struct CertificateAnalysisDetailedReportResponse {
  std::optional<CertificateAnalyticReport> Results;
  void Reflect(reflect::DeferredFields auto& f) { f("Results", Results, R"(json:"results,omitempty")"); }
};

// A condensed counterpart of UsageReport: totals and counts by type instead of lists of entries.
// It arrives ready made inside AnalyticsDataResponse and is not computed from a UsageReport here.
struct UsageReportSummary {
  int64_t Time = 0;
  std::string Product;
  int TotalClients = 0;
  std::map<std::string, int64_t> ClientsByAuthMethodTypes;
  int TotalSecrets = 0;
  // These counts are int, while the client counts by method are int64_t; mind the difference when
  // moving values between the maps.
  std::map<std::string, int> SecretsByTypes;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Time", Time, R"(json:"time")");
    f("Product", Product, R"(json:"product")");
    f("TotalClients", TotalClients, R"(json:"total_clients")");
    f("ClientsByAuthMethodTypes", ClientsByAuthMethodTypes, R"(json:"clients_by_auth_method_types")");
    f("TotalSecrets", TotalSecrets, R"(json:"total_secrets")");
    f("SecretsByTypes", SecretsByTypes, R"(json:"secrets_by_types")");
  }
};

// Gathers several reports in one reply and reuses the records of the separate calls, so a change
// to the certificate aggregation or to ClientsUsageReport changes this reply as well.
struct AnalyticsDataResponse {
  int64_t DateUpdated = 0;
  // Each key leads to a list of AnyList values, not to a fixed record, so the shape of a row is
  // not checked by the type.
  std::map<std::string, std::vector<AnyList>> AnalyticsData;
  std::optional<CertificateAnalyticAggregation> CertificatesExpiryData;
  std::map<std::string, UsageReportSummary> UsageReports;
  std::map<std::string, ClientsUsageReport> ClientsUsageReports;
  void Reflect(reflect::DeferredFields auto& f) {
    f("DateUpdated", DateUpdated, R"(json:"date_updated")");
    f("AnalyticsData", AnalyticsData, R"(json:"analytics_data,omitempty")");
    f("CertificatesExpiryData", CertificatesExpiryData, R"(json:"certificates_expiry_data,omitempty")");
    f("UsageReports", UsageReports, R"(json:"usage_reports,omitempty")");
    f("ClientsUsageReports", ClientsUsageReports, R"(json:"clients_usage_reports,omitempty")");
  }
};

struct SecurityHealthPasswordSummary {
  // Four ints in a row: name the fields when filling them, since a mixed-up order would compile.
  int TotalPasswords = 0, TotalScore = 0, TotalWeak = 0, TotalReused = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("TotalPasswords", TotalPasswords, R"(json:"total_passwords")");
    f("TotalScore", TotalScore, R"(json:"total_score")");
    f("TotalWeak", TotalWeak, R"(json:"total_weak")");
    f("TotalReused", TotalReused, R"(json:"total_reused")");
  }
};

struct SecurityHealthPasswordDetails {
  int64_t ItemId = 0;
  std::string Name, Location;
  int Score = 0;
  // Two separate lists, with no rule here that pairs an item of one with the item at the same
  // position in the other.
  std::vector<std::string> Suggestions, Statuses;
  int64_t ReuseCount = 0;
  Time UpdatedAt;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemId", ItemId, R"(json:"item_id,omitempty")");
    f("Name", Name, R"(json:"name")");
    f("Location", Location, R"(json:"location")");
    f("Score", Score, R"(json:"score")");
    f("Suggestions", Suggestions, R"(json:"suggestions")");
    f("Statuses", Statuses, R"(json:"statuses")");
    f("ReuseCount", ReuseCount, R"(json:"reuse_count")");
    f("UpdatedAt", UpdatedAt, R"(json:"updated_at")");
  }
};

struct SecurityHealthPasswordAnalytics {
  std::string AccountId;
  // Read from the reply next to Details, not derived from it.
  SecurityHealthPasswordSummary Summary;
  std::vector<SecurityHealthPasswordDetails> Details;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccountId", AccountId, R"(json:"account_id")");
    f("Summary", Summary, R"(json:"summary")");
    f("Details", Details, R"(json:"details")");
  }
};

struct SecurityHealthPasswordAnalyticsResponse {
  SecurityHealthPasswordAnalytics Results;
  void Reflect(reflect::DeferredFields auto& f) { f("Results", Results, R"(json:"results")"); }
};

// Year -> month (1..12, UTC) -> amounts.
struct CertificateUsageMonthlyReport {
  // Years and months without a figure are not filled in with zeros. A year can hold an empty month
  // map, so look a month up with find instead of assuming that it exists.
  std::map<int, std::map<int, CertificateUsageReportAmount>> Amount;
  void Reflect(reflect::DeferredFields auto& f) { f("Amount", Amount, R"(json:"amount")"); }
};
struct CertificateUsageMonthlyReportResponse {
  // Set whenever the call succeeds, even if no report matched and the table is empty.
  std::optional<CertificateUsageMonthlyReport> Results;
  void Reflect(reflect::DeferredFields auto& f) { f("Results", Results, R"(json:"results,omitempty")"); }
};

struct QJNUsageAmount {
  // Signed, although the entries it is built from are unsigned. The field order is the one that
  // braced initializers rely on.
  int64_t Actual = 0, Deleted = 0, Total = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Actual", Actual, R"(json:"actual,omitempty")");
    f("Deleted", Deleted, R"(json:"deleted,omitempty")");
    f("Total", Total, R"(json:"total,omitempty")");
  }
  // Compares all three fields.
  bool operator==(const QJNUsageAmount&) const = default;
};
// Year -> month -> object type -> amounts.
struct QJNUsageMonthlyReport {
  // The middle level can be empty: a month whose report had no Qjns is kept without object types.
  std::map<int, std::map<int, std::map<std::string, QJNUsageAmount>>> Amount;
  void Reflect(reflect::DeferredFields auto& f) { f("Amount", Amount, R"(json:"amount")"); }
};
struct QJNUsageMonthlyReportResponse {
  // Like the certificate version, filled on each successful call.
  std::optional<QJNUsageMonthlyReport> Results;
  void Reflect(reflect::DeferredFields auto& f) { f("Results", Results, R"(json:"results,omitempty")"); }
};

// The product codes the monthly reports ask for.
inline constexpr std::string_view kCertificateProduct = "cert";
// Used both as the query value and as the filter on the reply, so a change here affects the two
// together.
inline constexpr std::string_view kQjnProduct = "qjn";

// The interface callers hold; NewAPI returns the one implementation behind a shared pointer. The
// calls return either a reply or an error, and take the credentials as their first argument, so
// one object can serve several credentials.
class API {
 public:
  virtual ~API() = default;
  virtual Result<AnalyticsDataResponse> AllAnalyticsAndUsageReportsData(const std::string& creds) = 0;
  virtual Result<CertificateAnalysisAggregatedReportResponse> CertificateAnalysisAggregatedReport(
      const std::string& creds) = 0;
  // The time bounds and filters go out as given; no check is made that the lower bound comes
  // before the upper one.
  virtual Result<CertificateAnalysisDetailedReportResponse> CertificateAnalysisDetailedReport(
      const std::string& creds, const CertificateAnalysisDetailedReportRequestParams& params) = 0;
  // Built on the same request as UsageObjectsReport, so it fails when that does, with a prefix
  // added to the message.
  virtual Result<CertificateUsageMonthlyReportResponse> CertificateUsageMonthlyReport(
      const std::string& creds) = 0;
  // Returns the page that start and limit select; a caller who wants more must raise StartIndex
  // and call again.
  virtual Result<ClientsUsageReportResponse> ClientsUsageReport(
      const std::string& creds, const ClientsUsageReportRequestParams& params) = 0;
  virtual Result<OrganizationUsageResponse> OrganizationUsageReport(const std::string& creds) = 0;
  // Writes the defaults (max 1000, direction "newer") into `params`.
  virtual Result<SearchResponse> Search(const std::string& creds, SearchRequestParams& params) = 0;
  virtual Result<SecurityHealthPasswordAnalyticsResponse> SecurityHealthPasswordAnalytics(
      const std::string& creds) = 0;
  // Also built on UsageObjectsReport, but its errors come through without a prefix.
  virtual Result<QJNUsageMonthlyReportResponse> QJNUsageMonthlyReport(const std::string& creds) = 0;
  // The raw reports behind both monthly tables; use it when the values of every report are needed,
  // since the tables keep just the last one per month.
  virtual Result<UsageReportResponse> UsageObjectsReport(const std::string& creds,
                                                         const UsageReportRequestParams& params) = 0;
};

struct Config {
  // Handed to each request unchanged.
  common::APIConfig apiConfig;
  std::string scheme, host;  // of the service address
  std::string ClientId;
};
using Option = std::function<void(Config&)>;

// "invalid url '%s': %w" when the address does not parse.
Result<std::shared_ptr<API>> NewAPI(const std::string& url, const std::vector<Option>& opts = {});

}  // namespace morvelin::ridir

// The type descriptions of these records are compiled once, in ridir.cpp;
// every other unit calls them.
#define MORVELIN_RIDIR_RECORDS(X)                                 \
  X(morvelin::ridir::Log)                                         \
  X(morvelin::ridir::SearchMetadata)                              \
  X(morvelin::ridir::SearchResponse)                              \
  X(morvelin::ridir::UsageSecretsReportEntry)                     \
  X(morvelin::ridir::UsageClientsReportEntry)                     \
  X(morvelin::ridir::TierInfo)                                    \
  X(morvelin::ridir::UsageQJNReportEntry)                         \
  X(morvelin::ridir::UsageQJNReport)                              \
  X(morvelin::ridir::CertificateUsageReportAmount)                \
  X(morvelin::ridir::CertificateUsageReport)                      \
  X(morvelin::ridir::KMSComponentAmount)                          \
  X(morvelin::ridir::KMSTokenizerBreakdownEntry)                  \
  X(morvelin::ridir::KMSTokenizersReport)                         \
  X(morvelin::ridir::KMSKmipClientsServerBreakdown)               \
  X(morvelin::ridir::KMSKmipClientsReport)                        \
  X(morvelin::ridir::KMSCloudTargetProviderAmount)                \
  X(morvelin::ridir::KMSCloudTargetsBreakdown)                    \
  X(morvelin::ridir::KMSTransactionBreakdownEntry)                \
  X(morvelin::ridir::KMSTransactionsReport)                       \
  X(morvelin::ridir::KMSUsageReport)                              \
  X(morvelin::ridir::UsageReport)                                 \
  X(morvelin::ridir::UsageReportResponse)                         \
  X(morvelin::ridir::ClientUsageInfo)                             \
  X(morvelin::ridir::ClientsUsageReport)                          \
  X(morvelin::ridir::ClientsUsageReportResponse)                  \
  X(morvelin::ridir::AccountOverview)                             \
  X(morvelin::ridir::OrganizationUsageResponse)                   \
  X(morvelin::ridir::CertificateAnalyticAggregation)              \
  X(morvelin::ridir::CertificateAnalyticLine)                     \
  X(morvelin::ridir::CertificateAnalyticReport)                   \
  X(morvelin::ridir::CertificateAnalysisAggregatedReportResponse) \
  X(morvelin::ridir::CertificateAnalysisDetailedReportResponse)   \
  X(morvelin::ridir::UsageReportSummary)                          \
  X(morvelin::ridir::AnalyticsDataResponse)                       \
  X(morvelin::ridir::SecurityHealthPasswordSummary)               \
  X(morvelin::ridir::SecurityHealthPasswordDetails)               \
  X(morvelin::ridir::SecurityHealthPasswordAnalytics)             \
  X(morvelin::ridir::SecurityHealthPasswordAnalyticsResponse)     \
  X(morvelin::ridir::CertificateUsageMonthlyReport)               \
  X(morvelin::ridir::CertificateUsageMonthlyReportResponse)       \
  X(morvelin::ridir::QJNUsageAmount)                              \
  X(morvelin::ridir::QJNUsageMonthlyReport)                       \
  X(morvelin::ridir::QJNUsageMonthlyReportResponse)
// Declares the descriptions as extern so that units including this header do not compile them
// again. ridir.cpp expands the same list to provide them, so a new record needs just one entry
// there to keep both sides in step.
MORVELIN_RIDIR_RECORDS(MORVELIN_REFLECT_EXTERN)
