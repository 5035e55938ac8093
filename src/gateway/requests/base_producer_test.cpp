/*
 * Exercises target validation, the protection of stored secrets and the background retry of failed
 * registrations. Most tests build a Fixture around a fake platform client that serves kTargets,
 * call Create, and then read what the fixture's list and producer doubles recorded. The long table
 * of records calls ValidateTargetType directly, without a platform. Validators and the gateway
 * cache are shared by the process, so tests that touch them set or restore them themselves. Retry
 * threads are joined before their effects are checked.
 */
#include "gateway/requests/base_producer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "gateway/requests/cache_access.h"
#include "gateway/requests/test_support.h"
#include "gateway/requests/producer_test_doubles.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::gateway::requests {
namespace {

using testing::ErrorOf;

// A configuration that is not the stored record.
class Other : public DSProducerConfigI {
 public:
  // The values hardly matter here. What counts is that this class is not DSProducerDetails, so the
  // cast in EnsureMaterialized gives null.
  int64_t AdminRotationIntervalDays() const override { return 0; }
  std::optional<types::Trellant> GetDymanicSecretTvx() const override { return std::nullopt; }
  int64_t GetDynamicSecretItemID() const override { return 0; }
  std::string GetDynamicSecretType() const override { return "mock"; }
  std::string GetDynamicSecretName() const override { return "/ds/other"; }
  int64_t GetLastAdminRotation() const override { return 0; }
  int64_t GetSessionExtensionWarnIntervalInMin() const override { return 0; }
  Result<Duration> GetUserTTL() const override { return Seconds(1); }
  std::string GetUsernameTemplate() const override { return ""; }
  int64_t GetWarnBeforeUserExpirationInMin() const override { return 0; }
  bool IsAdminRotationEnabled() const override { return false; }
  void SetLastAdminRotation(int64_t) override {}
  Result<bool> ReloadDynamicSecretDetails(sdk::AdminClient&, const std::string&) override { return false; }
};

using testing::Fixture;

// Targets at the fake platform: databases with and without a user, a
// GitHub app and a GCP account.
constexpr const char* kTargets = R"([
  {"kind": "target", "name": "no-user", "target_type": "db",
   "target_details": {"db_target_details": {"db_host_name": "redis.local", "db_port": "6379", "db_pwd": "pw"}}},
  {"kind": "target", "name": "full", "target_type": "db",
   "target_details": {"db_target_details": {"db_host_name": "redis.local", "db_port": "6379",
                                            "db_user_name": "admin", "db_pwd": "pw"}}},
  {"kind": "target", "name": "gh", "target_type": "github",
   "target_details": {"github_target_details": {"github_app_id": 12, "github_app_private_key": "k"}}},
  {"kind": "target", "name": "g", "target_type": "gcp",
   "target_details": {"gcp_target_details": {"gcp_service_account_email": "sa@p.iam",
                                             "gcp_service_account_key": "e30="}}},
  {"kind": "target", "name": "g0", "target_type": "gcp",
   "target_details": {"gcp_target_details": {"gcp_service_account_email": "sa@p.iam"}}},
  {"kind": "target", "name": "a", "target_type": "aws",
   "target_details": {"aws_target_details": {"aws_secret_access_key": "S", "aws_region": "us-east-2"}}}
])";

// Owns the fake platform, so it must live as long as the fixtures that use its client.
struct Platform {
  sdk::internal::platformtest::PlatformClient p{kTargets};
  std::shared_ptr<sdk::AdminClient> client() { return p.client; }
};

