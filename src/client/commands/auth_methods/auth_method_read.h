// Reading and removing auth methods: `auth-method list|get|delete` and
// their hidden flat forms, and delete-auth-methods. The Kerberos settings of
// an auth method live in the customer's gateway, so get and delete of such
// an auth method also talk to the gateway.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/auth_methods/auth_method_commands.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "infra/types/auth_method_io.h"

namespace morvelin::commands {

// The auth method's printed form: the access date as display text, the
// gateway-kept secrets masked.
void prepareAuthMethodForDisplay(types::AuthMethod& am);

// The Kerberos part of an auth method as the gateway at gatewayUrl keeps it.
Result<types::GetKerberosAuthMethodOutput> getKerberosPartAt(sdk::Client& client,
                                                             const std::string& gatewayUrl,
                                                             const std::string& name);

// The gateway's Kerberos settings of the auth method, into its additional data.
Result<void> enrichWithKerberosData(sdk::Client& client, types::AuthMethod& am);

struct amListFlags {
  std::vector<std::string> Types;
  std::string Filter;
  std::string Owner;
  std::string PaginationToken;
  void Reflect(reflect::Fields& f);
};

template <bool Flat>
struct amListCmd : client::Command<amListCmd<Flat>>,
                   client::RunnerCommand,
                   hiddenWhen<Flat>,
                   client::Profile,
                   client::Cmd {
  amListFlags flags;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("amListFlags", flags);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return Flat ? "list-auth-methods" : "list"; }
  std::string Endpoint() const { return Flat ? "list-auth-methods" : "auth-method-list"; }
  std::string Desc() const override {
    return Flat
               ? "List details  of all the Auth Methods in the account. [Deprecated: Use auth-method command]"
               : "List details of all the Auth Methods in the account";
  }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

template <bool Flat>
struct amGetCmd : client::Command<amGetCmd<Flat>>,
                  client::RunnerCommand,
                  hiddenWhen<Flat>,
                  client::Profile,
                  client::Cmd {
  std::string AuthMethodName;
  void Reflect(reflect::DeferredFields auto& f) {
    if constexpr (Flat) {
      f("AuthMethodName", AuthMethodName,
        R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Auth Method name" json:"name")");
    } else {
      f("AuthMethodName", AuthMethodName, R"(cli:"*n,name" nonBlank:"true" usage:"Auth Method name" json:"name")");
    }
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return Flat ? "get-auth-method" : "get"; }
  std::string Endpoint() const { return Flat ? "get-auth-method" : "auth-method-get"; }
  std::string Desc() const override {
    return Flat ? "Get Auth Method details. [Deprecated: Use auth-method command]"
                : "Get auth method details";
  }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct amDeleteOutput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { f("Name", Name, R"(json:"name")"); }
};

template <bool Flat>
struct amDeleteCmd : client::Command<amDeleteCmd<Flat>>,
                     client::RunnerCommand,
                     client::Outputter,
                     client::PreRunner,
                     hiddenWhen<Flat>,
                     client::Profile,
                     client::Cmd {
  std::string AuthMethodName;
  std::optional<amDeleteOutput> out;
  bool cliContext = true;
  void Reflect(reflect::DeferredFields auto& f) {
    if constexpr (Flat) {
      f("AuthMethodName", AuthMethodName,
        R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Auth Method name" json:"name")");
    } else {
      f("AuthMethodName", AuthMethodName, R"(cli:"*n,name" nonBlank:"true" usage:"Auth Method name" json:"name")");
    }
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return Flat ? "delete-auth-method" : "delete"; }
  std::string Endpoint() const { return Flat ? "delete-auth-method" : "auth-method-delete"; }
  std::string Desc() const override {
    return Flat ? "Delete the Auth Method. [Deprecated: Use auth-method command]" : "Delete the Auth Method";
  }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool) override {
    cliContext = fctx.HTTPResponse() == nullptr;
    return {};
  }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

struct authMethodList : amListCmd<false> {};
struct listAuthMethods : amListCmd<true> {};
struct authMethodGet : amGetCmd<false> {};
struct getAuthMethod : amGetCmd<true> {};
struct authMethodDelete : amDeleteCmd<false> {};
struct deleteAuthMethod : amDeleteCmd<true> {};

struct deleteAuthMethodsOutput {
  std::string Path;
  void Reflect(reflect::DeferredFields auto& f) { f("Path", Path, R"(json:"path")"); }
};

struct deleteAuthMethods : client::Command<deleteAuthMethods>,
                           client::RunnerCommand,
                           client::Outputter,
                           client::ActsUnderAPath,
                           client::PreRunner,
                           client::Profile,
                           client::Cmd {
  std::string Path;
  std::optional<deleteAuthMethodsOutput> out;
  bool cliContext = true;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Path", Path, R"(cli:"*p,path" usage:"Path to delete the auth methods from" json:"path")");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "delete-auth-methods"; }
  std::string Endpoint() const { return "delete-auth-methods"; }
  std::string Desc() const override { return "Delete multiple auth methods from a given path"; }
  std::vector<client::PathActedUnder> PathsActedUnder() const override { return {{"--path", Path}}; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool) override {
    cliContext = fctx.HTTPResponse() == nullptr;
    return {};
  }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
