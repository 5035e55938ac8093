// The profile set-up as the real binary runs it: what it refuses (message on
// standard error, exit code 1, no profile written) and what a refused run
// leaves of an earlier profile.
#include "road.h"

namespace morvelin::e2e {
namespace {

using ConfigureRoad = MainRoad;

TEST_F(ConfigureRoad, RefusedRunsSayWhyAndWriteNothing) {
  const std::string id = platform_->Access().accessId;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--access-id", id, "--admin-email", "me@example.com", "--admin-password", "pw"},
       "auth using either admin-email or access-id.\n"
       "For more details: https://docs.morvelin.io/cli/email-authentication\n"},
      {{"--admin-password", "pw", "--oidc-sp", "google"},
       "admin-auth is required.\nFor more details: https://docs.morvelin.io/cli/email-authentication\n"},
      {{"--access-id", id, "--access-key", "k", "--tvx-ctrl-port", "070"},
       "invalid value \"070\" for --tvx-ctrl-port, expected a port between 1 and 65535\n"},
      {{"--access-id", id, "--access-type", "no-such-type"}, "invalid access type no-such-type\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"configure", "--profile", "refused"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(ProfileFile("refused"))) << c.err;
  }
}

TEST_F(ConfigureRoad, AMissingAccessKeyWithNothingToAnswerFails) {
  ProcessOptions o = Options();
  o.stdinText = "";  // nobody at the keyboard
  auto r = RunMorvelin({"configure", "--profile", "nokey", "--access-id", platform_->Access().accessId}, o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err, "");
  EXPECT_FALSE(std::filesystem::exists(ProfileFile("nokey")));
}

TEST_F(ConfigureRoad, AFailedRunLeavesTheEarlierProfileAlone) {
  const std::string before = ReadAll(ProfileFile("default"));
  auto r = Configure(platform_->Access().accessKey, {"--access-type", "azure_ad", "--azure-cloud", "Mars"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "invalid value for --azure-cloud: Mars. Supported values: AzureCloud, AzureUSGovernment, "
            "AzureChinaCloud\n");
  EXPECT_EQ(ReadAll(ProfileFile("default")), before);

  Put("/road/db", "still readable");
  auto read = Run({"get-secret-value", "--name", "/road/db"});
  EXPECT_EQ(read.out, "still readable\n");
  EXPECT_EQ(read.exitCode, 0) << read.err;
}

}  // namespace
}  // namespace morvelin::e2e
