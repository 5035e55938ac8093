/*
 * Pins the exact contents of the start-up tables and checks the path, content-type and ARN
 * patterns against rows of accepted and refused text. The tables are compared whole, so an added
 * entry fails a test just as a lost one does. The gauge test works on process-wide state and puts
 * it back at the end. One last test covers a table from another module, the Azure AD key discovery
 * endpoints.
 */
#include "microservices/duz/handlers/registries.h"

#include <gtest/gtest.h>

#include "infra/metrics/registry.h"
#include "microservices/auth/access/azure_ad/endpoints.h"

namespace morvelin::duz_handlers {
namespace {

// The rows come in near pairs that differ in one point: a trailing slash is accepted after the
// issuer but not after an OCSP request, a further segment breaks a certificate path, and an
// account id without the acc- prefix is refused. A /ca/ path asked for as Crl gives nullopt, since
// the other patterns are not tried.
TEST(AccountServiceTables, CertificateAuthorityPaths) {
  using V = std::optional<std::vector<std::string>>;
  struct Case {
    CAPath which;
    const char* path;
    V want;
  };
  for (const auto& c : std::vector<Case>{
           {CAPath::Certificate, "/ca/acc-12/issuer-a", V({"acc-12", "issuer-a"})},
           {CAPath::Certificate, "/ca/acc-12/issuer-a/", V({"acc-12", "issuer-a"})},
           {CAPath::Certificate, "/ca/acc-12/issuer-a/x", std::nullopt},
           {CAPath::Certificate, "/ca/12/issuer-a", std::nullopt},
           {CAPath::Crl, "/crl/acc-1/iss", V({"acc-1", "iss"})},
           {CAPath::Crl, "/ca/acc-1/iss", std::nullopt},
           {CAPath::Ocsp, "/ocsp/acc-1/iss/", V({"acc-1", "iss"})},
           {CAPath::OcspRequest, "/ocsp/acc-1/iss/MEMwQTA", V({"acc-1", "iss", "MEMwQTA"})},
           {CAPath::OcspRequest, "/ocsp/acc-1/iss/MEMwQTA/", std::nullopt},
       }) {
    // EXPECT lets the remaining rows run after a mismatch, and the path is printed to show which
    // row it was.
    EXPECT_EQ(MatchCAPath(c.which, c.path), c.want) << c.path;
  }
}

// In image/svg+xml;q=0.9 the subtype is svg+xml and the rest is the optional parameter part. The
// row text/plain; fails because that part needs at least one character after the semicolon, and
// -app/json fails because both names must start with a letter or digit.
TEST(AccountServiceTables, MediaTypes) {
  struct Row {
    const char* text;
    bool ok;
  };
  for (const auto& r : std::vector<Row>{{"application/json", true},
                                        {"text/plain; charset=utf-8", true},
                                        {"application/vnd.api+json", true},
                                        {"image/svg+xml;q=0.9", true},
                                        {"application", false},
                                        {"/json", false},
                                        {"application/", false},
                                        {"-app/json", false},
                                        {"text/plain;", false},
                                        {"text plain/x", false}}) {
    EXPECT_EQ(IsMediaType(r.text), r.ok) << r.text;
  }
}

TEST(AccountServiceTables, AwsArns) {
  // The doubled parentheses arise because the format string wraps pieces that already carry their
  // own. They add capture groups, so tidying them would renumber the groups as well as change this
  // text.
  EXPECT_EQ(AwsArnPatternText(),
            "(?i)^(arn):((aws[[:alnum:]-]*)):(([^:/*?]+)):(([^:/])*):(([^:/])*):(([^:/])*)(:(([^:/])+))?(/(([^:/])+))*$");
  struct Row {
    const char* text;
    bool ok;
  };
  // ARN:AWS-US-GOV:s3:::bucket passes because case is ignored and region and account may both be
  // empty. The refused rows each break one piece: a partition not starting with aws, a star in the
  // service, too few colons, and a wrong first word.
  for (const auto& r : std::vector<Row>{{"arn:aws:iam::123456789012:role/ops", true},
                                        {"ARN:AWS-US-GOV:s3:::bucket", true},
                                        {"arn:aws:s3:us-east-1:123:bucket/a/b", true},
                                        {"arn:aws-cn:lambda:cn-north-1:123:function:fn", true},
                                        {"arn:gcp:iam::123:role/ops", false},
                                        {"arn:aws:s*3::123:x", false},
                                        {"arn:aws:iam:123", false},
                                        {"urn:aws:iam::1:role/x", false}}) {
    EXPECT_EQ(IsAwsArn(r.text), r.ok) << r.text;
  }
}

TEST(AccountServiceTables, SetsMapsErrorsFunnelsAndCaches) {
  EXPECT_EQ(AccessRulesTypes(), (std::set<std::string, std::less<>>{"oidc", "saml2"}));
  EXPECT_EQ(ObjectTypeToPathRuleType(), (std::map<std::string, std::string, std::less<>>{
                                            {"item", "item-rule"},
                                            {"auth_method", "auth-method-rule"},
                                            {"group", "auth-method-rule"},
                                            {"role", "role-rule"},
                                            {"target", "target-rule"}}));
  EXPECT_EQ(PolicyTypes(), (std::map<std::string, std::string, std::less<>>{{"keys", "keys"}}));
  EXPECT_EQ(ItemTypes(), (std::set<std::string, std::less<>>{"STATIC_SECRET", "ROTATED_SECRET"}));
  EXPECT_EQ(UserWords(), (std::set<std::string, std::less<>>{"email", "user", "users"}));
  EXPECT_EQ(ErrPolicyViolation().Message(), "policy violation");
  EXPECT_EQ(ErrInvalidFormat().Message(), "invalid format");
  EXPECT_EQ(ErrExpired().Message(), "expired");
  // A copy still counts as the same error, while an error newly made from equal text does not;
  // handlers' callers can therefore tell these values apart by more than their message.
  EXPECT_TRUE(Error(ErrExpired()).Is(ErrExpired()));
  EXPECT_FALSE(Error("expired").Is(ErrExpired()));
  // Only the durations are compared, in table order. Renaming a funnel leaves this test passing;
  // moving a row does not.
  std::vector<std::pair<Duration, Duration>> funnels;
  for (const auto& f : RequestFunnels()) funnels.emplace_back(f.timeout, f.resultLifetime);
  EXPECT_EQ(funnels, (std::vector<std::pair<Duration, Duration>>{
                         {Seconds(20), Duration()}, {Duration(), Seconds(5)}, {Duration(), Duration()},
                         {Seconds(10), Duration()}}));
  // Compared by position like the funnels, which keeps the two rows of capacity 5000 both
  // accounted for.
  std::vector<std::pair<size_t, Duration>> caches;
  for (const auto& c : Caches()) caches.emplace_back(c.capacity, c.expiry);
  EXPECT_EQ(caches, (std::vector<std::pair<size_t, Duration>>{
                        {200, Hours(1)}, {5000, Duration()}, {5000, Duration()}, {200, Minutes(5)}, {10000, Duration()}}));
}

// The gauge is made unregistered and at 0; once its holder is registered the
// process exposition shows it with its help text and what its user set.
TEST(AccountServiceTables, ScimRevocationGauge) {
  // Holds only if nothing earlier in the process has set the gauge, since it is a single static
  // object.
  EXPECT_EQ(ScimRevocationsOldestAgeSeconds().Value(), 0);
  metrics::CollectorRegistry registry;
  // ASSERT stops here on failure, because the text checks below mean nothing unless the holder is
  // registered.
  ASSERT_TRUE(registry.Register(ScimRevocationsGaugeHolder()));
  ScimRevocationsOldestAgeSeconds().Set(42);
  const std::string text = registry.Text();
  EXPECT_NE(text.find("# HELP scim_revocations_oldest_age_seconds Age in seconds of the oldest queued SCIM group "
                      "revocation, 0 when none is queued\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("scim_revocations_oldest_age_seconds 42"), std::string::npos) << text;
  // Puts the shared gauge back to 0 so that a repeated run in the same process passes its first
  // check.
  ScimRevocationsOldestAgeSeconds().Set(0);
}

TEST(AzureAdAccess, KeyDiscoveryEndpointsOfTheThreeClouds) {
  EXPECT_EQ(azure_ad_access::AllowedKeyDiscoveryEndpoints(),
            (std::set<std::string, std::less<>>{"https://login.microsoftonline.com/common/discovery/keys",
                                                "https://login.microsoftonline.us/common/discovery/keys",
                                                "https://login.chinacloudapi.cn/common/discovery/keys"}));
}

}  // namespace
}  // namespace morvelin::duz_handlers
