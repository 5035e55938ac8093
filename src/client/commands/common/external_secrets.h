// The records of a gateway's REST API for the secrets in the outside store
// behind an external-secrets (QJN) item: the request bodies of create,
// update and delete and the replies of the five operations.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/interfaces.h"
#include "core/any.h"
#include "core/gotime.h"
#include "core/reflect.h"

namespace morvelin::commands {

// ---- request and reply records ------------------------------------------------------

// The outside store's records, kept apart from the platform's records of the
// same names.
namespace esm {

struct CreateSecretInSMSRequest {
  std::string ItemName;
  std::string SecretName;
  std::string Value;
  bool BinaryValue = false;
  std::string Region, Project, Account;
  std::string Description;
  std::map<std::string, std::string> Tags;
  std::optional<Time> Expiration, ActivationDate;
  std::string ExternalProtectionKey, Namespace, ObjectType, Password, EncryptionKey;
  std::string SelectedRepositories, SelectedEnvironments;
  void Reflect(reflect::Fields& f);
};

struct UpdateSecretInSMSRequest {
  std::string ItemName;
  std::string SecretId;
  std::string Region, Account;
  std::string Value;
  bool BinaryValue = false;
  std::string Description;
  std::map<std::string, std::string> Tags;
  std::optional<Time> Expiration, ActivationDate;
  std::string ExternalProtectionKey, Namespace, Password, EncryptionKey, ObjectType;
  std::string SelectedRepositories, SelectedEnvironments;
  void Reflect(reflect::Fields& f);
};

struct DeleteSecretInSMSRequest {
  std::string ItemName;
  std::string SecretId;
  std::string Region, Account, Namespace;
  bool ForceDelete = false;
  std::string ObjectType;
  std::string SelectedRepositories, SelectedEnvironments;
  void Reflect(reflect::Fields& f);
};

struct CreateSecretOutput {
  std::string SecretId, VersionId;
  std::vector<std::string> SelectedRepositories, SelectedEnvironments;
  bool PartialFailure = false;
  void Reflect(reflect::Fields& f);
};

struct UpdateSecretOutput {
  std::string SecretId, VersionId, Name;
  void Reflect(reflect::Fields& f);
};

struct DeleteSecretOutput {
  std::string Name;
  void Reflect(reflect::Fields& f);
};

struct GetSecretOutput {
  // Absent where the reply held no value; an empty one is a value.
  std::optional<std::string> Value;
  bool BinaryValue = false;
  Any Metadata;
  std::string Name, Id, VersionId;
  std::vector<std::string> VersionIds;
  std::string EncryptionKey;
  std::optional<Time> Expiration, ActivationDate;
  std::vector<std::string> Warnings;
  void Reflect(reflect::Fields& f);
};

struct GithubMetadata {
  std::string Scope, Repository, OrganizationName, EnvironmentName, RepositoryAccess;
  std::vector<std::string> SelectedRepositories;
  void Reflect(reflect::Fields& f);
};

struct SecretInfo {
  std::string SecretId, Name, Namespace, Region, Project, Description;
  std::map<std::string, std::string> Tags;
  std::optional<Time> Created, LastRetrieved, Expiration, ActivationDate;
  std::string Type;
  Any Location;
  std::optional<bool> Status;
  std::optional<int64_t> Version;
  std::string VersionId;
  std::vector<std::string> VersionIds;
  std::string Thumbprint, KeyId;
  std::optional<GithubMetadata> Github;
  void Reflect(reflect::Fields& f);
};

struct ListSecretsOutput {
  std::vector<SecretInfo> SecretsList;
  std::vector<std::string> Warnings;
  std::string NextToken;
  void Reflect(reflect::Fields& f);
};

}  // namespace esm

// The outcome of creating a secret in the outside store: a reply that says
// part of the work failed ("partial_failure") is the command's failure, the
// reply still its result, printed before the line that names what failed.
client::RunResult createSecretOutcome(esm::CreateSecretOutput reply, const std::string& secretName);

}  // namespace morvelin::commands