// The kind of the secret picks the check, so the same target can pass for one kind and fail for
// another: "full" is a db target that suits redis and custom but not github.
TEST(BaseProducer, TargetsAreValidatedByTheSecretType) {
  // With no gateway cache installed, the targets have to come from this test's own platform.
  SetGatewayCache(nullptr);
  Platform platform;
  ASSERT_TRUE(platform.client());
  // An empty target name selects the inline target, which appears in messages as Builtin Target.
  // An empty want means that creation succeeds.
  struct Case {
    std::string type, target, want;
  } cases[] = {
      {"redis", "no-user", "error: redis username is required, Target name: no-user"},
      {"redis", "full", ""},
      {"mysql", "", "error: invalid target: missing MySql db target details, Target name: Builtin Target"},
      {"nope", "full", "invalid dynamic secret type [nope]"},
      {"custom", "full", ""},
      {"github", "full", "error: invalid target: missing github target details, Target name: full"},
      {"github", "gh", ""},
      // The target commands' own checks run here too.
      {"aws", "a", "error: Invalid AWS Target Details, Target name: a"},
      {"gcp", "g0", "error: invalid gcp target details, Target name: g0"},
  };
  for (const auto& c : cases) {
    Fixture f(c.type, nullptr, platform.client());
    EXPECT_EQ(ErrorOf(f.Create(c.target)), c.want) << c.type << " " << c.target;
  }
  // The lookup fails before validation, so the message has no "error:" wrapper. Only its beginning
  // is compared, as the rest is the client's own error.
  Fixture unknown("mock", nullptr, platform.client());
  const std::string missing = ErrorOf(unknown.Create("missing"));
  EXPECT_TRUE(missing.starts_with("unable to find target=missing, error=")) << missing;

  // A checker installed for a kind decides beyond the details' presence.
  SetTargetValidator("DBTargetValidateParams", [](const types::TargetTypeDetailsInput&) -> Result<void> {
    return Fail("db host unreachable");
  });
  // The record itself has its db details; the refusal comes from the replaced check alone.
  Fixture mysql("mysql", nullptr, platform.client());
  EXPECT_EQ(ErrorOf(mysql.Create("full")), "error: db host unreachable, Target name: full");
  // Null puts the built-in check back. Left in place, the replacement would fail later tests of
  // each kind that shares this check name, such as postgres and mysql.
  SetTargetValidator("DBTargetValidateParams", nullptr);

  // A materialising function must be given, since without one EnsureMaterialized succeeds before
  // it looks at the configuration. The cast fails first, so the function is not called.
  BaseProducer wrong({.cfg = std::make_shared<Other>(),
                      .materialize = [](DSProducerDetails&) -> Result<std::shared_ptr<ProducerI>> { return nullptr; }});
  EXPECT_EQ(ErrorOf(wrong.EnsureMaterialized()),
            "cannot materialize producer: unexpected cfg type Other");
}

