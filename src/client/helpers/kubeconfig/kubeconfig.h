// One kubeconfig document from the values of many Kubernetes dynamic
// secrets: every cluster's user runs this program's get-dynamic-secret-value
// as an exec credential plugin, so kubectl fetches fresh credentials itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "infra/types/item_operations.h"
#include "infra/types/dynamic_secrets.h"
#include "infra/types/text_types.h"

namespace morvelin::sdk {
class Client;
}

namespace morvelin::kubeconfig {

// What the merge needs of the platform client.
class KubeconfigGetter {
 public:
  virtual ~KubeconfigGetter() = default;
  virtual Result<types::GetDynamicSecretValueOutput> GetDynamicSecretValue(
      const types::GetDynamicSecretValueInput& in) = 0;
  virtual Result<types::ListItemsOutput> ListItems(const types::ListItemsInput& in) = 0;
};

// The getter over a platform client (which must outlive it).
class ClientGetter : public KubeconfigGetter {
 public:
  explicit ClientGetter(sdk::Client& c) : c_(c) {}
  Result<types::GetDynamicSecretValueOutput> GetDynamicSecretValue(
      const types::GetDynamicSecretValueInput& in) override;
  Result<types::ListItemsOutput> ListItems(const types::ListItemsInput& in) override;

 private:
  sdk::Client& c_;
};

// The JSON value of a Kubernetes dynamic secret.
struct KubectlAccessStatus {
  std::string Token;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Token, R"(json:"token")"); }
};
struct KubectlAccessResponse {
  std::string APIVersion;
  std::string InteractiveMode;
  std::string Kind;
  KubectlAccessStatus Status;
  std::string ClusterEndpoint;
  std::string ClusterCACertificate;
  std::string ClusterName;
  std::string ClusterUsername;
  std::string TTLInMinutes;
  std::string ID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(APIVersion, R"(json:"apiVersion")");
    MV_FIELD(InteractiveMode, R"(json:"interactiveMode")");
    MV_FIELD(Kind, R"(json:"kind")");
    MV_FIELD(Status, R"(json:"status")");
    MV_FIELD(ClusterEndpoint, R"(json:"clusterEndpoint")");
    MV_FIELD(ClusterCACertificate, R"(json:"clusterCACertificate")");
    MV_FIELD(ClusterName, R"(json:"clusterName")");
    MV_FIELD(ClusterUsername, R"(json:"clusterUsername")");
    MV_FIELD(TTLInMinutes, R"(json:"ttl_in_minutes,omitempty")");
    MV_FIELD(ID, R"(json:"id")");
  }
};

struct KubeconfigCluster {
  std::string Server;
  std::string CertificateAuthorityData;
  std::string CertificateAuthority;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Server, R"(json:"server")");
    MV_FIELD(CertificateAuthorityData, R"(json:"certificate-authority-data")");
    MV_FIELD(CertificateAuthority, R"(json:"certificate-authority,omitempty")");
  }
};
struct KubeconfigNamedCluster {
  std::string Name;
  KubeconfigCluster Cluster;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(Cluster, R"(json:"cluster")");
  }
};
struct KubeconfigContext {
  std::string Cluster;
  std::string Namespace;
  std::string User;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Cluster, R"(json:"cluster")");
    MV_FIELD(Namespace, R"(json:"namespace,omitempty")");
    MV_FIELD(User, R"(json:"user")");
  }
};
struct KubeconfigNamedContext {
  std::string Name;
  KubeconfigContext Context;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(Context, R"(json:"context")");
  }
};
struct KubeconfigExec {
  std::string APIVersion;
  std::string InteractiveMode;
  std::vector<std::string> Args;
  std::string Command;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(APIVersion, R"(json:"apiVersion")");
    MV_FIELD(InteractiveMode, R"(json:"interactiveMode")");
    MV_FIELD(Args, R"(json:"args")");
    MV_FIELD(Command, R"(json:"command")");
  }
};
struct KubeconfigUserExec {
  KubeconfigExec Exec;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Exec, R"(json:"exec")"); }
};
struct KubeconfigUser {
  std::string Name;
  KubeconfigUserExec User;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(User, R"(json:"user")");
  }
};
struct KubeConfigValue {
  std::string APIVersion;
  std::string Kind;
  std::vector<KubeconfigNamedCluster> Clusters;
  std::vector<KubeconfigUser> Users;
  std::vector<KubeconfigNamedContext> Contexts;
  std::string CurrentContext;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(APIVersion, R"(json:"apiVersion")");
    MV_FIELD(Kind, R"(json:"kind")");
    MV_FIELD(Clusters, R"(json:"clusters")");
    MV_FIELD(Users, R"(json:"users")");
    MV_FIELD(Contexts, R"(json:"contexts")");
    MV_FIELD(CurrentContext, R"(json:"current-context")");
  }
};

