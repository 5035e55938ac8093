#include "targets/validate_params.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace morvelin::targets {
namespace {

std::string errorOf(std::string_view type, Details* d) {
  auto r = ValidateTargetRequiredParams(type, d);
  return r ? "" : r.error().Message();
}

TEST(TargetRequiredParams, EveryTypeWithoutItsMemberGivesItsOwnMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {"aws", "invalid aws target"},
      {"eks", "invalid eks target"},
      {"gcp", "invalid gcp target"},
      {"gke", "invalid gke target"},
      {"k8s", "invalid native k8s target"},
      {"ssh", "invalid ssh target"},
      {"web", "invalid Web target"},
      {"chef", "invalid chef target"},
      {"grok", "invalid grok target"},
      {"ldap", "invalid ldap target"},
      {"okta", "invalid okta target"},
      {"ping", "invalid ping target"},
      {"azure", "invalid AzureT target"},
      {"mssql", "invalid DB target"},
      {"mysql", "invalid DB target"},
      {"hanadb", "invalid DB target"},
      {"postgres", "invalid DB target"},
      {"redshift", "invalid DB target"},
      {"oracle", "invalid DB target"},
      {"snowflake", "invalid DB target"},
      {"cassandra", "invalid DB target"},
      {"redis", "redis target details is required"},
      {"splunk", "invalid splunk target"},
      {"venafi", "invalid venafi target"},
      {"linked", "invalid Linked target"},
      {"openai", "invalid openai target"},
      {"github", "invalid Github target"},
      {"gitlab", "invalid Gitlab target"},
      {"gemini", "invalid gemini target"},
      {"sectigo", "invalid sectigo target"},
      {"windows", "invalid Windows target"},
      {"zerossl", "invalid zerossl target"},
      {"bedrock", "invalid bedrock target"},
      {"godaddy", "invalid godaddy target"},
      {"mongodb", "invalid MongoDB target"},
      {"alicloud", "invalid alicloud target"},
      {"digicert", "invalid digicert target"},
      {"keycloak", "invalid keycloak target"},
      {"rabbitmq", "invalid RabbitMQ target"},
      {"aerospike", "invalid Aerospike target"},
      {"anthropic", "invalid anthropic target"},
      {"atlassian", "invalid Atlassian target"},
      {"f5-big-ip", "invalid f5-big-ip target"},
      {"dockerhub", "invalid dockerhub target"},
      {"globalsign", "invalid globalsign-gcc target"},
      {"salesforce", "invalid salesforce target"},
      {"cloudflare", "invalid cloudflare target"},
      {"custom-dns", "invalid custom-dns target"},
      {"custom-llm", "invalid custom-llm target"},
      {"artifactory", "invalid Artifactory target"},
      {"hashi_vault", "invalid Hashi-Vault target"},
      {"google-trust", "invalid google-trust target"},
      {"lets-encrypt", "invalid letsencrypt target"},
      {"globalsign_atlas", "invalid globalsign-atlas target"},
  };
  std::set<std::string> seen;
  for (const auto& [type, message] : cases) {
    seen.insert(type);
    EXPECT_EQ(errorOf(type, nullptr), message) << type;
    // A record that holds only another kind's member is as good as none.
    Details other;
    if (std::string_view(type) == "web") {
      other.SSHTargetDetails.emplace();
    } else {
      other.WebTargetDetails.emplace();
    }
    EXPECT_EQ(errorOf(type, &other), message) << type;
  }
  // The table holds exactly these 54 types.
  EXPECT_EQ(seen.size(), 54u);
  EXPECT_EQ(TargetTypeTable().size(), 54u);
  for (const auto& row : TargetTypeTable()) EXPECT_TRUE(seen.contains(std::string(row.type))) << row.type;
}

TEST(TargetRequiredParams, TypesOutsideTheTableAreRefused) {
  for (const char* type : {"AWS", "claude", "", "Redis", "hashi-vault"}) {
    Details d;
    d.AWSTargetDetails.emplace();
    EXPECT_EQ(errorOf(type, &d), std::string("Invalid target type ") + type) << type;
  }
}

