// The payload of each migration kind, built from its validated block of
// GatewayMigrations for the create entry and the update body alike. One
// overload per kind; the kind table (MORVELIN_GATEWAY_MIGRATION_KINDS)
// picks it by the block's record.
#pragma once

#include <string>

#include "client/migration_params.h"
#include "core/error.h"
#include "infra/morvelin_api/voduv/gwconf/migrations_part.h"
#include "sdk/client.h"

namespace morvelin::commands {

struct MigrationPayloadInput {
  sdk::Client* client = nullptr;  // target look-ups
  bool isUpdate = false;
  std::string* targetLocation = nullptr;  // the command's own; the certificate kind may change it
  voduv::MigrationGeneral* general = nullptr;
};

Result<void> buildMigrationPayload(const MigrationPayloadInput& in, const client::GatewayHasiMigration& m,
                                   voduv::HashiPayload& p);
Result<void> buildMigrationPayload(const MigrationPayloadInput& in, const client::GatewayAwsMigration& m,
                                   voduv::AWSPayload& p);
Result<void> buildMigrationPayload(const MigrationPayloadInput& in, const client::GatewayGCPMigration& m,
                                   voduv::GCPPayload& p);
Result<void> buildMigrationPayload(const MigrationPayloadInput& in, const client::GatewayK8sMigration& m,
                                   voduv::K8SPayload& p);
Result<void> buildMigrationPayload(const MigrationPayloadInput& in, const client::GatewayAzureMigration& m,
                                   voduv::AzurePayload& p);
Result<void> buildMigrationPayload(const MigrationPayloadInput& in, const client::GatewayConjurMigration& m,
                                   voduv::ConjurPayload& p);
Result<void> buildMigrationPayload(const MigrationPayloadInput& in,
                                   const client::GatewayActiveDirectoryMigration& m,
                                   voduv::ActiveDirectoryPayload& p);
Result<void> buildMigrationPayload(const MigrationPayloadInput& in,
                                   const client::GatewayServerInventoryMigration& m,
                                   voduv::ServerInventoryMigrationPayload& p);
Result<void> buildMigrationPayload(const MigrationPayloadInput& in, const client::GatewayCertificateMigration& m,
                                   voduv::CertificatePayload& p);

}  // namespace morvelin::commands
