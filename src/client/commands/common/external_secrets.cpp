/*
 * Binds the fields of the outside store's records to their JSON names, and turns a create reply
 * into a command result. Each Reflect hands the field visitor a name, the member and a tag in the
 * style of Go's encoding/json, so one list describes the record to whatever visits it. Requests
 * and replies differ in some names and types, so a change to one record does not simply carry over
 * to another. createSecretOutcome takes a decoded create reply and picks plain success or a
 * failure that still carries the reply.
 */
#include "client/commands/common/external_secrets.h"

#include <fmt/format.h>

namespace morvelin::commands {

// ---- records ------------------------------------------------------------------------

namespace esm {

// Fields without omitempty stay in the body even when empty: a create with no description still
// carries an empty "description" and "binary_value" as false.
void CreateSecretInSMSRequest::Reflect(reflect::Fields& f) {
  f("ItemName", ItemName, R"x(json:"item_name,omitempty")x");
  f("SecretName", SecretName, R"x(json:"name")x");
  f("Value", Value, R"x(json:"value")x");
  f("BinaryValue", BinaryValue, R"x(json:"binary_value")x");
  f("Region", Region, R"x(json:"region,omitempty")x");
  f("Project", Project, R"x(json:"project,omitempty")x");
  f("Account", Account, R"x(json:"account_id,omitempty")x");
  f("Description", Description, R"x(json:"description")x");
  f("Tags", Tags, R"x(json:"tags")x");
  // The two dates go out under names of their own, remote_secret_expires and
  // remote_secret_not_before; the get and list replies use expiration and activation_date.
  f("Expiration", Expiration, R"x(json:"remote_secret_expires,omitempty")x");
  f("ActivationDate", ActivationDate, R"x(json:"remote_secret_not_before,omitempty")x");
  f("ExternalProtectionKey", ExternalProtectionKey, R"x(json:"external_protection_key")x");
  f("Namespace", Namespace, R"x(json:"namespace")x");
  f("ObjectType", ObjectType, R"x(json:"object_type")x");
  f("Password", Password, R"x(json:"password")x");
  f("EncryptionKey", EncryptionKey, R"x(json:"encryption_key")x");
  // A single string in the requests, whereas the create reply holds a list of strings under the
  // same JSON name.
  f("SelectedRepositories", SelectedRepositories, R"x(json:"selected_repositories,omitempty")x");
  f("SelectedEnvironments", SelectedEnvironments, R"x(json:"selected_environments,omitempty")x");
}

void UpdateSecretInSMSRequest::Reflect(reflect::Fields& f) {
  f("ItemName", ItemName, R"x(json:"item_name,omitempty")x");
  // An existing secret is addressed by its id; unlike the create request, this record has no field
  // for the secret's name or a project.
  f("SecretId", SecretId, R"x(json:"secret_id")x");
  f("Region", Region, R"x(json:"region,omitempty")x");
  f("Account", Account, R"x(json:"account_id,omitempty")x");
  f("Value", Value, R"x(json:"value")x");
  f("BinaryValue", BinaryValue, R"x(json:"binary_value")x");
  f("Description", Description, R"x(json:"description")x");
  f("Tags", Tags, R"x(json:"tags")x");
  f("Expiration", Expiration, R"x(json:"remote_secret_expires,omitempty")x");
  f("ActivationDate", ActivationDate, R"x(json:"remote_secret_not_before,omitempty")x");
  f("ExternalProtectionKey", ExternalProtectionKey, R"x(json:"external_protection_key")x");
  f("Namespace", Namespace, R"x(json:"namespace")x");
  f("Password", Password, R"x(json:"password")x");
  f("EncryptionKey", EncryptionKey, R"x(json:"encryption_key")x");
  f("ObjectType", ObjectType, R"x(json:"object_type")x");
  f("SelectedRepositories", SelectedRepositories, R"x(json:"selected_repositories,omitempty")x");
  f("SelectedEnvironments", SelectedEnvironments, R"x(json:"selected_environments,omitempty")x");
}

void DeleteSecretInSMSRequest::Reflect(reflect::Fields& f) {
  f("ItemName", ItemName, R"x(json:"item_name,omitempty")x");
  f("SecretId", SecretId, R"x(json:"secret_id")x");
  f("Region", Region, R"x(json:"region,omitempty")x");
  f("Account", Account, R"x(json:"account_id,omitempty")x");
  f("Namespace", Namespace, R"x(json:"namespace")x");
  // Without omitempty a false is written out too, so the body states the choice either way.
  f("ForceDelete", ForceDelete, R"x(json:"force_delete")x");
  f("ObjectType", ObjectType, R"x(json:"object_type")x");
  f("SelectedRepositories", SelectedRepositories, R"x(json:"selected_repositories,omitempty")x");
  f("SelectedEnvironments", SelectedEnvironments, R"x(json:"selected_environments,omitempty")x");
}

// PartialFailure and the two lists feed createSecretOutcome below. A reply that lacks
// partial_failure leaves the flag at its default of false, which counts as full success.
void CreateSecretOutput::Reflect(reflect::Fields& f) {
  f("SecretId", SecretId, R"x(json:"secret_id")x");
  f("VersionId", VersionId, R"x(json:"version_id")x");
  f("SelectedRepositories", SelectedRepositories, R"x(json:"selected_repositories,omitempty")x");
  f("SelectedEnvironments", SelectedEnvironments, R"x(json:"selected_environments,omitempty")x");
  f("PartialFailure", PartialFailure, R"x(json:"partial_failure,omitempty")x");
}

void UpdateSecretOutput::Reflect(reflect::Fields& f) {
  f("SecretId", SecretId, R"x(json:"secret_id")x");
  f("VersionId", VersionId, R"x(json:"version_id")x");
  f("Name", Name, R"x(json:"name,omitempty")x");
}

void DeleteSecretOutput::Reflect(reflect::Fields& f) { f("Name", Name, R"x(json:"name,omitempty")x"); }

void GetSecretOutput::Reflect(reflect::Fields& f) {
  f("Value", Value, R"x(json:"value")x");
  f("BinaryValue", BinaryValue, R"x(json:"binary_value,omitempty")x");
  f("Metadata", Metadata, R"x(json:"metadata,omitempty")x");
  f("Name", Name, R"x(json:"name,omitempty")x");
  f("Id", Id, R"x(json:"id,omitempty")x");
  f("VersionId", VersionId, R"x(json:"version_id,omitempty")x");
  f("VersionIds", VersionIds, R"x(json:"version_ids,omitempty")x");
  f("EncryptionKey", EncryptionKey, R"x(json:"encryption_key,omitempty")x");
  f("Expiration", Expiration, R"x(json:"expiration,omitempty")x");
  f("ActivationDate", ActivationDate, R"x(json:"activation_date,omitempty")x");
  f("Warnings", Warnings, R"x(json:"warnings,omitempty")x");
}

void GithubMetadata::Reflect(reflect::Fields& f) {
  f("Scope", Scope, R"x(json:"scope,omitempty")x");
  f("Repository", Repository, R"x(json:"repository,omitempty")x");
  f("OrganizationName", OrganizationName, R"x(json:"organization_name,omitempty")x");
  f("EnvironmentName", EnvironmentName, R"x(json:"environment_name,omitempty")x");
  f("RepositoryAccess", RepositoryAccess, R"x(json:"repository_access,omitempty")x");
  f("SelectedRepositories", SelectedRepositories, R"x(json:"selected_repositories,omitempty")x");
}

void SecretInfo::Reflect(reflect::Fields& f) {
  f("SecretId", SecretId, R"x(json:"secret_id")x");
  f("Name", Name, R"x(json:"name")x");
  f("Namespace", Namespace, R"x(json:"namespace,omitempty")x");
  f("Region", Region, R"x(json:"region,omitempty")x");
  f("Project", Project, R"x(json:"project,omitempty")x");
  f("Description", Description, R"x(json:"description,omitempty")x");
  f("Tags", Tags, R"x(json:"tags,omitempty")x");
  f("Created", Created, R"x(json:"created,omitempty")x");
  f("LastRetrieved", LastRetrieved, R"x(json:"last_retrieved,omitempty")x");
  f("Expiration", Expiration, R"x(json:"expiration,omitempty")x");
  f("ActivationDate", ActivationDate, R"x(json:"activation_date,omitempty")x");
  f("Type", Type, R"x(json:"type,omitempty")x");
  f("Location", Location, R"x(json:"location,omitempty")x");
  // Optional, so a status that was not given stays distinct from false.
  f("Status", Status, R"x(json:"status")x");
  // The numeric version and the textual version_id are separate fields and do not replace each
  // other.
  f("Version", Version, R"x(json:"version,omitempty")x");
  f("VersionId", VersionId, R"x(json:"version_id,omitempty")x");
  f("VersionIds", VersionIds, R"x(json:"version_ids,omitempty")x");
  f("Thumbprint", Thumbprint, R"x(json:"thumbprint,omitempty")x");
  f("KeyId", KeyId, R"x(json:"key_id,omitempty")x");
  // A nested record with its own field list in GithubMetadata::Reflect; being optional, it can be
  // absent from an entry.
  f("Github", Github, R"x(json:"github,omitempty")x");
}

void ListSecretsOutput::Reflect(reflect::Fields& f) {
  f("SecretsList", SecretsList, R"x(json:"secrets_list")x");
  f("Warnings", Warnings, R"x(json:"warnings,omitempty")x");
  f("NextToken", NextToken, R"x(json:"next_token,omitempty")x");
}

}  // namespace esm

namespace {

// The separator depends on the text built so far, not on the position: "a" and "b" give "a, b",
// and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

client::RunResult createSecretOutcome(esm::CreateSecretOutput reply, const std::string& secretName) {
  if (!reply.PartialFailure) return client::RunResult::Of(std::move(reply));
  // Each non-empty list adds a part that brings its own leading "; ", so the text can follow the
  // message directly: repositories "a" and "b" alone give "; selected repositories: a, b", and two
  // empty lists add nothing.
  std::string where;
  if (!reply.SelectedRepositories.empty()) where += "; selected repositories: " + joined(reply.SelectedRepositories);
  if (!reply.SelectedEnvironments.empty()) where += "; selected environments: " + joined(reply.SelectedEnvironments);
  // The message reads the reply's id, so it must be built before the reply is moved into the
  // result.
  Error err(fmt::format("the secret \"{}\" (id \"{}\") was created only in part: the gateway reports a partial failure{}",
                        secretName, reply.SecretId, where));
  return client::RunResult(Any::Of(std::move(reply)), std::move(err));
}

}  // namespace morvelin::commands
