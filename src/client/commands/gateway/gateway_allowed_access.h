// Who may administer a gateway: the allowed accesses kept by the gateway
// (create, update, get, delete) and the older access-id list of a cluster
// kept by the platform (add-gw-access-id, delete-gw-access-id).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/gateway/config_part.h"
#include "client/commands/gateway/gateway_admin.h"
#include "client/profile.h"
#include "infra/types/gateways.h"

namespace morvelin::commands {

struct AllowedAccessArgs {
  std::string Name, Description, AccessID;
  std::map<std::string, std::string> SubClaims;
  std::string Permissions;
  std::string IsSubClaimsCaseSensitive = "true";
  bool SubClaimsCaseInsensitive = false;
  std::vector<types::AccessPermission> permissionsList;
  std::map<std::string, std::vector<std::string>> sc;
  void Reflect(reflect::Fields& f);
};

// The argument check of create and update.
Result<void> parseAllowedAccessArgs(AllowedAccessArgs& a);

struct gatewayCreateAllowedAccess : client::Command<gatewayCreateAllowedAccess>,
                                    gwFlatCommand,
                                    client::BlockOnPublicGatewayInterface,
                                    client::PreRunner,
                                    client::Profile,
                                    client::Cmd {
  AllowedAccessArgs args;
  client::GatewayURL gateway;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-create-allowed-access"; }
  std::string Desc() const override { return "Creates Allowed Access"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct gatewayUpdateAllowedAccess : client::Command<gatewayUpdateAllowedAccess>,
                                    gwFlatCommand,
                                    client::BlockOnPublicGatewayInterface,
                                    client::PreRunner,
                                    client::Profile,
                                    client::Cmd {
  std::string NewName;
  AllowedAccessArgs args;
  client::GatewayURL gateway;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-update-allowed-access"; }
  std::string Desc() const override { return "Update Allowed Access"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct gatewayGetAllowedAccess : client::Command<gatewayGetAllowedAccess>,
                                 gwFlatCommand,
                                 client::BlockOnPublicGatewayInterface,
                                 client::Profile,
                                 client::Cmd {
  std::string AllowedAccessName;
  client::GatewayURL gateway;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-get-allowed-access"; }
  std::string Desc() const override { return "Get Allowed Access"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct gatewayDeleteAllowedAccess : client::Command<gatewayDeleteAllowedAccess>,
                                    gwFlatCommand,
                                    client::BlockOnPublicGatewayInterface,
                                    client::Outputter,
                                    client::Profile,
                                    client::Cmd {
  std::string AllowedAccessName;
  client::GatewayURL gateway;
  bool ran = false;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-delete-allowed-access"; }
  std::string Desc() const override { return "Delete Allowed Access"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

struct addGatewayAllowedAccessId : client::Command<addGatewayAllowedAccessId>,
                                   gwFlatCommand,
                                   client::Outputter,
                                   client::Profile,
                                   client::Cmd {
  std::string ClusterName, AccessId;
  std::map<std::string, std::string> SubClaims;
  bool ran = false;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "add-gw-access-id"; }
  std::string Desc() const override { return "Adds Sub Admins to the list of who can access Gateway"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

struct deleteGatewayAllowedAccessId : client::Command<deleteGatewayAllowedAccessId>,
                                      gwFlatCommand,
                                      client::Outputter,
                                      client::Profile,
                                      client::Cmd {
  std::string ClusterName, AccessId;
  bool ran = false;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "delete-gw-access-id"; }
  std::string Desc() const override { return "Deletes Sub Admins from the list of who can access Gateway"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
