// The checks a batch of changed migrations passes before it is applied, and
// the payload checks that also serve on their own (the Conjur one before a
// dry-run login). Each answers with its first failure; the Active Directory
// and Vault checks fill defaults and normalise in place.
#pragma once

#include "core/error.h"
#include "infra/morvelin_api/voduv/gwconf/migrations_part.h"

namespace morvelin::voduv {

// Name, id and location of an update's general record against the stored part.
Result<void> validateMigrationGeneralUpdateParam(const MigrationGeneral& general, const MigrationsConfigPart& stored);

// Explicit url and token, or a stored Vault target; then the sync options.
Result<void> ValidateHashiMigrationPayloadParams(HashiPayload* payload);
// Sync options; normalises MetadataMode in place.
Result<void> ValidateHashiPayloadSyncParams(HashiPayload* payload);

Result<void> ValidateConjurMigrationPayloadParams(const ConjurPayload& payload);

// Checks and fills defaults (discovery types, targets type, ports) in place.
Result<void> ValidateADMigrationPayloadParams(ActiveDirectoryPayload& payload);

// An update without discovery types keeps the stored ones in force: the
// password-policy and skip-dry-run switches are checked against those.
Result<void> validateADPasswordPolicyAgainstEffectiveDiscovery(const ActiveDirectoryPayload& payload,
                                                               bool noDiscoveryTypesGiven,
                                                               const ActiveDirectoryMigration* stored);
Result<void> validateADSkipDryRunAgainstEffectiveDiscovery(const ActiveDirectoryPayload& payload,
                                                           bool noDiscoveryTypesGiven,
                                                           const ActiveDirectoryMigration* stored);

// The Active Directory target of a stored migration may not change.
Result<void> ValidateADMigrationTarget(const ActiveDirectoryMigration& update, const MigrationsConfigPart& stored);

}  // namespace morvelin::voduv
