// The temporary credentials a producer issued: `dynamic-secret tmp-creds
// get|update|delete` and the hidden flat `gateway-get-producer-tmp-creds`,
// `gateway-update-producer-tmp-creds` and
// `gateway-revoke-producer-tmp-creds`; each pair shares one parameter record
// and one Run, under /config/ds_producer/tmp_users/<item id>.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/dynamic_secrets/producer_commands.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "gateway/requests/base_producer.h"

namespace morvelin::commands {

using gateway::requests::TmpUserData;

// The bodies of an extension and of a revocation.
struct ExtendProducerTmpUserInput {
  std::string Name;
  std::string Host;
  int64_t TTL = 0;  // milliseconds
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name")");
    f("Host", Host, R"(json:"host")");
    f("TTL", TTL, R"(json:"ttl")");
  }
};
struct RevokeProducerTmpUserInput {
  std::string Name;
  std::string Host;
  bool Force = false;
  bool RevokeAll = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name")");
    f("Host", Host, R"(json:"host")");
    f("Force", Force, R"(json:"force")");
    f("RevokeAll", RevokeAll, R"(json:"revoke-all")");
  }
};

struct tmpCredsEmptyOutput {
  void Reflect(reflect::Fields&) {}
};

// The listing as shown: "custom_ttl" becomes the whole seconds left from now
// (negative once expired).
std::vector<TmpUserData> tmpCredsWithSecondsLeft(std::vector<TmpUserData> list, Time now);

struct DsTmpCredsGetParams : client::Profile, client::Cmd {
  client::ResourceDS ResourceDS;
  client::GatewayURL GatewayURL;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("ResourceDS", ResourceDS);
    f.Embed("GatewayURL", GatewayURL);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  client::RunResult run(sdk::Client* client);
};

struct DsTmpCredsUpdateParams : client::Profile, client::Cmd {
  client::ResourceDS ResourceDS;
  std::string TmpCredsID;
  int64_t NewTTL = 0;
  std::string Host;
  client::GatewayURL GatewayURL;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("ResourceDS", ResourceDS);
    f("TmpCredsID", TmpCredsID, R"(cli:"*i,tmp-creds-id" nonBlank:"true" usage:"Tmp Creds ID" json:"tmp-creds-id")");
    f("NewTTL", NewTTL, R"(cli:"*t,new-ttl-min" usage:"New TTL in Minutes" json:"new-ttl-min")");
    f("Host", Host, R"(cli:"host" usage:"Host" json:"host")");
    f.Embed("GatewayURL", GatewayURL);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  Result<void> check() const;
  client::RunResult run(sdk::Client* client);
};

struct DsTmpCredsDeleteParams : client::Profile, client::Cmd {
  client::ResourceDS ResourceDS;
  std::string TmpCredsID;
  bool RevokeAll = false;
  client::GatewayURL GatewayURL;
  bool SoftDelete = false;
  std::string Host;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("ResourceDS", ResourceDS);
    f("TmpCredsID", TmpCredsID, R"(cli:"i,tmp-creds-id" nonBlank:"true" usage:"Tmp Creds ID" json:"tmp-creds-id")");
    f("RevokeAll", RevokeAll, R"(cli:"revoke-all" usage:"Revoke All Tmp Creds" json:"revoke-all")");
    f.Embed("GatewayURL", GatewayURL);
    f("SoftDelete", SoftDelete, R"(cli:"soft-delete" usage:"Soft Delete" json:"soft-delete")");
    f("Host", Host, R"(cli:"host" usage:"Host" json:"host")");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  Result<void> check() const;
  client::RunResult run(sdk::Client* client);
};

// One command over a parameter record: the group form (shown, with the
// public-gateway marker) or the flat one (hidden, the marker too).
template <class Self, class P, bool Flat, bool Checked>
struct dsTmpCredsCmd : client::Command<Self>,
                       client::RunnerCommand,
                       client::PreRunner,
                       dsImpl,
                       std::conditional_t<Flat, dsHidden, dsShown>,
                       P {
  void Reflect(reflect::DeferredFields auto& f) { P::Reflect(f); }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context&, bool) override {
    if constexpr (Checked) return P::check();
    return {};
  }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool) override { return P::run(client); }
};

struct dynamicSecretTmpCredsGet : dsTmpCredsCmd<dynamicSecretTmpCredsGet, DsTmpCredsGetParams, false, false> {
  std::string Name() const override { return "get"; }
  std::string Desc() const override { return "Get dynamic secret temporary credentials list"; }
};
struct dynamicSecretTmpCredsUpdate : dsTmpCredsCmd<dynamicSecretTmpCredsUpdate, DsTmpCredsUpdateParams, false, true> {
  std::string Name() const override { return "update"; }
  std::string Desc() const override { return "Update ttl of dynamic secret temporary credentials"; }
};
// The group delete runs the flat command's check too: without it, neither
// an id nor --revoke-all would send an empty revocation.
struct dynamicSecretTmpCredsDelete : dsTmpCredsCmd<dynamicSecretTmpCredsDelete, DsTmpCredsDeleteParams, false, true> {
  std::string Name() const override { return "delete"; }
  std::string Desc() const override { return "Revoke dynamic secret temporary credentials"; }
};
struct gatewayGetTmpUsers : dsTmpCredsCmd<gatewayGetTmpUsers, DsTmpCredsGetParams, true, false> {
  std::string Name() const override { return "gateway-get-producer-tmp-creds"; }
  std::string Desc() const override {
    return "Get producer temporary credentials list. [Deprecated: Use dynamic-secret command]";
  }
};
struct gatewayUpdateTmpUsers : dsTmpCredsCmd<gatewayUpdateTmpUsers, DsTmpCredsUpdateParams, true, true> {
  std::string Name() const override { return "gateway-update-producer-tmp-creds"; }
  std::string Desc() const override {
    return "Update ttl of producer temporary credentials. [Deprecated: Use dynamic-secret command]";
  }
};
struct gatewayRevokeTmpUsers : dsTmpCredsCmd<gatewayRevokeTmpUsers, DsTmpCredsDeleteParams, true, true> {
  std::string Name() const override { return "gateway-revoke-producer-tmp-creds"; }
  std::string Desc() const override {
    return "Revoke producer temporary credentials. [Deprecated: Use dynamic-secret command]";
  }
};

struct dynamicSecretTmpCredsCommand : client::Command<dynamicSecretTmpCredsCommand>, dsGroupNode {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "tmp-creds"; }
  std::string Desc() const override { return "Commands to update, get, and delete a Dynamic Secret temporary creds"; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};

}  // namespace morvelin::commands