// The output record of kubeconfig-generate.
struct KubeconfigGenerateOutput {
  std::optional<KubeConfigValue> Data;
  std::vector<std::string> Errors;
  std::vector<std::string> ConflictedClustersNames;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Data, R"(json:"data,omitempty")");
    MV_FIELD(Errors, R"(json:"errors,omitempty")");
    MV_FIELD(ConflictedClustersNames, R"(json:"conflicted_clusters_names,omitempty")");
  }
};

// Values read, the names they belong to (pairwise, in the order of the names
// asked for) and the error texts of the names that failed.
struct DsValues {
  std::vector<KubectlAccessResponse> Secrets;
  std::vector<std::string> Names;
  std::vector<std::string> Errors;
};

// Reads the values, at most `readers` at a time (kReaders for a command).
inline constexpr int kReaders = 10;
DsValues GetDsValuesAndNames(KubeconfigGetter& g, const std::vector<std::string>& names, int readers = kReaders);
// The same for every dynamic secret carrying the tag, page by page; a failed
// listing is one more error text and ends the paging.
DsValues GetDsValuesAndNamesByTag(KubeconfigGetter& g, const std::string& tag);

struct MergedKubeConfig {
  std::optional<KubeConfigValue> Document;  // absent when there is nothing to merge
  std::vector<std::string> ConflictedClustersNames;
};
// The document, one cluster, context and user per cluster name (the first
// value naming it wins; each later one is a repeated name). The exec entries
// run get-dynamic-secret-value with --profile and the caller's profile name:
// a caller known only by a token (profileValue "t-..." / "u-...", or a UID
// token without a profile) gets an error, as a token written into the
// document would show in process lists and stop working when it expires.
Result<MergedKubeConfig> CreateMergedKubeConfig(const std::vector<KubectlAccessResponse>& secrets,
                                                const std::vector<std::string>& names,
                                                const std::string& profileValue, const std::string& uidToken);

// "failed to get dynamic secret value for item %s: %v".
std::string getErrorWithItemName(const Error& e, const std::string& name);

}  // namespace morvelin::kubeconfig

// The type descriptions of these records are compiled once, in kubeconfig.cpp;
// every other unit calls them.
#define MORVELIN_CLIENT_KUBECONFIG_RECORDS(X)     \
  X(morvelin::kubeconfig::KubectlAccessStatus)    \
  X(morvelin::kubeconfig::KubectlAccessResponse)  \
  X(morvelin::kubeconfig::KubeconfigCluster)      \
  X(morvelin::kubeconfig::KubeconfigNamedCluster) \
  X(morvelin::kubeconfig::KubeconfigContext)      \
  X(morvelin::kubeconfig::KubeconfigNamedContext) \
  X(morvelin::kubeconfig::KubeconfigExec)         \
  X(morvelin::kubeconfig::KubeconfigUserExec)     \
  X(morvelin::kubeconfig::KubeconfigUser)         \
  X(morvelin::kubeconfig::KubeConfigValue)        \
  X(morvelin::kubeconfig::KubeconfigGenerateOutput)
MORVELIN_CLIENT_KUBECONFIG_RECORDS(MORVELIN_REFLECT_EXTERN)
