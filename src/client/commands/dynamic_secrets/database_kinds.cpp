#include "client/commands/dynamic_secrets/database_kinds.h"

#include "client/commands/common/util.h"
#include "client/common/prompts.h"

namespace morvelin::commands {

void reflectDbRemoteAccess(reflect::Fields& f, dbRemoteAccessFlags& tvx, client::TvxSchema& schema, bool withDelay) {
  f.Embed("TvxEnabled", tvx.TvxEnabled);
  f.Embed("TvxBastionIssuer", tvx.TvxBastionIssuer);
  f.Embed("TvxHostDb", tvx.TvxHostDb);
  f.Embed("TvxDBName", tvx.TvxDBName);
  f.Embed("TvxSchema", schema);
  f.Embed("TvxWebCategory", tvx.TvxWebCategory);
  if (withDelay) f.Embed("TvxConnectionDelay", tvx.TvxConnectionDelay);
}

Result<void> checkDbRemoteAccess(dbRemoteAccessFlags& tvx, const std::string& targetName, const std::string& dbName,
                                 std::string_view issuerMissing) {
  if (targetName.empty() && tvx.TvxHostDb.SecureAccessHost.empty()) {
    return Fail("missing required parameter - secure-access-host");
  }
  if (tvx.TvxDBName.SecureAccessDBName.empty()) tvx.TvxDBName.SecureAccessDBName = dbName;
  if (tvx.TvxDBName.SecureAccessDBName.empty()) return Fail("missing required parameter - secure-access-db-name");
  if (!tvx.TvxWebCategory.SecureAccessWebCategory && tvx.Issuer().empty()) {
    return Fail("{}", issuerMissing);
  }
  return {};
}

std::optional<types::Trellant> dbRemoteAccessBlock(const dbRemoteAccessFlags& tvx, const std::string& schema) {
  if (tvx.TvxEnabled.SecureAccessEnabled.empty()) return std::nullopt;
  types::Trellant block;
  if (!tvx.Enabled()) return block;
  block.Enable = true;
  block.DbName = tvx.TvxDBName.SecureAccessDBName;
  block.BastionIssuer = tvx.Issuer();
  block.Host = tvx.TvxHostDb.SecureAccessHost;
  block.AccessCliCategory = !block.BastionIssuer.empty();
  block.AccessWebCategory = tvx.TvxWebCategory.SecureAccessWebCategory;
  block.ConnectionDelaySeconds = tvx.TvxConnectionDelay.ConnectionDelaySeconds;
  block.Schema = schema;
  return block;
}

Result<void> checkDbConnection(const std::string& targetName, const std::string& dbName, std::string& user,
                               std::string& password, bool& showWarning, bool curl, dbConnectionLabels labels) {
  if (!targetName.empty()) return {};
  if (dbName.empty()) return Fail("Missing required parameter - db name");
  if (user.empty()) {
    if (curl) return Fail("Missing required parameter - db username");
    MORVELIN_TRY(answer, clicommon::PromptBasic(labels.user, true));
    user = std::move(answer);
  }
  if (!password.empty()) {
    showWarning = true;
  } else {
    if (curl) return Fail("Missing required parameter - db password");
    MORVELIN_TRY(answer, clicommon::PromptPassword(labels.password));
    password = std::move(answer);
  }
  return {};
}

Result<void> checkSslCertificate(const std::string& cert) {
  if (!cert.empty() && !IsStdBase64(cert)) return Fail("SSL connection certificate is not encoded in base64");
  return {};
}

void fillDbPoolConstants(gateway::requests::DbProducerDetails& db) {
  db.DbIsolationLevel = "0";
  db.DbMaxIdleConns = "-1";
  db.DbMaxOpenConns = "-1";
}

}  // namespace morvelin::commands