TEST(TargetRequiredParams, ChecksOfTheMembers) {
  struct Case {
    const char* name;
    const char* type;
    void (*fill)(Details&);
    const char* want;  // "" passes
  };
  const Case cases[] = {
      {"web with an empty URL", "web", [](Details& d) { d.WebTargetDetails.emplace(); }, ""},
      {"grok without key", "grok",
       [](Details& d) {
         d.GrokTargetDetails.emplace();
         d.GrokTargetDetails->BaseURL = "https://api.x.ai";
         d.GrokTargetDetails->TeamID = "team";
       },
       "missing api key"},
      {"gemini without key", "gemini", [](Details& d) { d.GeminiTargetDetails.emplace(); }, "missing api key"},
      {"redis without user", "redis",
       [](Details& d) {
         d.DbTargetDetails.emplace();
         d.DbTargetDetails->DbHostName = "h";
         d.DbTargetDetails->DbPort = "6379";
         d.DbTargetDetails->DbPwd = "p";
       },
       "redis username is required"},
      {"redis without host", "redis", [](Details& d) { d.DbTargetDetails.emplace(); },
       "redis server host is required"},
      {"aws keys and region", "aws",
       [](Details& d) {
         d.AWSTargetDetails.emplace();
         d.AWSTargetDetails->AWSAccessKeyID = "AKIA";
         d.AWSTargetDetails->AWSSecretAccessKey = "S";
         d.AWSTargetDetails->AWSRegion = "us-east-2";
       },
       ""},
      {"aws without secret key", "aws",
       [](Details& d) {
         d.AWSTargetDetails.emplace();
         d.AWSTargetDetails->AWSAccessKeyID = "AKIA";
         d.AWSTargetDetails->AWSRegion = "us-east-2";
       },
       "Invalid AWS Target Details"},
      {"aws in an unknown region", "aws",
       [](Details& d) {
         d.AWSTargetDetails.emplace();
         d.AWSTargetDetails->AWSAccessKeyID = "AKIA";
         d.AWSTargetDetails->AWSSecretAccessKey = "S";
         d.AWSTargetDetails->AWSRegion = "mars-1";
       },
       "Invalid AWS Region \"mars-1\""},
      {"aws cloud identity needs no keys", "aws",
       [](Details& d) {
         d.AWSTargetDetails.emplace();
         d.AWSTargetDetails->AWSUseDefaultIdentity = true;
       },
       ""},
      {"aws cloud identity with external ids on but none made", "aws",
       [](Details& d) {
         d.AWSTargetDetails.emplace();
         d.AWSTargetDetails->AWSUseDefaultIdentity = true;
         d.AWSTargetDetails->DefaultIdentityExternalIdOpt.IsEnabled = true;
       },
       "missing external ID"},
      {"gcp without key or identity", "gcp", [](Details& d) { d.GcpTargetDetails.emplace(); },
       "invalid gcp target details"},
      {"gcp cloud identity", "gcp",
       [](Details& d) {
         d.GcpTargetDetails.emplace();
         d.GcpTargetDetails->GCPUseDefaultIdentity = true;
       },
       ""},
      {"dockerhub without user", "dockerhub", [](Details& d) { d.DockerhubTargetDetails.emplace(); },
       "missing DockerHub User name"},
      {"dockerhub without password", "dockerhub",
       [](Details& d) {
         d.DockerhubTargetDetails.emplace();
         d.DockerhubTargetDetails->UserName = "u";
       },
       "missing DockerHub password"},
      {"splunk without url", "splunk", [](Details& d) { d.SplunkTargetDetails.emplace(); }, "missing splunk url"},
      {"splunk with no scheme before the colon", "splunk",
       [](Details& d) {
         d.SplunkTargetDetails.emplace();
         d.SplunkTargetDetails->SplunkURL = "://splunk:8089";
       },
       "invalid splunk url: parse \"://splunk:8089\": missing protocol scheme"},
      {"splunk with a host only", "splunk",
       [](Details& d) {
         d.SplunkTargetDetails.emplace();
         d.SplunkTargetDetails->SplunkURL = "splunk";
       },
       "invalid splunk url: parse \"splunk\": invalid URI for request"},
      {"splunk user without password", "splunk",
       [](Details& d) {
         d.SplunkTargetDetails.emplace();
         d.SplunkTargetDetails->SplunkURL = "https://s:8089";
         d.SplunkTargetDetails->Username = "admin";
       },
       "missing password for splunk target"},
      {"splunk token mode in capitals without token", "splunk",
       [](Details& d) {
         d.SplunkTargetDetails.emplace();
         d.SplunkTargetDetails->SplunkURL = "https://s:8089";
         d.SplunkTargetDetails->AuthMode = "TOKEN";
       },
       "missing token for splunk target"},
      {"splunk with an unknown mode", "splunk",
       [](Details& d) {
         d.SplunkTargetDetails.emplace();
         d.SplunkTargetDetails->SplunkURL = "https://s:8089";
         d.SplunkTargetDetails->AuthMode = "Cert";
       },
       "invalid auth_mode for splunk target: Cert"},
      {"splunk token", "splunk",
       [](Details& d) {
         d.SplunkTargetDetails.emplace();
         d.SplunkTargetDetails->SplunkURL = "https://s:8089";
         d.SplunkTargetDetails->AuthMode = "token";
         d.SplunkTargetDetails->Token = "t";
       },
       ""},
  };
  for (const auto& c : cases) {
    Details d;
    c.fill(d);
    EXPECT_EQ(errorOf(c.type, &d), c.want) << c.name;
  }
}

