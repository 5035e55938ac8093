// The gateway's Kubernetes auth configurations: create, read, full and
// partial update, delete, under /config/k8s-auths.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/gateway/config_part.h"
#include "client/commands/gateway/gateway_admin.h"
#include "client/profile.h"
#include "infra/morvelin_api/voduv/gwconf/k8s_auth.h"

namespace morvelin::commands {

struct K8sAuthTypeParams {
  std::string K8sAuthType = "token";
  types::NativeK8sAuthType k8sDefinedAuthType;
  std::string K8sClientCertificate, K8sClientCertificateFile, K8sClientKey, K8sClientKeyFile;
  void Reflect(reflect::Fields& f);
};

struct GatewayCreateK8SAuthConfigParams {
  std::string K8SAuthConfigName, AuthMethodAccessId, AuthMethodSigningKey;
  int64_t AuthMethodTokenExpiration = 300;
  bool UseDefaultIdentity = false;
  std::string ClusterApiType = "native_k8s";
  std::string K8SHost, K8SCACert;
  K8sAuthTypeParams authType;
  std::string K8STokenReviewerJWT, RancherApiKey, RancherClusterId;
  std::string K8SIssuer = "kubernetes/serviceaccount";
  std::string DisableISSValidation = "true";
  std::string clusterType;
  std::optional<bool> disableISSValidationBool;
  void Reflect(reflect::Fields& f);
  // The argument check of create and full update.
  Result<void> check(bool curl);
  // The configuration sent by create and full update.
  voduv::K8SAuth entry(const std::string& name) const;
};

struct gatewayCreateK8SAuthConfig : client::Command<gatewayCreateK8SAuthConfig>,
                                    gwFlatCommand,
                                    client::BlockOnPublicGatewayInterface,
                                    client::PreRunner,
                                    client::Outputter,
                                    client::Profile,
                                    client::Cmd {
  GatewayCreateK8SAuthConfigParams params;
  client::GatewayURL gateway;
  std::vector<std::string> ids;
  bool ran = false;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-create-k8s-auth-config"; }
  std::string Desc() const override { return "Creates K8S Auth config"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

struct gatewayUpdateK8SAuthConfig : client::Command<gatewayUpdateK8SAuthConfig>,
                                    gwFlatCommand,
                                    client::BlockOnPublicGatewayInterface,
                                    client::PreRunner,
                                    client::Outputter,
                                    client::Profile,
                                    client::Cmd {
  GatewayCreateK8SAuthConfigParams params;
  std::string K8SAuthConfigNewName;
  client::GatewayURL gateway;
  std::vector<std::string> ids;
  bool ran = false;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-update-k8s-auth-config"; }
  std::string Desc() const override { return "Updates K8S Auth config"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

struct GatewayPartialUpdateK8SAuthConfigParams {
  std::string K8SAuthConfigName, K8SAuthConfigNewName, AuthMethodAccessId, AuthMethodSigningKey;
  int64_t AuthMethodTokenExpiration = 0;
  std::string UseDefaultIdentity;
  std::optional<bool> UseDefaultIdentityBool;
  std::string K8SHost, K8SCACert;
  K8sAuthTypeParams authType;
  bool authTypeGiven = false;  // the auth type is sent only when --k8s-auth-type was given
  std::string K8STokenReviewerJWT, RancherApiKey, RancherClusterId, K8SIssuer, DisableISSValidation;
  std::optional<bool> disableISSValidationBool;
  void Reflect(reflect::Fields& f);
};

struct gatewayPartialUpdateK8SAuthConfig : client::Command<gatewayPartialUpdateK8SAuthConfig>,
                                           gwFlatCommand,
                                           client::BlockOnPublicGatewayInterface,
                                           client::Hidden,
                                           client::PreRunner,
                                           client::Outputter,
                                           client::Profile,
                                           client::Cmd {
  GatewayPartialUpdateK8SAuthConfigParams params;
  client::GatewayURL gateway;
  std::vector<std::string> ids;
  bool ran = false;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  void Hide() override {}
  std::string Name() const override { return "gateway-partial-update-k8s-auth-config"; }
  std::string Desc() const override { return "Update explicit settings in K8s Auth config."; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

// The configuration as get prints it: every key of the configuration, the
// main ones always present.
struct GatewayGetK8SAuthConfigOutput {
  std::string Name, Id, ProtectionKey, AuthMethodAccessId, AuthMethodSigningKey;
  int64_t AuthMethodTokenExpiration = 0;
  std::string K8SHost, K8SCACert, K8STokenReviewerJWT;
  types::NativeK8sAuthType K8sAuthType;
  std::string K8sClientCertData, K8sClientKeyData, K8SIssuer;
  std::vector<std::string> K8SPublicKeysPEM;
  std::optional<bool> DisableISSValidation, UseLocalCAJwt;
  std::string ClusterApiType, RancherApiKey, RancherClusterId;
  void Reflect(reflect::Fields& f);
};

struct gatewayGetK8SAuthConfig : client::Command<gatewayGetK8SAuthConfig>,
                                 gwFlatCommand,
                                 client::BlockOnPublicGatewayInterface,
                                 client::Outputter,
                                 client::Profile,
                                 client::Cmd {
  std::string K8SAuthConfigName;
  client::GatewayURL gateway;
  std::optional<GatewayGetK8SAuthConfigOutput> out;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-get-k8s-auth-config"; }
  std::string Desc() const override { return "Gets K8S Auth config"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

struct gatewayDeleteK8SAuthConfig : client::Command<gatewayDeleteK8SAuthConfig>,
                                    gwFlatCommand,
                                    client::BlockOnPublicGatewayInterface,
                                    client::Outputter,
                                    client::Profile,
                                    client::Cmd {
  std::string K8SAuthConfigName;
  client::GatewayURL gateway;
  bool ran = false;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-delete-k8s-auth-config"; }
  std::string Desc() const override { return "Deletes K8S Auth config"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
