// The gateway's simple settings: defaults and general settings, customer
// fragments, cache, the AI models and the AI insight switch. Each reads and
// writes its part through the configuration-part rows of config_part.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/commands/gateway/config_part.h"
#include "client/commands/gateway/gateway_tree.h"
#include "client/profile.h"
#include "core/any.h"

namespace morvelin::commands {

// ---- defaults ----------------------------------------------------------------

struct GatewayGetDefaultsOutput {
  std::string SamlAccessId, OidcAccessId, CertAccessId, ProtectionKey;
  bool NotifyOnStatusChange = false;
  int ZudRouteVersion = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SamlAccessId", SamlAccessId, R"(json:"saml_access_id,omitempty")");
    f("OidcAccessId", OidcAccessId, R"(json:"oidc_access_id,omitempty")");
    f("CertAccessId", CertAccessId, R"(json:"certificate_access_id,omitempty")");
    f("ProtectionKey", ProtectionKey, R"(json:"default_protection_key_id,omitempty")");
    f("NotifyOnStatusChange", NotifyOnStatusChange, R"(json:"notify_on_status_change")");
    f("ZudRouteVersion", ZudRouteVersion, R"(json:"zud_route_version,omitempty")");
  }
};

struct gatewayGetDefaults : client::Command<gatewayGetDefaults>, gwConfigImpl, client::Profile, client::Cmd {
  client::GatewayURL gateway;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "defaults"; }
  std::string Desc() const override { return "Get defaults settings"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct GatewayUpdateDefaultsParams {
  std::string SamlAccessId = "use-existing";
  std::string OidcAccessId = "use-existing";
  std::string CertAccessId = "use-existing";
  std::string EncryptionKey = "Default";
  int64_t encryptionKeyId = 0;
  bool keyGiven = false;  // the stored key id is kept unless --key was given
  std::string NotifyOnStatusChange;
  bool notifyOnStatusChange = false;
  int ZudRouteVersion = 0;
  void Reflect(reflect::Fields& f);
  void DefaultsArgsToInput(voduv::DefaultConfigPart& part) const;
  void GeneralArgsToInput(voduv::GeneralConfigPart& part) const;
};

struct gatewayUpdateDefaults : client::Command<gatewayUpdateDefaults>,
                               gwConfigImpl,
                               client::PreRunner,
                               client::Profile,
                               client::Cmd {
  GatewayUpdateDefaultsParams params;
  client::GatewayURL gateway;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "defaults"; }
  std::string Desc() const override { return "Updates defaults settings"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

// ---- customer fragments ------------------------------------------------------

struct gatewayListCustomerFragments : client::Command<gatewayListCustomerFragments>,
                                      gwConfigImpl,
                                      client::Profile,
                                      client::Cmd {
  client::GatewayURL gateway;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "customer-fragments"; }
  std::string Desc() const override { return "List customer fragments"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct gatewayDownloadCustomerFragmentsOutput {
  AnyMap CfJson;
  void Reflect(reflect::DeferredFields auto& f) { f("CfJson", CfJson, R"(json:"cf_json")"); }
};

struct gatewayDownloadCustomerFragments : client::Command<gatewayDownloadCustomerFragments>,
                                          client::RunnerCommand,
                                          client::BlockOnPublicGatewayInterface,
                                          client::PreRunner,
                                          client::PostRunner,
                                          client::Outputter,
                                          client::Profile,
                                          client::Cmd {
  std::string FileFolder = ".";
  client::GatewayURL gateway;
  std::string filePath;
  std::optional<gatewayDownloadCustomerFragmentsOutput> out;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-download-customer-fragments"; }
  std::string Desc() const override { return "Download gateway customer fragments"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

// ---- cache -------------------------------------------------------------------

struct gatewayGetCache : client::Command<gatewayGetCache>, gwConfigImpl, client::Profile, client::Cmd {
  client::GatewayURL gateway;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "cache"; }
  std::string Desc() const override { return "Get cache settings"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct GatewayUpdateCacheParams {
  std::string EnableCache;
  bool enableCache = false;
  std::string StaleTimeout = "60";
  std::string EnableProactive;
  bool enableProactive = false;
  std::string MinFetchInterval = "5";
  std::string BackupInterval = "1";
  std::string CacheItemMetadata;
  bool cacheItemMetadata = false;
  // Which intervals were given: the others keep their stored values.
  bool staleTimeoutGiven = false, minFetchIntervalGiven = false, backupIntervalGiven = false;
  void Reflect(reflect::Fields& f);
  Result<void> validateParams();
  void CacheArgsToInput(voduv::CacheConfigPart& part) const;
};

struct gatewayUpdateCache : client::Command<gatewayUpdateCache>,
                            gwConfigImpl,
                            client::PreRunner,
                            client::Profile,
                            client::Cmd {
  GatewayUpdateCacheParams params;
  client::GatewayURL gateway;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "cache"; }
  std::string Desc() const override { return "Updates cache settings"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

// ---- AI models and the AI insight switch -------------------------------------

struct AiModelIdentity {
  std::string TargetName;
  int64_t TargetId = 0;
  std::string ModelName;
  void Reflect(reflect::Fields& f);
  Result<void> validate() const;
};

struct aiModelActionOutput {
  bool Updated = false;
  void Reflect(reflect::DeferredFields auto& f) { f("Updated", Updated, R"(json:"updated")"); }
};

struct gatewayCreateAiModel : client::Command<gatewayCreateAiModel>,
                              gwConfigImpl,
                              client::PreRunner,
                              client::Profile,
                              client::Cmd {
  client::GatewayURL gateway;
  AiModelIdentity identity;
  std::string Role;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "ai-model"; }
  std::string Desc() const override { return "Adds a new AI model to a Gateway's configuration"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct gatewayUpdateAiModel : client::Command<gatewayUpdateAiModel>,
                              gwConfigImpl,
                              client::PreRunner,
                              client::Profile,
                              client::Cmd {
  client::GatewayURL gateway;
  AiModelIdentity identity;
  std::string Role, NewTargetName, NewModelName;
  int64_t NewTargetId = 0;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "ai-model"; }
  std::string Desc() const override { return "Updates an existing AI model on a Gateway"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct gatewayDeleteAiModel : client::Command<gatewayDeleteAiModel>,
                              gwConfigImpl,
                              client::PreRunner,
                              client::Profile,
                              client::Cmd {
  client::GatewayURL gateway;
  AiModelIdentity identity;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "ai-model"; }
  std::string Desc() const override { return "Removes an AI model from a Gateway's AI Insight configuration"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct gatewayGetAiModels : client::Command<gatewayGetAiModels>, gwConfigImpl, client::Profile, client::Cmd {
  client::GatewayURL gateway;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "ai-models"; }
  std::string Desc() const override { return "Returns the full AI model list with the Default model listed first"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct gatewayEnableAiInsight : client::Command<gatewayEnableAiInsight>,
                                gwConfigImpl,
                                client::PreRunner,
                                client::Profile,
                                client::Cmd {
  client::GatewayURL gateway;
  std::string Enabled;
  bool enabled = false;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "ai-insight"; }
  std::string Desc() const override { return "Turns AI Insight on or off for a Gateway"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

}  // namespace morvelin::commands