// The gateway runs the same checks of a target's record as the commands that
// store it.
TEST(BaseProducer, TargetChecksRefuseTheRecordsTheCommandsRefuse) {
  // One record with the message its check should give, written without the wrapper that
  // ValidateTargetType adds.
  struct Case {
    std::string name;
    types::TargetTypeDetailsInput details;
    std::string err;  // "" when the record passes
    // The default suits the SSH and Windows records, as rdp accepts either.
    std::string dsType = "rdp";
  };
  // Each block changes one Case step by step and pushes copies, so a later case keeps the fields
  // set before it. Reordering the steps changes what the cases test.
  std::vector<Case> cases;
  {
    Case c{"ssh without key or password", {}, "Missing required parameter - privateKey/password"};
    // No Windows details are set, so the rdp kind goes on to the SSH check.
    c.details.SSHTargetDetails = types::SSHTargetDetails{.AdminName = "u", .HostName = "h", .HostPort = "22"};
    cases.push_back(c);
    c.name = "ssh with a key";
    c.details.SSHTargetDetails->SshPrivateKey = "k";
    c.err = "";
    cases.push_back(c);
    c.name = "ssh without a host";
    // The key from the previous step is still there, so the host is the one thing missing.
    c.details.SSHTargetDetails->HostName.clear();
    c.err = "Missing required parameter - host";
    cases.push_back(c);
  }
  {
    Case c{"windows without a host", {}, "empty hostname in Windows target details"};
    // The details are present but empty, so the presence test passes and the check itself refuses
    // them.
    c.details.WindowsTargetDetails.emplace();
    cases.push_back(c);
    c.name = "windows through a parent";
    c.details.WindowsTargetDetails->Hostname = "w";
    // The record passes with a host name alone: through a parent it needs no user or password of
    // its own.
    c.details.WindowsTargetDetails->ConnectionType = types::TargetAuthType("parent_target");
    c.err = "";
    cases.push_back(c);
  }
  {
    Case c{"k8s token with a bare host:port endpoint", {}, "Cluster Endpoint must be a valid URL", "k8s"};
    // The endpoint has a host and port but no scheme, which does not count as a URL.
    c.details.NativeK8sTargetDetails = types::NativeK8sTargetDetails{
        .K8sClusterEndpoint = "10.0.0.1:443", .K8sClusterCACertificate = "Q0E=", .K8sBearerToken = "tok"};
    cases.push_back(c);
    c.name = "k8s with an unknown auth type";
    // The endpoint is still the bad one from above, yet the auth type is reported, so the auth
    // type is checked first.
    c.details.NativeK8sTargetDetails->K8sAuthType = types::NativeK8sAuthType("Client_Cert");
    c.err = "K8S invalid auth type";
    cases.push_back(c);
    c.name = "k8s through the gateway's service account";
    // Endpoint and auth type are both still wrong here. The record passes because the gateway's
    // own identity makes them irrelevant.
    c.details.NativeK8sTargetDetails->K8sUseDefaultIdentity = true;
    c.err = "";
    cases.push_back(c);
  }
  {
    Case c{"azure without a secret", {}, "Invalid Azure target - Missing required parameter - azure_client_secret",
           "azuread"};
    c.details.AzureTargetDetails = types::AzureTargetDetails{.AzureClientID = "c", .AzureTenantID = "t"};
    cases.push_back(c);
    c.name = "azure through the cloud identity";
    // The secret is still missing; the cloud identity takes its place.
    c.details.AzureTargetDetails->ConnectionType = types::TargetAuthType("cloud_identity");
    c.err = "";
    cases.push_back(c);
  }
  {
    Case c{"gke without a key", {}, "GKE Service Account Key cannot be empty", "gke"};
    c.details.GKETargetDetails = types::GKETargetDetails{.GKEClusterEndpoint = "https://g",
                                                         .GKEClusterCACertificate = "Q0E=",
                                                         .GKEServiceAccountName = "a@p"};
    cases.push_back(c);
    Case e{"eks without a region", {}, "missing EKS Region", "eks"};
    // The key pair and cluster name are filled in, so that the region is the only gap.
    e.details.EKSTargetDetails =
        types::EKSTargetDetails{.EKSAccessID = "AKID", .EKSSecretAccessKey = "s", .EKSClusterName = "c"};
    cases.push_back(e);
  }
  {
    Case c{"mysql skip validation TRUE", {}, "invalid DB Target Details: skip-server-name-validation should be true/false",
           "mysql"};
    // The flag is compared by letter case: "TRUE" is refused although "true" would be accepted.
    c.details.DbTargetDetails = types::DbTargetDetails{.DbUserName = "u", .DbHostName = "h", .DbPort = "1",
                                                       .DbName = "x", .SkipServerNameValidation = "TRUE"};
    cases.push_back(c);
    c.name = "mysql through a parent, no user";
    // An empty flag is accepted, so this case turns on the missing user, which a parent connection
    // excuses.
    c.details.DbTargetDetails->SkipServerNameValidation = "";
    c.details.DbTargetDetails->DbUserName = "";
    c.details.DbTargetDetails->ConnectionType = types::TargetAuthType("parent_target");
    c.err = "";
    cases.push_back(c);
    c.name = "oracle without a password";
    c.dsType = "oracle";
    // With the parent connection removed the record needs its own credentials. The user is set
    // again, which leaves the password as the missing part.
    c.details.DbTargetDetails->ConnectionType = types::TargetAuthType("");
    c.details.DbTargetDetails->DbUserName = "u";
    c.err = "invalid DB Target Details: missing db pwd";
    cases.push_back(c);
  }
  {
    // The service kinds, refused as their target commands refuse them.
    Case c{"github without its app id", {}, "some of github target details (app id/key) are missing", "github"};
    // The app id keeps its default, which the check takes as missing; the next case adds 7 and
    // passes.
    c.details.GithubTargetDetails = types::GithubTargetDetails{.GithubAppPrivateKey = "k"};
    cases.push_back(c);
    c.name = "github with id and key";
    c.details.GithubTargetDetails->GithubAppId = 7;
    c.err = "";
    cases.push_back(c);
    Case g{"gitlab without a token", {}, "gitlab target token must be non-empty", "gitlab"};
    // The URL alone is not enough, as the token is required.
    g.details.GitlabTargetDetails = types::GitlabTargetDetails{.GitlabURL = "https://gitlab.example/"};
    cases.push_back(g);
    Case a{"artifactory without a key", {}, "Invalid Artifactory Target Details", "artifactory"};
    a.details.ArtifactoryTargetDetails =
        types::ArtifactoryTargetDetails{.ArtifactoryAdminUsername = "u", .ArtifactoryBaseURL = "https://a/artifactory"};
    cases.push_back(a);
    Case r{"rabbitmq without a password", {}, "Missing required parameters - password", "rabbitmq"};
    r.details.RabbitMQTargetDetails =
        types::RabbitMQTargetDetails{.RabbitmqServerUser = "u", .RabbitmqServerURI = "http://r:15672"};
    cases.push_back(r);
    Case p{"ping at a loopback address", {}, "invalid PingFederate URL", "ping"};
    // User and password are both given, so the refusal is due to the loopback host in the URL.
    p.details.PingTargetDetails =
        types::PingTargetDetails{.PingURL = "https://127.0.0.1", .PrivilegedUser = "u", .UserPassword = "p"};
    cases.push_back(p);
    Case h{"chef without a key", {}, "Invalid Chef Target Details", "chef"};
    h.details.ChefTargetDetails = types::ChefTargetDetails{.ChefServerUsername = "u", .ChefServerHostName = "h",
                                                          .ChefServerPort = "22"};
    cases.push_back(h);
    Case v{"venafi without a zone", {}, "missing zone", "venafi"};
    v.details.VenafiTargetDetails = types::VenafiTargetDetails{.VenafiApiKey = "k"};
    cases.push_back(v);
    Case o{"openai session without an account id", {}, "invalid target: missing chatgpt oauth account id", "openai"};
    // The refresh token is present, but the session mode also needs the account it belongs to.
    o.details.OpenAITargetDetails =
        types::OpenAITargetDetails{.AuthMode = "chatgpt_oauth", .OAuthRefreshToken = "r"};
    cases.push_back(o);
    // Another letter case is the key mode: base URL, then key.
    o.name = "openai key mode without a base url";
    // The API key is set, so the message shows that the base URL is tested before it.
    o.details.OpenAITargetDetails = types::OpenAITargetDetails{.ApiKey = "k", .AuthMode = "ChatGPT_OAuth"};
    o.err = "invalid target: missing openai base url";
    cases.push_back(o);
    Case m{"mongodb without a password", {},
           "validation error, cannot create mongodb target as some required parameters are empty: password", "mongodb"};
    m.details.MongoDBTargetDetails = types::MongoDBTargetDetails{.MongoDBUsername = "u", .MongoDBHostAndPort = "h:1"};
    cases.push_back(m);
    m.name = "mongodb atlas without a public key";
    // The details are replaced as a whole, so user and host are gone. In Atlas mode the check asks
    // for the Atlas keys instead.
    m.details.MongoDBTargetDetails = types::MongoDBTargetDetails{.MongoDBAtlasProjectID = "p", .MongoDBAtlas = true};
    m.err = "validation error, cannot create mongodb atlas producer as some required parameters are empty:  PublicKey";
    cases.push_back(m);
    Case ld{"ldap with an unreadable token expiration", {}, "", "ldap"};
    // The expiration ends in the letter o, not a zero, so it does not parse as a number.
    ld.details.LdapTargetDetails =
        types::LdapTargetDetails{.Url = "ldap://h", .BindDn = "cn=a", .BindPass = "p", .TokenExpirationInSec = "6o"};
    ld.err = "failed to parse token expiration. Error: strconv.ParseInt: parsing \"6o\": invalid syntax";
    cases.push_back(ld);
    ld.name = "ldap without a bind password";
    // The expiration is still unreadable, but the missing password is reported, so required fields
    // are checked before the number is parsed.
    ld.details.LdapTargetDetails->BindPass.clear();
    ld.err = "missing required parameter - bind_password";
    cases.push_back(ld);
  }
  for (const auto& c : cases) {
    // Validation reads the Value part alone, so the Target part stays unset.
    types::GetTargetDetailsOutput target;
    target.Value = c.details;
    auto r = ValidateTargetType(c.dsType, "t", &target);
    if (c.err.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error().Message();
    } else {
      // The test stops here if the record passed, because a successful result has no error to read
      // below.
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().Message(), "error: " + c.err + ", Target name: t") << c.name;
    }
  }
}

