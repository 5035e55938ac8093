// The Kubernetes producer kinds: native Kubernetes, EKS and GKE. They share
// the Kubernetes remote-access profile (cluster endpoint, port forwarding,
// bastion issuer); EKS and GKE always mark command-line access and need an
// issuer with remote access.
#pragma once

#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/commands/dynamic_secrets/kind_checks.h"
#include "client/commands/dynamic_secrets/producer_kinds.h"
#include "client/commands/dynamic_secrets/producer_requests.h"
#include "client/param_blocks.h"
#include "client/tvx_blocks.h"
#include "gateway/requests/ds_producer_details.h"

namespace morvelin::commands {

using gateway::requests::DSProducerDetails;

struct NativeK8SProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string ClusterEndpoint;
  std::string ClusterCACert;
  std::string ClusterToken;
  bool UseGwServiceAccount = false;
  std::string ServiceAccountType = "fixed";
  std::string ServiceAccount;
  std::string Namespace = "default";
  std::string AllowedNamespaces = "*";
  std::string PredefinedRoleName;
  std::string PredefinedRoleType;
  std::string RoleBindingYamlDef;
  std::string RoleBindingYamlData;
  std::string ClusterName;
  std::string ProducerEncryptionKey;
  std::string UserTtl = "60m";
  client::UsernameTemplate UsernameTemplate;
  client::GatewayURL GatewayURL;
  client::TagNoShortcut Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  k8sRemoteAccessFlags remoteAccess;
  client::TvxIsolated TvxIsolated;
  client::TvxWebProxy TvxWebProxy;
  client::TvxDashboardURL TvxDashboardURL;
  client::TvxConnectionDelay TvxConnectionDelay;
  // Filled by the check.
  std::string predefinedRoleType;
  std::vector<uint8_t> roleBindingYaml;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  Result<void> validateTargetProperties() const;
  DSProducerDetails build(bool curl, sdk::Client* client) const;
};

// The YAML check of a definition that holds only these bytes.
Result<void> validateYamlContent(const std::vector<uint8_t>& yaml);

struct EksProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string ClusterName;
  std::string ClusterEndpoint;
  std::string ClusterCACert;
  std::string AccessKeyId;
  std::string SecretAccessKey;
  std::string Region = "us-east-2";
  std::string AssumeRole;
  std::string ProducerEncryptionKey;
  std::string UserTtl = "15m";
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  k8sRemoteAccessFlags remoteAccess;
  client::TvxConnectionDelay TvxConnectionDelay;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  Result<void> validateTargetProperties(bool& showWarning, bool curl);
  DSProducerDetails build(bool curl, sdk::Client* client) const;
};

struct GkeTargetHidden {
  std::string ServiceAccountEmail;
  std::string ClusterEndpoint;
  std::string ClusterCACert;
  std::string ServiceAccountKeyFilePath;
  std::string ServiceAccountKey;
  std::string ClusterName;
  void Reflect(reflect::Fields& f);
};

struct GkeProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  GkeTargetHidden Gke;
  std::string ProducerEncryptionKey;
  std::string UserTtl = "60m";
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  k8sRemoteAccessFlags remoteAccess;
  client::TvxConnectionDelay TvxConnectionDelay;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  // Fills an empty --gke-account-key from the key file (kept as base64).
  Result<void> ExtractServiceAccountKey(bool curl);
  Result<void> validateTargetProperties() const;
  Result<DSProducerDetails> build(bool curl, sdk::Client* client) const;
};

struct k8sKind {
  static constexpr dsKind kKind = dsKind::K8s;
  using Args = NativeK8SProducerArgs;
};
struct eksKind {
  static constexpr dsKind kKind = dsKind::Eks;
  using Args = EksProducerArgs;
};
struct gkeKind {
  static constexpr dsKind kKind = dsKind::Gke;
  using Args = GkeProducerArgs;
};

}  // namespace morvelin::commands
