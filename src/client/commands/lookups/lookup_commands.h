// The read-only lookups: reverse-rbac (who can reach an object),
// list-tvx-sessions (hidden; the remote-access sessions the caller may see)
// and list-acme-accounts (the ACME external accounts of a PKI issuer). Each
// prints the reply as JSON through the runner.
#pragma once

#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"

namespace morvelin::commands {

// The rule type reverse-rbac asks for by object kind ("am" ->
// "auth-method-rule"); exact and case-sensitive. "unsupported object type
// '<kind>'" for any other kind.
Result<std::string> reverseRBACRuleType(const std::string& kind);

struct reverseRBAC : client::Command<reverseRBAC>, client::RunnerCommand, client::Profile, client::Cmd {
  std::string Path;
  std::string Type;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "reverse-rbac"; }
  std::string Endpoint() const { return "reverse-rbac"; }
  std::string Desc() const override { return "See which authentication methods have access to a particular object"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct listTVXSessions : client::Command<listTVXSessions>,
                         client::RunnerCommand,
                         client::Hidden,
                         client::Profile,
                         client::Cmd {
  std::vector<std::string> StatusType;
  std::vector<std::string> ResourceType;
  std::string PaginationToken;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "list-tvx-sessions"; }
  std::string Endpoint() const { return "list-tvx-sessions"; }
  std::string Desc() const override {
    return "List TVX sessions visible to the caller according to the tvx-reports-access rule";
  }
  std::string Text() const override { return ""; }
  void Hide() override {}
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct AcmeAccount {
  std::string AccountId;
  std::string KeyDigest;
  std::string Status;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccountId", AccountId, R"(json:"account_id,omitempty")");
    f("KeyDigest", KeyDigest, R"(json:"key_digest,omitempty")");
    f("Status", Status, R"(json:"status,omitempty")");
  }
};

struct ListAcmeAccountsOutput {
  std::vector<AcmeAccount> Accounts;
  void Reflect(reflect::DeferredFields auto& f) { f("Accounts", Accounts, R"(json:"accounts,omitempty")"); }
};

struct listAcmeAccounts : client::Command<listAcmeAccounts>, client::RunnerCommand, client::Profile, client::Cmd {
  std::string CertIssuerName;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "list-acme-accounts"; }
  std::string Endpoint() const { return "list-acme-accounts"; }
  std::string Desc() const override { return "Lists acme external accounts for a cert issuer"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

}  // namespace morvelin::commands
