// The per-kind migration commands' pre-run: the kind block goes through the
// validation and comes back with what it derived; a relayed run reads no
// key file.
#include "client/commands/gateway/gateway_migrations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/testing/scratch_dir.h"
#include "core/urlx.h"

namespace morvelin::commands {
namespace {

Result<void> preRun(client::PreRunner& cmd, bool curl) {
  client::RunContext ctx;
  std::ostringstream text;
  cli::Context fctx("", {}, {}, {}, nullptr, &text);
  return cmd.PreRun(ctx, fctx, curl);
}

TEST(GatewayMigrationPreRun, TheKindBlockKeepsWhatTheValidationDerived) {
  GatewayCreateMigrationGcp create;
  create.kind.ServiceAccountKey = urlx::Base64StdEncode("{}");
  ASSERT_TRUE(preRun(create, false));
  EXPECT_EQ(create.kind.ServiceAccountKeyDecoded, "{}");

  GatewayUpdateMigrationActiveDirectory update;
  update.common.Name = "m";
  update.common.TargetLocation = "/x";
  update.kind.AdTargetNameV2 = "/ldap";
  update.kind.AdDomainNameV2 = "corp";
  update.kind.AdUserBaseDNV2 = "CN=Users";
  update.kind.AdDomainUsersPathTemplateV2 = "/ad/{{USERNAME}}";
  update.kind.AdWinrmOverHttp = "true";
  ASSERT_TRUE(preRun(update, false));
  EXPECT_EQ(update.kind.AdTargetName, "/ldap");  // the current flag copied over its older twin
  EXPECT_TRUE(update.kind.AdWinrmOverHttpBoolean);
}

TEST(GatewayMigrationPreRun, ARelayedRunReadsNoKeyFile) {
  const test_env::ScratchDir dir("mv-gcp-key");
  const std::string path = dir.File("gcp-key");
  std::ofstream(path) << urlx::Base64StdEncode("{}");
  GatewayCreateMigrationGcp local;
  local.kind.ServiceAccountKeyFilePath = path;
  EXPECT_TRUE(preRun(local, false));
  GatewayCreateMigrationGcp relayed;
  relayed.kind.ServiceAccountKeyFilePath = path;
  auto r = preRun(relayed, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "Missing GCP Service Account key");
  EXPECT_TRUE(relayed.kind.ServiceAccountKeyDecoded.empty());
}

}  // namespace
}  // namespace morvelin::commands