// Covers the two kinds whose secret is kept for revocation. For GitHub the token alone is
// encrypted, for external GCP access the whole secret is.
TEST(BaseProducer, ProtectedSecretsNeverReachTheListInClear) {
  SetGatewayCache(nullptr);
  Platform platform;
  Fixture github("github", nullptr, platform.client());
  ASSERT_TRUE(github.Create("gh"));
  EXPECT_EQ(github.list->secrets, std::vector<std::string>{"enc(ghp_clear)"});

  auto def = std::make_shared<testing::Definition>();
  // This access type is what turns on the special handling; a gcp secret without it is registered
  // with an empty secret.
  def->gcpAccess = "external";
  Fixture gcp("gcp", def, platform.client());
  gcp.producer->secret = R"({"type":"external_account","audience":"//iam"})";
  ASSERT_TRUE(gcp.Create("g"));
  ASSERT_EQ(gcp.list->secrets.size(), 1u);
  EXPECT_EQ(gcp.list->secrets[0], "enc(" + gcp.producer->secret + ")");
  // The listed value is decrypted on the way back, so the producer must receive exactly the text
  // it issued. The empty target is fine here, as this path does not validate it.
  ASSERT_TRUE(gcp.base->RevokeWithProcessedSecret(gcp.list->secrets[0], {}));
  EXPECT_EQ(gcp.producer->revokedWith, std::vector<std::string>{gcp.producer->secret});
  // An empty entry is refused before decryption, with a message of its own.
  EXPECT_EQ(ErrorOf(gcp.base->RevokeWithProcessedSecret("", {})),
            "processedSecret is empty for GCP external access, cannot revoke");
}

