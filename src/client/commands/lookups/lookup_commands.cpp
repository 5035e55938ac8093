#include "client/commands/lookups/lookup_commands.h"

#include <map>

#include "client/commands/common/cert_issuer.h"

namespace morvelin::commands {

namespace {

void reflectProfile(reflect::Fields& f, client::Profile& p, client::Cmd& c) {
  f.Embed("Profile", p);
  f.Embed("Cmd", c);
}

}  // namespace

Result<std::string> reverseRBACRuleType(const std::string& kind) {
  static const std::map<std::string, std::string> kRuleTypes{
      {"item", "item-rule"},     {"am", "auth-method-rule"}, {"role", "role-rule"},
      {"target", "target-rule"}, {"tvx", "tvx-rule"},        {"kvt", "kvt-rule"},
  };
  auto it = kRuleTypes.find(kind);
  if (it == kRuleTypes.end()) return Fail("unsupported object type '{}'", kind);
  return it->second;
}

// ---- reverse-rbac ----------------------------------------------------------------

void reverseRBAC::Reflect(reflect::Fields& f) {
  f("Path", Path, R"(cli:"*p,path" nonBlank:"true" usage:"Path to an object" json:"path")");
  f("Type", Type, R"x(cli:"*t,type" usage:"Type of object (item, am, role, target, tvx, kvt)" json:"type")x");
  reflectProfile(f, *this, *this);
}

client::RunResult reverseRBAC::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto ruleType = reverseRBACRuleType(Type);
  if (!ruleType) return ruleType.error();
  if (client == nullptr) return Error("no platform client");
  auto got = client->ReverseRBAC(Path, *ruleType, types::ItemAccessibility{0}, false, "");
  if (!got) {
    return Wrapf(got.error(), "failed to get reverse RBAC data on object '{}' of type '{}': {}", Path, Type);
  }
  return client::RunResult::Of(got->value_or(types::ReverseRBACOutput{}));
}

// ---- list-tvx-sessions -----------------------------------------------------------

void listTVXSessions::Reflect(reflect::Fields& f) {
  f("StatusType", StatusType,
    R"x(cli:"status-type" usage:"session status type. In case it is empty, only active sessions will be returned. options: [connecting, connected, failed, completed, terminated]" json:"status-type")x");
  f("ResourceType", ResourceType,
    R"x(cli:"resource-type" usage:"session resource type. In case it is empty, all resources type will be returned. options: [mysql, k8s, ssh, mongodb, mssql, postgres, aws, eks, gke, rdp]" json:"resource-type")x");
  f("PaginationToken", PaginationToken,
    R"(cli:"pagination-token" usage:"Next page reference" json:"pagination-token")");
  reflectProfile(f, *this, *this);
}

client::RunResult listTVXSessions::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  std::vector<std::string> statuses = StatusType;
  if (statuses.empty()) statuses = {"connecting", "connected"};
  auto listed = client->ListSessions(false, {}, {}, ResourceType, statuses, PaginationToken, 0);
  if (!listed) return Wrapf(listed.error(), "failed to list tvx sessions: {}");
  return client::RunResult::Of(listed->value_or(types::ListTvxSessionsOutput{}));
}

// ---- list-acme-accounts ----------------------------------------------------------

void listAcmeAccounts::Reflect(reflect::Fields& f) {
  f("CertIssuerName", CertIssuerName,
    R"(cli:"*c,cert-issuer-name" nonBlank:"true" usage:"The name of the PKI certificate issuer" json:"cert-issuer-name")");
  reflectProfile(f, *this, *this);
}

client::RunResult listAcmeAccounts::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto displayId = issuerDisplayId(client, CertIssuerName);
  if (!displayId) return displayId.error();
  auto listed = client->AcmeListAccounts(*displayId);
  if (!listed) return Wrapf(listed.error(), "failed to list acme accounts: {}");
  ListAcmeAccountsOutput out;
  for (const auto& a : listed->Accounts) out.Accounts.push_back({a.AccountId, a.KeyDigest, a.Status});
  return client::RunResult::Of(std::move(out));
}

}  // namespace morvelin::commands
