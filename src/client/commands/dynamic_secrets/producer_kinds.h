// The producer kinds of the dynamic-secret commands, declared once: each row
// names the kind word of `dynamic-secret create|update <kind>`, the type
// word of its command types, the type string the definition carries, the
// flat command word (none: the kind has no flat commands), the four
// descriptions and the switches in which kinds differ. A kind's flags, its
// defaults, its check and its builder are its argument type (the traits of
// producer_commands.h); everything else reads the row.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace morvelin::commands {

enum class dsKind : size_t {
  MySql,
  Aws,
  Azure,
  Gcp,
  AliCloud,
  GoogleWorkspace,
  K8s,
  Eks,
  Gke,
};

struct ProducerKind {
  dsKind kind;
  std::string_view word;          // dynamic-secret create <word>
  std::string_view typeWord;      // dynamicSecretCreate<typeWord>
  std::string_view typeString;    // "dynamic_secret_type"
  std::string_view flatWord;      // gateway-create-producer-<flatWord>; "" for none
  std::string_view flatTypeWord;  // gatewayCreateProducer<flatTypeWord>
  std::string_view createDesc;
  std::string_view updateDesc;
  std::string_view flatCreateDesc;
  std::string_view flatUpdateDesc;
  bool groupWarning;      // the group outputs print the credentials warning
  bool flatWarning;       // the flat outputs print it
  bool passwordSettings;  // PreserveExistingPasswordSettings and the policy are sent
};

inline constexpr std::string_view kDsDeprecatedNote = ". [Deprecated: Use dynamic-secret command]";

inline constexpr std::array<ProducerKind, 9> kProducerKinds{{
    {dsKind::MySql, "mysql", "MySql", "mysql", "mysql", "MySQL", "Creates MySQL dynamic secret",
     "Updates MySQL dynamic secret", "Creates MySQL dynamic secret. [Deprecated: Use dynamic-secret command]",
     "Updates MySQL dynamic secret. [Deprecated: Use dynamic-secret command]", true, true, true},
    {dsKind::Aws, "aws", "Aws", "aws", "aws", "Aws", "Creates AWS dynamic secret", "Updates AWS dynamic secret",
     "Creates AWS dynamic secret. [Deprecated: Use dynamic-secret command]",
     "Updates AWS dynamic secret. [Deprecated: Use dynamic-secret command]", true, true, true},
    {dsKind::Azure, "azure", "Azure", "azuread", "azure", "Azure", "Creates Azure AD dynamic secret",
     "Updates Azure AD dynamic secret", "Creates Azure AD dynamic secret. [Deprecated: Use dynamic-secret command]",
     "Updates Azure AD dynamic secret. [Deprecated: Use dynamic-secret command]", true, true, true},
    {dsKind::Gcp, "gcp", "Gcp", "gcp", "gcp", "Gcp", "Creates Google Cloud Provider (GCP) dynamic secret",
     "Updates Google Cloud Provider (GCP) dynamic secret", "Creates Google Cloud Provider (GCP) producer",
     "Updates Google Cloud Provider (GCP) producer. [Deprecated: Use dynamic-secret command]", false, false, false},
    {dsKind::AliCloud, "alicloud", "AliCloud", "alicloud", "", "", "Creates AliCloud dynamic secret",
     "Updates AliCloud dynamic secret", "", "", true, false, true},
    {dsKind::GoogleWorkspace, "google-workspace", "GoogleWorkspace", "google_workspace", "", "",
     "Creates Google Workspace dynamic secret", "Updates a Google Workspace dynamic secret", "", "", false, false,
     false},
    {dsKind::K8s, "k8s", "K8s", "k8s", "k8s", "NativeK8S", "Creates Native Kubernetes Service dynamic secret",
     "Updates Native Kubernetes Service dynamic secret",
     "Creates Native Kubernetes Service producer. [Deprecated: Use dynamic-secret command]",
     "Updates Native Kubernetes Service producer. [Deprecated: Use dynamic-secret command]", false, false, false},
    {dsKind::Eks, "eks", "Eks", "eks", "eks", "Eks",
     "Creates Amazon Elastic Kubernetes Service (Amazon EKS) dynamic secret",
     "Updates Amazon Elastic Kubernetes Service (Amazon EKS) dynamic secret",
     "Creates Amazon Elastic Kubernetes Service (Amazon EKS) producer. [Deprecated: Use dynamic-secret command]",
     "Updates Amazon Elastic Kubernetes Service (Amazon EKS) producer. [Deprecated: Use dynamic-secret command]", true,
     true, false},
    {dsKind::Gke, "gke", "Gke", "gke", "gke", "Gke", "Creates Google Kubernetes Engine (GKE) dynamic secret",
     "Updates Google Kubernetes Engine (GKE) dynamic secret",
     "Creates Google Kubernetes Engine (GKE) producer. [Deprecated: Use dynamic-secret command]",
     "Updates Google Kubernetes Engine (GKE) producer", false, false, false},
}};

constexpr const ProducerKind& producerKind(dsKind k) { return kProducerKinds[static_cast<size_t>(k)]; }

static_assert([] {
  for (size_t i = 0; i < kProducerKinds.size(); ++i) {
    if (static_cast<size_t>(kProducerKinds[i].kind) != i) return false;
  }
  return true;
}());

}  // namespace morvelin::commands
