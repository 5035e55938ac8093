// The live checks of the cloud and cluster targets, run through the
// target-type switch against fakes on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>

#include "core/scoped_env.h"
#include <filesystem>
#include <fstream>

#include "core/testing/scratch_dir.h"
#include "fake/cloud/alicloud_sts.h"
#include "fake/cloud/aws_sts.h"
#include "fake/cloud/entra.h"
#include "targets/alicloud.h"
#include "targets/aws.h"
#include "targets/azure.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

using testing::ScopedEnv;

std::string liveErrorOf(std::string_view type, Details& d) {
  auto r = validateTargetByType(type, &d, false);
  return r ? "" : r.error().Message();
}

// Leaves the gateway's key pair in the environment as the credential source: the shared file
// points to a path that should not exist, the metadata service is disabled, and web identity and
// session token are cleared. Otherwise the machine running the tests could supply credentials of
// its own.
class AwsLiveCheck : public ::testing::Test {
 protected:
  ScopedEnv bypass{"BYPASS_DRY_RUN", nullptr};
  ScopedEnv file{"AWS_SHARED_CREDENTIALS_FILE", "/nonexistent/credentials"};
  ScopedEnv imdsOff{"AWS_EC2_METADATA_DISABLED", "true"};
  ScopedEnv web{"AWS_WEB_IDENTITY_TOKEN_FILE", nullptr};
  ScopedEnv token{"AWS_SESSION_TOKEN", nullptr};
  // Must stay above the two members below. Members are initialised in the order of declaration,
  // and those two read the key pair out of this one.
  fake::aws::FakeAwsSts sts;
  ScopedEnv id{"AWS_ACCESS_KEY_ID", sts.gateway.AccessKeyID.c_str()};
  ScopedEnv secret{"AWS_SECRET_ACCESS_KEY", sts.gateway.SecretAccessKey.c_str()};
};

// The last column tells how far a check goes. Static keys are checked as fields, with 0 requests.
// With an external id and no role given, the caller is looked up and its role is then assumed,
// which makes 2; a caller that is a user has no role to assume, so that row ends after 1.
TEST_F(AwsLiveCheck, Table) {
  const types::AWSGatewayCloudIdentityExternalIdOpt ext{.IsEnabled = true, .GeneratedExternalId = "ext-9"};
  struct Case {
    const char* name;
    types::AWSTargetDetails a;
    std::string callerArn, want;
    size_t stsCalls;
  } cases[] = {
      {"static keys: fields only", {.AWSAccessKeyID = "AKID", .AWSSecretAccessKey = "s", .AWSRegion = "eu-west-1"},
       "", "", 0},
      {"gateway identity, no keys or region", {.AWSUseDefaultIdentity = true}, "", "", 0},
      {"external id, role from an assumed-role caller",
       {.AWSRegion = "us-east-1", .AWSUseDefaultIdentity = true, .DefaultIdentityExternalIdOpt = ext},
       "arn:aws:sts::111122223333:assumed-role/Ops/S", "", 2},
      {"external id, the caller a user",
       {.AWSRegion = "us-east-1", .AWSUseDefaultIdentity = true, .DefaultIdentityExternalIdOpt = ext},
       "arn:aws:iam::111122223333:user/alice",
       "failed to get creds with external id. error: failed to resolve role ARN : caller is an IAM user, not a role", 1},
      {"external id enabled without one",
       {.AWSUseDefaultIdentity = true, .DefaultIdentityExternalIdOpt = {.IsEnabled = true}}, "",
       "missing external ID", 0},
      {"no region", {.AWSAccessKeyID = "AKID", .AWSSecretAccessKey = "s"}, "", "missing AWS Region", 0},
      {"bad region", {.AWSAccessKeyID = "AKID", .AWSSecretAccessKey = "s", .AWSRegion = "mars-1"}, "",
       "invalid AWS region \"mars-1\"", 0},
      {"only a secret", {.AWSSecretAccessKey = "s", .AWSRegion = "us-east-1"}, "", "missing AWS Access Key ID", 0},
      {"only an id", {.AWSAccessKeyID = "AKID", .AWSRegion = "us-east-1"}, "", "missing AWS Access Secret Key", 0},
  };
  for (const auto& c : cases) {
    // The fake is shared by the rows, so the count has to start from zero for each of them.
    sts.server->ClearRequests();
    sts.callerArn = c.callerArn;
    Details d;
    d.AWSTargetDetails = c.a;
    EXPECT_EQ(liveErrorOf("aws", d), c.want) << c.name;
    EXPECT_EQ(sts.server->RequestCount(), c.stsCalls) << c.name;
  }
  // A record without AWS details must give an error of its own.
  Details none;
  EXPECT_EQ(liveErrorOf("aws", none), "invalid aws target");
}

