// The rules the database producer kinds share (MySQL first; PostgreSQL,
// Redshift, Microsoft SQL Server and SAP HANA name only their departures):
// the hidden --ssl switch, the remote-access flags with their checks and
// the remote-access block they attach, the connection rule with its
// prompts, the encryption-key fallback and the pool constants.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/commands/dynamic_secrets/kind_checks.h"
#include "client/tvx_blocks.h"
#include "core/error.h"
#include "core/reflect.h"
#include "gateway/requests/ds_producer_details.h"
#include "infra/types/remote_access.h"
#include "sdk/client.h"

namespace morvelin::commands {

struct SslHidden {
  bool SSLConnection = false;
  void Reflect(reflect::Fields& f) {
    f("SSLConnection", SSLConnection,
      R"(cli:"ssl" hidden:"true" dft:"false" usage:"Enable/Disable SSL [true/false]" json:"ssl")");
  }
};

// The remote-access flags of the database kinds, in flag order.
struct dbRemoteAccessFlags {
  client::TvxEnabled TvxEnabled;
  client::TvxBastionIssuer TvxBastionIssuer;
  client::TvxHostDb TvxHostDb;
  client::TvxDBName TvxDBName;
  client::TvxWebCategory TvxWebCategory;
  client::TvxConnectionDelay TvxConnectionDelay;
  void Reflect(reflect::Fields& f) {
    MV_EMBED(TvxEnabled);
    MV_EMBED(TvxBastionIssuer);
    MV_EMBED(TvxHostDb);
    MV_EMBED(TvxDBName);
    MV_EMBED(TvxWebCategory);
    MV_EMBED(TvxConnectionDelay);
  }
  // Exactly "true" (letter case counts) turns remote access on.
  bool Enabled() const { return TvxEnabled.SecureAccessEnabled == "true"; }
  std::string Issuer() const { return bastionIssuer(TvxBastionIssuer); }
};

// Run only when remote access is on: hosts (unless a target), the database
// name (taken from the kind's database name when empty), an issuer unless
// the web category is on.
Result<void> checkDbRemoteAccess(dbRemoteAccessFlags& tvx, const std::string& targetName,
                                 const std::string& dbName);

// None for an empty --secure-access-enable; a disabled empty block for any
// other value but "true".
std::optional<types::Trellant> dbRemoteAccessBlock(const dbRemoteAccessFlags& tvx);

struct dbConnectionLabels {
  std::string_view user;      // "MySQL Server user:"
  std::string_view password;  // "MySQL Server password:"
};

// Without a target: the database name, then the user (asked outside relay
// context), then the password (asked without echo outside relay context; a
// password given as a flag sets showWarning).
Result<void> checkDbConnection(const std::string& targetName, const std::string& dbName, std::string& user,
                               std::string& password, bool& showWarning, bool curl, dbConnectionLabels labels);

// "0", "-1", "-1".
void fillDbPoolConstants(gateway::requests::DbProducerDetails& db);

}  // namespace morvelin::commands