// The ACME authorities' rows run the certificate-authority target checks:
// their defaults are filled in place and their wording is theirs.
TEST(TargetRequiredParams, AcmeAuthorityRowsRunTheAuthorityTargetChecks) {
  Details le;
  le.LetsEncryptTargetDetails.emplace();
  le.LetsEncryptTargetDetails->Email = "a@example.com";
  le.LetsEncryptTargetDetails->Environment = "production";
  le.LetsEncryptTargetDetails->ChallengeType = "http";
  EXPECT_EQ(errorOf("lets-encrypt", &le), "");
  EXPECT_EQ(le.LetsEncryptTargetDetails->Timeout, Seconds(300));

  Details dc;
  dc.DigiCertTargetDetails.emplace();
  dc.DigiCertTargetDetails->Email = "a@example.com";
  dc.DigiCertTargetDetails->DirectoryType = "mars";
  EXPECT_EQ(errorOf("digicert", &dc),
            "invalid DigiCert ACME endpoint: mars. Valid options: [us-production, eu-production, us-demo, eu-demo]");

  Details gt;
  gt.GoogleTrustTargetDetails.emplace();
  gt.GoogleTrustTargetDetails->Environment = "nowhere";
  EXPECT_EQ(errorOf("google-trust", &gt), "email is required");  // the e-mail before the environment
}

TEST(TargetRequiredParams, TheLiveCheckNamesSixMissingMembersOtherwise) {
  const std::pair<const char*, const char*> cases[] = {
      {"github", "invalid github target"},       {"gitlab", "invalid gitlab target"},
      {"atlassian", "invalid atlassian target"}, {"hashi_vault", "invalid hashi-vault target"},
      {"globalsign", "invalid globalsign target"}, {"globalsign_atlas", "invalid globalsign_atlas target"},
      {"aws", "invalid aws target"},
  };
  for (const auto& [type, message] : cases) {
    const TargetTypeRow* row = FindTargetTypeRow(type);
    ASSERT_NE(row, nullptr) << type;
    EXPECT_EQ(row->liveAbsentMessage, message) << type;
  }
}

}  // namespace
}  // namespace morvelin::targets