TEST_F(AwsLiveCheck, TheAssumedRoleIsTheConfiguration) {
  // The role is given here, so the caller need not be looked up: one request reaches the fake,
  // against two in the table row without a role.
  auto iam = AWSCreateIAMClientFromTarget({.AWSRegion = "us-east-1",
                                           .AWSUseDefaultIdentity = true,
                                           .DefaultIdentityExternalIdOpt = {.IsEnabled = true,
                                                                            .GeneratedExternalId = "ext-9",
                                                                            .RoleARN = "arn:aws:iam::4:role/r"}});
  // Stops the test on failure, because the lines below dereference the result.
  ASSERT_TRUE(iam) << iam.error().Message();
  // The client must carry the credentials returned for the role, not the gateway's own pair that
  // was used to ask for them.
  EXPECT_EQ(iam->Config.Credentials.Creds.AccessKeyID, sts.role.AccessKeyID);
  EXPECT_EQ(iam->Config.Region, "us-east-1");
  auto forms = sts.Forms();
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0]["RoleArn"], std::vector<std::string>{"arn:aws:iam::4:role/r"});
  EXPECT_EQ(forms[0]["ExternalId"], std::vector<std::string>{"ext-9"});
}

class AzureLiveCheck : public ::testing::Test {
 protected:
  // The body runs after all members are initialised, so the token file's path, declared last, is
  // already set here.
  AzureLiveCheck() {
    entra.secrets["app-1"] = "s3cret-value";
    entra.assertions["app-2"] = "federated-jwt";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    // Its content ends in a newline that the assertion registered above does not have.
    std::ofstream(tokenFile) << "federated-jwt\n";
  }
  ~AzureLiveCheck() override { std::filesystem::remove(tokenFile); }
  ScopedEnv bypass{"BYPASS_DRY_RUN", nullptr};
  // Cleared, like the three below, so that a developer's own Azure settings cannot select another
  // identity. Tests that need one of them set it again in a narrower scope.
  ScopedEnv tenant{"AZURE_TENANT_ID", nullptr};
  ScopedEnv client{"AZURE_CLIENT_ID", nullptr};
  ScopedEnv secret{"AZURE_CLIENT_SECRET", nullptr};
  ScopedEnv federated{"AZURE_FEDERATED_TOKEN_FILE", nullptr};
  fake::FakeEntra entra;
  // Declared before the path below, which is built from it.
  test_env::ScratchDir scratch{"az-token"};
  std::string tokenFile = scratch.File("token");
};

// The cloud name decides both the login host that is reached and the Graph host in the scope. An
// empty name means the public cloud; letter case and surrounding spaces do not matter, so "
// azurechinacloud " reaches the same place as "AzureChinaCloud".
TEST_F(AzureLiveCheck, ClientSecretTokenFromEachCloud) {
  struct Case {
    std::string cloud, reached, scope;
  } cases[] = {
      {"", "public", "https://graph.microsoft.com/.default"},
      {"AzureCloud", "public", "https://graph.microsoft.com/.default"},
      {"AzureChinaCloud", "china", "https://microsoftgraph.chinacloudapi.cn/.default"},
      {" azurechinacloud ", "china", "https://microsoftgraph.chinacloudapi.cn/.default"},
      {"AZUREUSGOVERNMENT", "usgov", "https://graph.microsoft.us/.default"},
  };
  for (const auto& c : cases) {
    const types::AzureTargetDetails a{.AzureClientID = "app-1", .AzureTenantID = "tenant-1",
                                      .AzureClientSecret = "s3cret-value", .AzureCloud = c.cloud};
    auto token = azure::TokenFromTarget(&a);
    ASSERT_TRUE(token) << c.cloud << ": " << token.error().Message();
    EXPECT_EQ(*token, "token-of-app-1");
    // Taken before the live check below, which may send a request of its own and would then be the
    // last entry.
    auto seen = entra.Requests().back();
    EXPECT_EQ(seen.cloud, c.reached) << c.cloud;
    EXPECT_EQ(seen.tenant, "tenant-1");
    EXPECT_EQ(seen.form["scope"], std::vector<std::string>{c.scope}) << c.cloud;
    Details d;
    d.AzureTargetDetails = a;
    EXPECT_EQ(liveErrorOf("azure", d), "") << c.cloud;
  }
}

