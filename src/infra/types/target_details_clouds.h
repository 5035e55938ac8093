// Target details of clouds, Kubernetes, services and language-model
// providers. Each record here is the smallest form the target union needs; the
// per-kind fields join this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "infra/types/text_types.h"

namespace morvelin::types {

// "repository", "organization" or "repository-environment".
struct GithubScope : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::GithubScope)

namespace morvelin::types {

struct GithubParams {
  types::GithubScope GithubScope;
  std::vector<std::string> GithubRepositoriesNames;
  std::string GithubOrganizationName;
  std::string GithubRepositoryAccess;
  std::vector<std::string> GithubEnvironmentsNames;
  int64_t GithubInstallationId = 0;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(GithubScope, R"(json:"github_scope,omitempty")");
    MV_FIELD(GithubRepositoriesNames, R"(json:"github_repositories_names,omitempty")");
    MV_FIELD(GithubOrganizationName, R"(json:"github_organization_name,omitempty")");
    MV_FIELD(GithubRepositoryAccess, R"(json:"github_repository_access,omitempty")");
    MV_FIELD(GithubEnvironmentsNames, R"(json:"github_environments_names,omitempty")");
    MV_FIELD(GithubInstallationId, R"(json:"github_installation_id,omitempty")");
  }
};

#define MORVELIN_CLOUD_TARGET_DETAILS(X) \
  X(AWSTargetDetails)                    \
  X(AliCloudTargetDetails)               \
  X(ArtifactoryTargetDetails)            \
  X(AzureTargetDetails)                  \
  X(ChefTargetDetails)                   \
  X(EKSTargetDetails)                    \
  X(GKETargetDetails)                    \
  X(GcpTargetDetails)                    \
  X(NativeK8sTargetDetails)              \
  X(GithubTargetDetails)                 \
  X(GitlabTargetDetails)                 \
  X(AtlassianTargetDetails)              \
  X(DockerhubTargetDetails)              \
  X(SalesforceTargetDetails)             \
  X(PingTargetDetails)                   \
  X(HashiVaultTargetDetails)             \
  X(OpenAITargetDetails)                 \
  X(GeminiTargetDetails)                 \
  X(AnthropicTargetDetails)              \
  X(GrokTargetDetails)                   \
  X(BedrockTargetDetails)                \
  X(CustomLLMTargetDetails)              \
  X(SplunkTargetDetails)                 \
  X(OktaTargetDetails)                   \
  X(KeycloakTargetDetails)

MORVELIN_CLOUD_TARGET_DETAILS(MORVELIN_EMPTY_RECORD)

}  // namespace morvelin::types