// One failed registration is mended by the retry and the user stays. When registration keeps
// failing, the user is revoked at the end of its TTL.
TEST(BaseProducer, FailedRegistrationIsRetriedThenTheUserRevoked) {
  SetGatewayCache(nullptr);
  Platform platform;
  Fixture once("mock", nullptr, platform.client());
  // The first registration, made inside Create, fails; the one made by the retry thread succeeds.
  once.list->failures = 1;
  ASSERT_TRUE(once.Create("full"));
  // Joins the retry thread, so the doubles can be read afterwards without a race.
  once.base->WaitRetries();
  EXPECT_EQ(once.list->added, 1);
  EXPECT_TRUE(once.producer->revoked.empty());

  Fixture always("mock", nullptr, platform.client());
  // A negative count makes every registration fail.
  always.list->failures = -1;
  auto created = always.Create("full");
  ASSERT_TRUE(created);  // the caller still gets its credentials
  EXPECT_EQ(created->userId, "user-1");
  always.base->WaitRetries();
  EXPECT_EQ(always.producer->revoked, std::vector<std::string>{"user-1"});
  // The list also records the secrets of attempts it refused, which is how the tries can be
  // counted.
  EXPECT_EQ(always.list->secrets.size(), 2u);  // the first try and one retry within 3 seconds
}

// A retry lives for the user's TTL; the producer's end ends it at once, and
// the user it could not register is revoked rather than left behind.
TEST(BaseProducer, ARetryEndsWithTheProducerAndRevokesTheUser) {
  SetGatewayCache(nullptr);
  Platform platform;
  auto def = std::make_shared<testing::Definition>();
  // With an hour to go, joining the thread without stopping its wait would hang the test.
  def->ttl = Seconds(3600);
  Fixture f("mock", def, platform.client());
  f.list->failures = -1;
  ASSERT_TRUE(f.Create("full"));
  auto start = std::chrono::steady_clock::now();
  // Runs the destructor, which asks the retry to stop and joins it. The revocation has therefore
  // finished when reset returns.
  f.base.reset();
  // The bound is loose enough for a slow machine and still far below the 3600 seconds of the TTL.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The fixture holds the producer double separately, so its record can be read after the base is
  // gone.
  EXPECT_EQ(f.producer->revoked, std::vector<std::string>{"user-1"});
}

}  // namespace
}  // namespace morvelin::gateway::requests