// Takes one record through three stages: a refused secret, a token with an unusable expiry, and a
// missing field that ends the check before the network.
TEST_F(AzureLiveCheck, RefusalsAndTheZeroExpiry) {
  Details d;
  d.AzureTargetDetails = {.AzureClientID = "app-1", .AzureTenantID = "t", .AzureClientSecret = "wrong-secret"};
  const std::string refused = liveErrorOf("azure", d);
  EXPECT_EQ(refused,
            "Failed to get Azure token Error: ClientSecretCredential authentication failed: 401 Unauthorized, error "
            "invalid_client");
  // The message may carry the service's error code but must not repeat the secret that was sent.
  EXPECT_EQ(refused.find("wrong-secret"), std::string::npos);

  d.AzureTargetDetails->AzureClientSecret = "s3cret-value";
  // The secret is right now, so the request succeeds and the error comes from the expiry alone.
  entra.zeroExpiry = true;
  EXPECT_EQ(liveErrorOf("azure", d), "Received an incorrect time in the Azure token");

  d.AzureTargetDetails = types::AzureTargetDetails{.AzureClientID = "app-1", .AzureClientSecret = "s"};
  EXPECT_EQ(liveErrorOf("azure", d), "Invalid Azure target - Missing required parameter - azure_tenant_id");
  // Two requests: the refused one and the one with the zero expiry. The record without a tenant
  // added none.
  EXPECT_TRUE(entra.Requests().size() == 2u);
}

// The workload identity needs a token file, a tenant, and a client id other than the gateway's.
// "app-2" against "gw-app" meets this and goes to the login host; "app-2" against "APP-2" is the
// same application, as case is ignored, and falls back to the metadata service; so does a record
// without a tenant.
TEST_F(AzureLiveCheck, GatewayIdentityChoosesTheWorkloadIdentityOnlyForAnotherApplication) {
  ScopedEnv file("AZURE_FEDERATED_TOKEN_FILE", tokenFile.c_str());
  struct Case {
    const char* name;
    const char* gatewayClient;
    types::AzureTargetDetails a;
    std::string reached, clientSent;
  } cases[] = {
      {"another application", "gw-app", {.AzureClientID = "app-2", .AzureTenantID = "t2", .AzureCloud = "azurechinacloud"},
       "china", "app-2"},
      {"the gateway's own, other letter case", "APP-2", {.AzureClientID = "app-2", .AzureTenantID = "t2"}, "imds", ""},
      {"no tenant", "gw-app", {.AzureClientID = "app-2"}, "imds", "gw-app"},
  };
  for (auto& c : cases) {
    // Scoped to the loop body, so each row has its own gateway client id.
    ScopedEnv gw("AZURE_CLIENT_ID", c.gatewayClient);
    // Set once here for the rows, since they differ only in the other fields.
    c.a.ConnectionType = types::TargetAuthType("cloud_identity");
    Details d;
    d.AzureTargetDetails = c.a;
    EXPECT_EQ(liveErrorOf("azure", d), "") << c.name;
    auto seen = entra.Requests().back();
    EXPECT_EQ(seen.cloud, c.reached) << c.name;
    if (c.reached != "imds") { EXPECT_EQ(seen.form["client_id"], std::vector<std::string>{c.clientSent}) << c.name; }
  }
  // Without a token file the default chain is used whatever the client id.
  ScopedEnv noFile("AZURE_FEDERATED_TOKEN_FILE", " ");
  // The variable set above holds a single space, which counts as no file. Otherwise this record
  // has the client id and tenant that would select the workload identity.
  Details d;
  d.AzureTargetDetails = {.AzureClientID = "app-2", .AzureTenantID = "t2", .AzureUseDefaultIdentity = true};
  EXPECT_EQ(liveErrorOf("azure", d), "");
  EXPECT_EQ(entra.Requests().back().cloud, "imds");
  // The metadata service is asked for a bare resource, while the login hosts are asked for a scope
  // ending in "/.default".
  EXPECT_EQ(entra.Requests().back().form["resource"], std::vector<std::string>{"https://graph.microsoft.com"});
}

// The names sit on both sides of each limit: 2 and 3 characters, 24 and 25, a hyphen inside and
// one at either end. An underscore is refused.
TEST(AzureConnector, VaultNamesAndUrls) {
  struct Case {
    std::string name;
    bool ok;
  } names[] = {{"ab", false}, {"abc", true}, {std::string(24, 'k'), true}, {std::string(25, 'k'), false},
               {"-vault", false}, {"vault-", false}, {"my-vault-1", true}, {"my_vault", false}};
  for (const auto& n : names) EXPECT_EQ(bool(azure::ValidateVaultName(n.name)), n.ok) << n.name;
  EXPECT_EQ(azure::ValidateVaultName("ab").error().Message(),
            "invalid key vault name \"ab\": must be 3-24 characters, containing only letters, digits, and hyphens, "
            "and must not start or end with a hyphen");
  struct Url {
    std::string cloud, url;
  } urls[] = {{"", "https://kv1.vault.azure.net"},
              {"azurechinacloud", "https://kv1.vault.azure.cn"},
              {"AzureUSGovernment", "https://kv1.vault.usgovcloudapi.net"}};
  for (const auto& u : urls) {
    const types::AzureTargetDetails a{.AzureCloud = u.cloud};
    EXPECT_EQ(azure::VaultURLFromTarget("kv1", &a), u.url) << u.cloud;
  }
  // A null target is allowed and means the public cloud, as an empty cloud name does.
  EXPECT_EQ(azure::VaultURLFromTarget("kv1", nullptr), "https://kv1.vault.azure.net");
}

// Empty creds are accepted just like "use-target-creds". An empty key is reported as missing,
// while a wrong one such as "key3" or "kerb" gets the list of permitted names.
TEST(AzureConnector, ResourceKeyNames) {
  struct Case {
    std::string creds, sub, group, resource, key, want;
  } cases[] = {
      {"", "s", "g", "r", "key1", ""},
      {"use-target-creds", "s", "g", "r", "key2", ""},
      {"", "s", "g", "r", "kerb1", ""},
      {"", "s", "g", "r", "kerb2", ""},
      {"", "s", "g", "r", "kerb", "must be one of [key1/key2/kerb1/kerb2]"},
      {"", "s", "g", "r", "key3", "must be one of [key1/key2/kerb1/kerb2]"},
      {"use-user-creds", "s", "g", "r", "key1", "creds type must be set to use-target-creds"},
      {"", "", "g", "r", "key1", "missing subscription id"},
      {"", "s", "", "r", "key1", "missing resource group name"},
      {"", "s", "g", "", "key1", "missing resource name"},
      {"", "s", "g", "r", "", "missing key name"},
  };
  for (const auto& c : cases) {
    auto r = azure::TargetValidateParamsForResource(c.creds, c.sub, c.group, c.resource, c.key);
    EXPECT_EQ(r ? "" : r.error().Message(), c.want) << c.key;
  }
}

class AliCloudLiveCheck : public ::testing::Test {
 protected:
  ScopedEnv bypass{"BYPASS_DRY_RUN", nullptr};
  fake::FakeAliSts sts;
};

// The fake verifies the signature, as the row with another secret shows. The gateway's identity
// passes with 0 requests, so the fake's "Account" answer, which is refused for access keys, plays
// no part there.
TEST_F(AliCloudLiveCheck, CallerIdentity) {
  const types::AliCloudTargetDetails keys{.AccessKeyID = "LTAIRAMUSER", .AccessKey = "ram-secret"};
  struct Case {
    const char* name;
    types::AliCloudTargetDetails a;
    std::string identity;
    // The code and the request id of a refusal. The message shows both when both are present and
    // drops the brackets when the id is empty; an empty code gives the general text, even with an
    // id such as "req-9" or "req-3" beside it.
    std::optional<std::pair<std::string, std::string>> error;
    std::string want;
    size_t calls;
  } cases[] = {
      {"a RAM user", keys, "RAMUser", std::nullopt, "", 1},
      {"the root account", keys, "Account", std::nullopt,
       "alicloud root account access keys are not supported, use a RAM user access key", 1},
      {"the gateway's identity", {.UseGatewayCloudIdentity = true}, "Account", std::nullopt, "", 0},
      {"a code and a request id", keys, "", {{"InvalidAccessKeyId.Inactive", "req-9"}},
       "failed to connect to AliCloud: InvalidAccessKeyId.Inactive (RequestId: req-9)", 1},
      {"a code alone", keys, "", {{"Forbidden.RAM", ""}}, "failed to connect to AliCloud: Forbidden.RAM", 1},
      {"an empty code", keys, "", {{"", "req-3"}}, "failed to connect to AliCloud STS", 1},
      {"another secret", {.AccessKeyID = "LTAIRAMUSER", .AccessKey = "wrong"}, "RAMUser", std::nullopt,
       "failed to connect to AliCloud: SignatureDoesNotMatch (RequestId: req-sig)", 1},
  };
  for (auto& c : cases) {
    sts.server->ClearRequests();
    sts.identityType = c.identity;
    // Assigned for every row, so a row with nullopt also clears the error left by the one before.
    sts.error = c.error;
    Details d;
    d.AliCloudTargetDetails = c.a;
    const std::string got = liveErrorOf("alicloud", d);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(got.find("disabled"), std::string::npos) << c.name;
    EXPECT_EQ(sts.server->RequestCount(), c.calls) << c.name;
  }
  // Nothing listens any more, so there is no error code to quote and the general text is expected.
  // This comes last because the fake is of no use afterwards.
  sts.server->Stop();
  Details d;
  d.AliCloudTargetDetails = keys;
  EXPECT_EQ(liveErrorOf("alicloud", d), "failed to connect to AliCloud STS");
}

// Follows the choice of credential. Plain keys give "access_key", and a session token beside them
// gives "sts". The gateway's identity gives "default", unless an external id is enabled: then a
// role ARN is required, and with one the kind becomes "ram_role_arn".
TEST(AliCloudConnector, StsHostAndCredentialKinds) {
  types::AliCloudTargetDetails regional{.AccessKeyID = "id", .AccessKey = "k", .Region = " CN-Hangzhou "};
  ASSERT_TRUE(AliCloudTargetValidateParams(&regional));
  // The region becomes part of the host, trimmed and in lower case; without a region the central
  // host is used.
  EXPECT_EQ(AliCloudStsEndpoint(regional), "sts.cn-hangzhou.aliyuncs.com");
  EXPECT_EQ(AliCloudStsEndpoint({}), "sts.aliyuncs.com");

  const types::AWSGatewayCloudIdentityExternalIdOpt ext{.IsEnabled = true, .GeneratedExternalId = "e-1"};
  struct Case {
    types::AliCloudTargetDetails a;
    std::string kind, err;
  } cases[] = {
      {{.AccessKeyID = "id", .AccessKey = "k"}, "access_key", ""},
      {{.AccessKeyID = "id", .AccessKey = "k", .SessionToken = "t"}, "sts", ""},
      {{.UseGatewayCloudIdentity = true}, "default", ""},
      {{.UseGatewayCloudIdentity = true, .DefaultIdentityExternalIdOpt = ext}, "",
       "role ARN is required when the AliCloud external ID is enabled"},
  };
  for (const auto& c : cases) {
    auto cred = aliCloudCredential(c.a);
    // One comparison serves both outcomes: a row with an error text expects the failure, the
    // others expect the kind.
    EXPECT_EQ(cred ? cred->Kind : cred.error().Message(), c.err.empty() ? c.kind : c.err);
  }
  // A copy, so that the rows above keep the external id without a role.
  auto role = ext;
  role.RoleARN = "acs:ram::123:role/ops";
  auto cred = aliCloudCredential({.Region = "cn-beijing", .UseGatewayCloudIdentity = true, .DefaultIdentityExternalIdOpt = role});
  ASSERT_TRUE(cred);
  EXPECT_EQ(cred->Kind, "ram_role_arn");
  EXPECT_EQ(cred->ExternalId, "e-1");
  EXPECT_EQ(cred->RoleSessionName, "morvelin-gw");
  EXPECT_EQ(cred->StsEndpoint, "sts.cn-beijing.aliyuncs.com");
  auto cfg = MakeAliCloudOpenAPIConfig(&regional);
  ASSERT_TRUE(cfg);
  // Milliseconds: 5 seconds to connect and 10 to read.
  EXPECT_EQ(cfg->ConnectTimeoutMs, 5000);
  EXPECT_EQ(cfg->ReadTimeoutMs, 10000);
}

}  // namespace
}  // namespace morvelin::targets
